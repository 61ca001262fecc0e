/*
 * Holds the parts that all PCM decoders share. The static queries and factories forward to the
 * registry, which picks and builds the subclass. The instance methods manage the input source and
 * the formats and properties that a subclass's open fills. The error helpers build errors in the
 * decoder domain carrying the source's URL. The texts for the domain's codes are installed once,
 * while this file's statics are initialized.
 */
#include "engine/decoding/KMRAudioDecoder.h"

#include "engine/KMRErrorDescriptions.h"
#include "platform/foundation/Assertion.h"

namespace {

// The comma expression runs the installation during static initialization and still gives the
// variable a value; codes 0 to 5 are those of KMRAudioDecoderErrorCode.
[[maybe_unused]] const bool descriptionsInstalled =
    (kmr::installErrorDescriptions(KMRAudioDecoderErrorDomain,
                                   {
                                       {0, "The requested PCM decoder is unavailable."},
                                       {1, "The format is invalid or unknown."},
                                       {2, "The PCM audio format is unsupported."},
                                       {3, "An internal decoder error occurred."},
                                       {4, "An error occurred during PCM audio decoding."},
                                       {5, "An error occurred seeking to the requested PCM frame position."},
                                   }),
     true);

} // namespace

std::set<std::string> KMRAudioDecoder::supportedPathExtensions() {
    return registry().supportedPathExtensions();
}

std::set<std::string> KMRAudioDecoder::supportedMIMETypes() {
    return registry().supportedMIMETypes();
}

bool KMRAudioDecoder::handlesPathsWithExtension(std::string_view extension) {
    return registry().handlesPathsWithExtension(extension);
}

bool KMRAudioDecoder::handlesMIMEType(std::string_view mimeType) {
    return registry().handlesMIMEType(mimeType);
}

// Defaults to content detection with no MIME type hint.
std::shared_ptr<KMRAudioDecoder> KMRAudioDecoder::initWithURL(const foundation::URL &url,
                                                              foundation::NSErrorPtr *error) {
    return initWithURL(url, true, std::nullopt, error);
}

std::shared_ptr<KMRAudioDecoder> KMRAudioDecoder::initWithURL(const foundation::URL &url, bool detectContentType,
                                                              const std::optional<std::string> &mimeTypeHint,
                                                              foundation::NSErrorPtr *error) {
    return registry().decoderForURL(url, detectContentType, mimeTypeHint, error);
}

std::shared_ptr<KMRAudioDecoder> KMRAudioDecoder::initWithURL(const foundation::URL &url,
                                                              KMRAudioDecoderName decoderName,
                                                              foundation::NSErrorPtr *error) {
    return registry().decoderNamed(url, decoderName, error);
}

std::shared_ptr<KMRAudioDecoder> KMRAudioDecoder::initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                      foundation::NSErrorPtr *error) {
    return initWithInputSource(std::move(inputSource), true, std::nullopt, error);
}

std::shared_ptr<KMRAudioDecoder> KMRAudioDecoder::initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                      bool detectContentType,
                                                                      const std::optional<std::string> &mimeTypeHint,
                                                                      foundation::NSErrorPtr *error) {
    return registry().decoderForInputSource(std::move(inputSource), detectContentType, mimeTypeHint, error);
}

std::shared_ptr<KMRAudioDecoder> KMRAudioDecoder::initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                      KMRAudioDecoderName decoderName,
                                                                      foundation::NSErrorPtr *error) {
    return registry().decoderNamed(std::move(inputSource), decoderName, error);
}

// The call is qualified, so it always runs the base close. By the time the base destructor runs,
// the subclass part is already destroyed, so a subclass's resources must be freed by its own
// destructor or owning handles.
KMRAudioDecoder::~KMRAudioDecoder() {
    KMRAudioDecoder::close();
}

bool KMRAudioDecoder::supportsSeeking() const {
    return inputSource_->supportsSeeking();
}

// An already open source is left as it is, so opening twice does not reopen it.
bool KMRAudioDecoder::open(foundation::NSErrorPtr *error) {
    if (inputSource_->isOpen())
        return true;
    return inputSource_->open(error);
}

// The formats and properties are cleared first, so they read as unknown after close even when
// closing the source fails. A missing or already closed source counts as success.
bool KMRAudioDecoder::close(foundation::NSErrorPtr *error) {
    sourceFormat_.reset();
    processingFormat_.reset();
    properties_.reset();
    if (inputSource_ && inputSource_->isOpen())
        return inputSource_->close(error);
    return true;
}

bool KMRAudioDecoder::decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error) {
    // Only PCM buffers are accepted; the assertion guards the cast, and the whole capacity is
    // requested from the frame-count overload.
    auto *pcmBuffer = dynamic_cast<avfaudio::AVAudioPCMBuffer *>(&buffer);
    NSParameterAssert(pcmBuffer != nullptr);
    return decodeIntoBuffer(*pcmBuffer, pcmBuffer->frameCapacity(), error);
}

std::string KMRAudioDecoder::description() const {
    // The URL is optional; a source without one, or no source at all, is described without it.
    return kmr::describeObject(typeid(*this), this, inputSource_ ? inputSource_->url() : std::nullopt);
}

// Both invalidFormatError overloads read the source's URL, so they need an input source to be set.
foundation::NSErrorPtr KMRAudioDecoder::invalidFormatError(const std::string &formatName) const {
    return kmr::invalidFormatError(KMRAudioDecoderErrorDomain, inputSource_->url(), formatName);
}

foundation::NSErrorPtr KMRAudioDecoder::invalidFormatError(const std::string &formatName,
                                                           const std::string &recoverySuggestion) const {
    return kmr::invalidFormatError(KMRAudioDecoderErrorDomain, inputSource_->url(), formatName, recoverySuggestion);
}

foundation::NSErrorPtr KMRAudioDecoder::unsupportedFormatError(const std::string &formatName,
                                                               const std::string &recoverySuggestion) const {
    // The first text names the file and the format, the second only the format; formatName fills
    // the format's placeholder in both.
    return kmr::formatError(KMRAudioDecoderErrorDomain,
                            static_cast<std::int64_t>(KMRAudioDecoderErrorCode::unsupportedFormat), inputSource_->url(),
                            "The file \u201C%@\u201D is not a supported %@ file.",
                            "The file is not a supported %@ file.", formatName, recoverySuggestion);
}

// The error carries the URL under NSURLErrorKey when the source has one; its text comes from the
// table installed above.
foundation::NSErrorPtr KMRAudioDecoder::errorWithCode(KMRAudioDecoderErrorCode code) const {
    foundation::Dictionary userInfo;
    if (const auto &url = inputSource_->url())
        userInfo.emplace(foundation::NSURLErrorKey, *url);
    return foundation::NSError::make(KMRAudioDecoderErrorDomain, static_cast<std::int64_t>(code), std::move(userInfo));
}

// These three wrap the private errorWithCode for subclasses.
foundation::NSErrorPtr KMRAudioDecoder::genericInternalError() const {
    return errorWithCode(KMRAudioDecoderErrorCode::internalError);
}

foundation::NSErrorPtr KMRAudioDecoder::genericDecodingError() const {
    return errorWithCode(KMRAudioDecoderErrorCode::decodingError);
}

foundation::NSErrorPtr KMRAudioDecoder::genericSeekError() const {
    return errorWithCode(KMRAudioDecoderErrorCode::seekError);
}
