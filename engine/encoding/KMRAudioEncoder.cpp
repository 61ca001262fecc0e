/*
 * Chooses, builds and runs the shared part of audio encoders. Factory functions turn a URL into an
 * output target, choose an encoder class from the registry by MIME type and extension or by exact
 * name, and attach the target to the new instance. The encoder is then given a PCM source format,
 * from which processingFormatForSourceFormat derives the processing format, and open opens the
 * target; close clears formats and settings and closes the target. Setting helpers read typed
 * values from the settings map, converting between number kinds.
 */
#include "engine/encoding/KMRAudioEncoder.h"

#include "engine/KMRErrorDescriptions.h"
#include "engine/decoding/KMRDecoderRegistry.h"
#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/decoding/KMRFormatDescriptions.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cmath>

namespace {

// Installs descriptions for codes 0 to 2 of the encoder domain when the file's statics initialize;
// the comma expression yields true for the constant.
[[maybe_unused]] const bool descriptionsInstalled =
    (kmr::installErrorDescriptions(KMRAudioEncoderErrorDomain,
                                   {
                                       {0, "The requested encoder is unavailable."},
                                       {1, "The format is invalid, unknown, or unsupported."},
                                       {2, "An internal encoder error occurred."},
                                   }),
     true);

const oslog::Logger &log() {
    return kmr::log::audioEncoder();
}

} // namespace

// These four queries defer to the registry of encoder classes.
std::set<std::string> KMRAudioEncoder::supportedPathExtensions() {
    return registry().supportedPathExtensions();
}

std::set<std::string> KMRAudioEncoder::supportedMIMETypes() {
    return registry().supportedMIMETypes();
}

bool KMRAudioEncoder::handlesPathsWithExtension(std::string_view extension) {
    return registry().handlesPathsWithExtension(extension);
}

bool KMRAudioEncoder::handlesMIMEType(std::string_view mimeType) {
    return registry().handlesMIMEType(mimeType);
}

std::shared_ptr<KMRAudioEncoder> KMRAudioEncoder::initWithURL(const foundation::URL &url,
                                                              foundation::NSErrorPtr *error) {
    // With no MIME type, the choice rests on the URL's extension alone.
    return initWithURL(url, std::optional<std::string>(), error);
}

std::shared_ptr<KMRAudioEncoder> KMRAudioEncoder::initWithURL(const foundation::URL &url,
                                                              const std::optional<std::string> &mimeType,
                                                              foundation::NSErrorPtr *error) {
    // A URL that yields no output target stops here with that call's error.
    auto outputTarget = KMROutputTarget::outputTargetForURL(url, error);
    if (!outputTarget)
        return nullptr;
    return initWithOutputTarget(std::move(outputTarget), mimeType, error);
}

std::shared_ptr<KMRAudioEncoder> KMRAudioEncoder::initWithURL(const foundation::URL &url,
                                                              KMRAudioEncoderName encoderName,
                                                              foundation::NSErrorPtr *error) {
    // Here the class comes from its exact name, not from the URL's extension.
    auto outputTarget = KMROutputTarget::outputTargetForURL(url, error);
    if (!outputTarget)
        return nullptr;
    return initWithOutputTarget(std::move(outputTarget), encoderName, error);
}

std::shared_ptr<KMRAudioEncoder> KMRAudioEncoder::initWithOutputTarget(std::shared_ptr<KMROutputTarget> outputTarget,
                                                                       foundation::NSErrorPtr *error) {
    return initWithOutputTarget(std::move(outputTarget), std::optional<std::string>(), error);
}

std::shared_ptr<KMRAudioEncoder> KMRAudioEncoder::initWithOutputTarget(std::shared_ptr<KMROutputTarget> outputTarget,
                                                                       const std::optional<std::string> &mimeType,
                                                                       foundation::NSErrorPtr *error) {
    NSParameterAssert(outputTarget != nullptr);
    std::optional<std::string> extension;
    // The extension is lowercased, so OUT.FLAC and out.flac match alike; an empty extension counts
    // as none.
    if (const auto &url = outputTarget->url(); url && !url->pathExtension().empty())
        extension = kmr::detail::lowercase(url->pathExtension());
    std::optional<std::string> type;
    // The MIME type is lowercased as well before lookup.
    if (mimeType)
        type = kmr::detail::lowercase(*mimeType);

    // A class is chosen only with at least one match, and of equal scores the first listed wins.
    int best = 10;
    const kmr::EncoderClass *chosen = nullptr;
    for (const auto &entry : registry().entries()) {
        // A MIME match adds 40 and an extension match 20; since best starts at 10 and must be
        // beaten strictly, a class needs at least one match. Example: class A matching only the
        // MIME type scores 40 and beats class B matching only the extension at 20; a class
        // matching both scores 60.
        int score = 0;
        if (type && entry.klass.supportedMIMETypes().contains(*type))
            score += 40;
        if (extension && entry.klass.supportedPathExtensions().contains(*extension))
            score += 20;
        if (score > best) {
            best = score;
            chosen = &entry.klass;
        }
    }
    if (chosen) {
        // The chosen class builds the instance and receives the target; best is logged as the
        // winning score.
        auto encoder = make(*chosen, std::move(outputTarget));
        log().debug("Created %{public}@ based on score of %i", encoder->description(), best);
        return encoder;
    }

    // No class scored above 10, either because neither key was present or because none matched.
    log().debug("Unable to determine content type for %{public}@", outputTarget->description());
    if (error) {
        foundation::Dictionary userInfo{{foundation::NSLocalizedRecoverySuggestionErrorKey,
                                         "The file's extension may be missing or may not match the file's type."}};
        const auto code = static_cast<std::int64_t>(KMRAudioEncoderErrorCode::invalidFormat);
        // With a URL, the error carries it under NSURLErrorKey and names its file; without one,
        // the message is generic.
        if (const auto &url = outputTarget->url()) {
            userInfo.emplace(foundation::NSURLErrorKey, *url);
            *error = KMRErrorWithLocalizedDescription(KMRAudioEncoderErrorDomain, code,
                                                      "The type of the file \u201C%@\u201D could not be determined.",
                                                      std::move(userInfo), KMRURLDisplayName(url));
        } else {
            *error = KMRErrorWithLocalizedDescription(
                KMRAudioEncoderErrorDomain, code, "The type of the file could not be determined.", std::move(userInfo));
        }
    }
    return nullptr;
}

std::shared_ptr<KMRAudioEncoder> KMRAudioEncoder::initWithOutputTarget(std::shared_ptr<KMROutputTarget> outputTarget,
                                                                       KMRAudioEncoderName encoderName,
                                                                       foundation::NSErrorPtr *error) {
    NSParameterAssert(outputTarget != nullptr);
    // The first registry entry whose name equals encoderName is used; later entries with the same
    // name are never reached.
    for (const auto &entry : registry().entries()) {
        if (entry.klass.encoderName() == encoderName)
            return make(entry.klass, std::move(outputTarget));
    }
    log().debug("KMRAudioEncoder unknown encoder: \"%{public}@\"", encoderName);
    // An unknown name fails with encoderUnavailable, and the error has no URL.
    if (error)
        *error = errorWithCode(KMRAudioEncoderErrorCode::encoderUnavailable);
    return nullptr;
}

std::shared_ptr<KMRAudioEncoder> KMRAudioEncoder::make(const kmr::EncoderClass &klass,
                                                       std::shared_ptr<KMROutputTarget> outputTarget) {
    // The target is attached only after the class has built the instance, so the encoder's
    // constructor cannot see it.
    std::shared_ptr<KMRAudioEncoder> encoder = klass.make();
    encoder->outputTarget_ = std::move(outputTarget);
    return encoder;
}

KMRAudioEncoder::~KMRAudioEncoder() {
    // Qualified so this class's close runs: it clears formats and settings and closes the target
    // if open.
    KMRAudioEncoder::close();
}

bool KMRAudioEncoder::setSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat,
                                      foundation::NSErrorPtr *error) {
    NSParameterAssert(sourceFormat != nullptr);
    if (sourceFormat->streamDescription()->mFormatID != kAudioFormatLinearPCM) {
        log().error("-setSourceFormat:error: called with non-PCM format: %{public}@",
                    KMRStreamDescriptionDescription(sourceFormat->streamDescription()));
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::invalidFormat);
        return false;
    }
    // A null result from processingFormatForSourceFormat also means invalidFormat; on either
    // failure the formats set earlier stay in place.
    auto processingFormat = processingFormatForSourceFormat(sourceFormat);
    if (!processingFormat) {
        log().error("-setSourceFormat:error: called with invalid format: %{public}@",
                    KMRStreamDescriptionDescription(sourceFormat->streamDescription()));
        if (error)
            *error = errorWithCode(KMRAudioEncoderErrorCode::invalidFormat);
        return false;
    }
    sourceFormat_ = sourceFormat;
    processingFormat_ = std::move(processingFormat);
    return true;
}

bool KMRAudioEncoder::open(foundation::NSErrorPtr *error) {
    // An already open target counts as success without reopening.
    if (outputTarget_->isOpen())
        return true;
    return outputTarget_->open(error);
}

bool KMRAudioEncoder::close(foundation::NSErrorPtr *error) {
    // Formats and settings are cleared first, so they are gone even when closing the target fails.
    sourceFormat_.reset();
    processingFormat_.reset();
    outputFormat_.reset();
    settings_.reset();
    // No target, or one already closed, closes as success.
    if (outputTarget_ && outputTarget_->isOpen())
        return outputTarget_->close(error);
    return true;
}

bool KMRAudioEncoder::encodeFromBuffer(const avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error) {
    const auto *pcmBuffer = dynamic_cast<const avfaudio::AVAudioPCMBuffer *>(&buffer);
    NSParameterAssert(pcmBuffer != nullptr);
    // Uses a limit of the buffer's capacity, which is never below its frame length, so the whole
    // buffer is offered.
    return encodeFromBuffer(*pcmBuffer, pcmBuffer->frameCapacity(), error);
}

std::string KMRAudioEncoder::description() const {
    // Names the dynamic type and address, with the target's URL when there is one.
    return kmr::describeObject(typeid(*this), this, outputTarget_ ? outputTarget_->url() : std::nullopt);
}

avfaudio::AVAudioFrameCount KMRAudioEncoder::beginEncode(const avfaudio::AVAudioPCMBuffer &buffer,
                                                         avfaudio::AVAudioFrameCount frameLength) const {
    // Requires setSourceFormat to have succeeded and the buffer to be in the processing format.
    // Example: asked for 4096 frames from a buffer holding 2048, the result is 2048.
    NSParameterAssert(processingFormat_ && buffer.format()->isEqual(*processingFormat_));
    return std::min(frameLength, buffer.frameLength());
}

const foundation::Value *KMRAudioEncoder::setting(KMRAudioEncodingSettingsKey key) const {
    // Null when no settings were given or the key is absent; otherwise it points at the map's
    // entry.
    if (!settings_)
        return nullptr;
    const auto found = settings_->find(key);
    return found == settings_->end() ? nullptr : &found->second;
}

std::optional<std::uint32_t> KMRAudioEncoder::uint32Setting(KMRAudioEncodingSettingsKey key) const {
    const foundation::Value *value = setting(key);
    return value ? uint32Value(*value) : std::nullopt;
}

std::optional<std::uint32_t> KMRAudioEncoder::uint32Value(const foundation::Value &value) {
    // Unsigned first, then signed, then floating; integer values keep their low 32 bits, so a
    // signed -1 gives 4294967295.
    if (const auto number = value.asUInt64())
        return static_cast<std::uint32_t>(*number);
    if (const auto number = value.asInt64())
        return static_cast<std::uint32_t>(*number);
    // Finite doubles are clamped to 2^63-1024 at the top, the largest double below 2^63, so the
    // int64 cast stays defined; fractions truncate toward zero, so 3.9 gives 3, and NaN or
    // infinity gives nothing.
    if (const auto number = value.asDouble(); number && std::isfinite(*number))
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::clamp(*number, -0x1p63, 0x1p63 - 1024)));
    return std::nullopt;
}

std::optional<std::int32_t> KMRAudioEncoder::int32Setting(KMRAudioEncodingSettingsKey key) const {
    // Read as uint32 and then reinterpreted, so a stored -5 comes back as -5 and 4294967295 as -1.
    const auto value = uint32Setting(key);
    return value ? std::optional<std::int32_t>(static_cast<std::int32_t>(*value)) : std::nullopt;
}

std::optional<std::int64_t> KMRAudioEncoder::int64Setting(KMRAudioEncodingSettingsKey key) const {
    const foundation::Value *value = setting(key);
    if (!value)
        return std::nullopt;
    // Signed first here, so only values above the int64 maximum are read as uint64, and those
    // convert modulo 2^64.
    if (const auto number = value->asInt64())
        return number;
    if (const auto number = value->asUInt64())
        return static_cast<std::int64_t>(*number);
    // Doubles are clamped as in uint32Value, so 1e30 gives 9223372036854774784.
    if (const auto number = value->asDouble(); number && std::isfinite(*number))
        return static_cast<std::int64_t>(std::clamp(*number, -0x1p63, 0x1p63 - 1024));
    return std::nullopt;
}

std::optional<double> KMRAudioEncoder::doubleSetting(KMRAudioEncodingSettingsKey key) const {
    const foundation::Value *value = setting(key);
    // Whatever asDouble answers, or nothing when unset.
    return value ? value->asDouble() : std::nullopt;
}

std::optional<bool> KMRAudioEncoder::boolSetting(KMRAudioEncodingSettingsKey key) const {
    const foundation::Value *value = setting(key);
    if (!value)
        return std::nullopt;
    // A stored boolean is used as is; otherwise any nonzero number is true, so 0.5 gives true and
    // 0 gives false.
    if (const auto flag = value->asBool())
        return flag;
    if (const auto number = value->asDouble())
        return *number != 0;
    return std::nullopt;
}

foundation::NSErrorPtr KMRAudioEncoder::errorWithCode(KMRAudioEncoderErrorCode code) {
    // Carries only the domain and the numeric code, with no user info.
    return foundation::NSError::make(KMRAudioEncoderErrorDomain, static_cast<std::int64_t>(code));
}
