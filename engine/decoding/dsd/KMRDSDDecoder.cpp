/*
 * Implements the shared part of the DSD file decoders. The static lookups and constructors forward
 * to the DSD registry. The instance methods manage the input source and the two formats that
 * subclasses fill through setFormats. Opening only opens the input source; closing drops both
 * formats before closing the source, so a closed decoder reports no format. The DSD domain's error
 * descriptions are registered once, during static initialisation.
 */
#include "engine/decoding/dsd/KMRDSDDecoder.h"

#include "engine/KMRErrorDescriptions.h"
#include "platform/foundation/Assertion.h"

namespace {

// The comma expression installs the table during static initialisation and yields true, so it can
// initialise a constant. Codes 0 to 5 follow KMRDSDDecoderErrorCode.
[[maybe_unused]] const bool descriptionsInstalled =
    (kmr::installErrorDescriptions(KMRDSDDecoderErrorDomain,
                                   {
                                       {0, "The requested DSD decoder is unavailable."},
                                       {1, "The format is invalid or unknown."},
                                       {2, "The DSD audio format is unsupported."},
                                       {3, "An internal decoder error occurred."},
                                       {4, "An error occurred during DSD audio decoding."},
                                       {5, "An error occurred seeking to the requested DSD packet position."},
                                   }),
     true);

} // namespace

// These lookups keep no state of their own; each one forwards to the shared registry.
std::set<std::string> KMRDSDDecoder::supportedPathExtensions() {
    return registry().supportedPathExtensions();
}

std::set<std::string> KMRDSDDecoder::supportedMIMETypes() {
    return registry().supportedMIMETypes();
}

bool KMRDSDDecoder::handlesPathsWithExtension(std::string_view extension) {
    return registry().handlesPathsWithExtension(extension);
}

bool KMRDSDDecoder::handlesMIMEType(std::string_view mimeType) {
    return registry().handlesMIMEType(mimeType);
}

std::shared_ptr<KMRDSDDecoder> KMRDSDDecoder::initWithURL(const foundation::URL &url, foundation::NSErrorPtr *error) {
    // The short forms detect the content type and pass no MIME hint.
    return initWithURL(url, true, std::nullopt, error);
}

std::shared_ptr<KMRDSDDecoder> KMRDSDDecoder::initWithURL(const foundation::URL &url, bool detectContentType,
                                                          const std::optional<std::string> &mimeTypeHint,
                                                          foundation::NSErrorPtr *error) {
    return registry().decoderForURL(url, detectContentType, mimeTypeHint, error);
}

std::shared_ptr<KMRDSDDecoder> KMRDSDDecoder::initWithURL(const foundation::URL &url, KMRAudioDecoderName decoderName,
                                                          foundation::NSErrorPtr *error) {
    // Giving a decoder name asks the registry for that class instead of selecting one by format.
    return registry().decoderNamed(url, decoderName, error);
}

std::shared_ptr<KMRDSDDecoder> KMRDSDDecoder::initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                  foundation::NSErrorPtr *error) {
    return initWithInputSource(std::move(inputSource), true, std::nullopt, error);
}

std::shared_ptr<KMRDSDDecoder> KMRDSDDecoder::initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                  bool detectContentType,
                                                                  const std::optional<std::string> &mimeTypeHint,
                                                                  foundation::NSErrorPtr *error) {
    return registry().decoderForInputSource(std::move(inputSource), detectContentType, mimeTypeHint, error);
}

std::shared_ptr<KMRDSDDecoder> KMRDSDDecoder::initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                  KMRAudioDecoderName decoderName,
                                                                  foundation::NSErrorPtr *error) {
    // Only this overload asserts a non-null source before handing it on.
    NSParameterAssert(inputSource != nullptr);
    return registry().decoderNamed(std::move(inputSource), decoderName, error);
}

KMRDSDDecoder::~KMRDSDDecoder() {
    // The qualified call runs the base close. By the time this destructor runs, the subclass part
    // is already destroyed, so a subclass's close cannot be reached from here.
    KMRDSDDecoder::close();
}

bool KMRDSDDecoder::supportsSeeking() const {
    // This dereferences inputSource_, so it must not be called before a source has been set.
    return inputSource_->supportsSeeking();
}

bool KMRDSDDecoder::open(foundation::NSErrorPtr *error) {
    // An already-open source counts as success and is not reopened.
    if (inputSource_->isOpen())
        return true;
    return inputSource_->open(error);
}

bool KMRDSDDecoder::close(foundation::NSErrorPtr *error) {
    // The formats are dropped first, even when there is no source or its close fails.
    sourceFormat_.reset();
    processingFormat_.reset();
    // With no source, or one already closed, there is nothing to fail, so the answer is true.
    if (inputSource_ && inputSource_->isOpen())
        return inputSource_->close(error);
    return true;
}

bool KMRDSDDecoder::decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error) {
    // Any other buffer type makes the cast null, which the assertion rejects. The whole packet
    // capacity is then requested.
    auto *compressedBuffer = dynamic_cast<avfaudio::AVAudioCompressedBuffer *>(&buffer);
    NSParameterAssert(compressedBuffer != nullptr);
    return decodeIntoBuffer(*compressedBuffer, compressedBuffer->packetCapacity(), error);
}

std::string KMRDSDDecoder::description() const {
    return kmr::describeObject(typeid(*this), this, inputSource_ ? inputSource_->url() : std::nullopt);
}

foundation::NSErrorPtr KMRDSDDecoder::invalidFormatError(const std::string &formatName) const {
    return kmr::invalidFormatError(KMRDSDDecoderErrorDomain, inputSource_->url(), formatName);
}

foundation::NSErrorPtr KMRDSDDecoder::invalidFormatError(const std::string &formatName,
                                                         const std::string &recoverySuggestion) const {
    return kmr::invalidFormatError(KMRDSDDecoderErrorDomain, inputSource_->url(), formatName, recoverySuggestion);
}

bool KMRDSDDecoder::setFormats(double sampleRate, avfaudio::AVAudioChannelCount channelCount,
                               bool mostSignificantBitFirst,
                               std::shared_ptr<avfaudio::AVAudioChannelLayout> channelLayout) {
    AudioStreamBasicDescription processing{};
    processing.mSampleRate = sampleRate;
    processing.mFormatID = KMRAudioFormatDSD;
    // The big-endian flag marks the most significant bit as each byte's earliest sample.
    processing.mFormatFlags = mostSignificantBitFirst ? kAudioFormatFlagIsBigEndian : 0;
    // A packet is one byte per channel and holds eight frames, so a frame is smaller than a byte
    // and bytes per frame is 0. For example, with 2 channels a packet is 2 bytes and 8 frames.
    processing.mBytesPerPacket = channelCount;
    processing.mFramesPerPacket = 8;
    processing.mBytesPerFrame = 0;
    processing.mChannelsPerFrame = channelCount;
    processing.mBitsPerChannel = 1;

    // The source format carries only the rate, the DSD identifier, the channel count and the bit
    // depth; its packet fields stay zero.
    AudioStreamBasicDescription source{};
    source.mSampleRate = sampleRate;
    source.mFormatID = KMRAudioFormatDSD;
    source.mChannelsPerFrame = channelCount;
    source.mBitsPerChannel = 1;

    processingFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&processing, channelLayout);
    sourceFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&source, channelLayout);
    // When only one format can be made, the answer is false but that format stays set.
    return processingFormat_ && sourceFormat_;
}
