#pragma once

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMROutputTarget.h"
#include "engine/encoding/KMRAudioEncoding.h"
#include "engine/encoding/KMRAudioEncodingSettings.h"
#include "engine/encoding/KMREncoderRegistry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

inline constexpr char KMRAudioEncoderErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("AudioEncoder");

enum class KMRAudioEncoderErrorCode : std::int64_t {
    encoderUnavailable = 0,
    invalidFormat = 1,
    internalError = 2,
};

// The base class, entry point and registry of the encoders. A caller never names an encoder class:
// it asks for an encoder for a URL or an output target (chosen by MIME type and path extension) or
// by encoder name, and gets an instance of the registered class, with the target set and nothing
// else; no factory opens the target.
//
// A subclass has a default constructor, static members encoderName (its constant name),
// supportedPathExtensions and supportedMIMETypes, and an entry in the start-up list of
// KMRAudioEncoderRegistry.cpp. It provides processingFormatForSourceFormat, encodeFromBuffer with a
// frame count, finishEncoding, isOpen, framePosition and encodingIsLossless; its open calls the
// base's open first and sets outputFormat_ on success; a failed open releases whatever it made, so
// that isOpen answers false (the output target stays open until close); its close releases its
// codec state and returns the base's close, and its destructor closes it, since the base
// destructor only closes the output target.
class KMRAudioEncoder : public KMRPCMEncoding {
public:
    // The registered classes, highest priority first.
    static const kmr::EncoderRegistry &registry();

    // The unions over the registered classes.
    static std::set<std::string> supportedPathExtensions();
    static std::set<std::string> supportedMIMETypes();
    // Case-insensitive.
    static bool handlesPathsWithExtension(std::string_view extension);
    static bool handlesMIMEType(std::string_view mimeType);

    // An encoder writing to a file target for the URL (not yet open), of the class that the MIME
    // type and the URL's path extension choose, or of the class with the very name given. Nothing,
    // with the error, when the URL is not a file URL or no class fits.
    static std::shared_ptr<KMRAudioEncoder> initWithURL(const foundation::URL &url,
                                                        foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioEncoder> initWithURL(const foundation::URL &url,
                                                        const std::optional<std::string> &mimeType,
                                                        foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioEncoder> initWithURL(const foundation::URL &url, KMRAudioEncoderName encoderName,
                                                        foundation::NSErrorPtr *error = nullptr);
    // The same over an output target, which the encoder then holds.
    static std::shared_ptr<KMRAudioEncoder> initWithOutputTarget(std::shared_ptr<KMROutputTarget> outputTarget,
                                                                 foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioEncoder> initWithOutputTarget(std::shared_ptr<KMROutputTarget> outputTarget,
                                                                 const std::optional<std::string> &mimeType,
                                                                 foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioEncoder> initWithOutputTarget(std::shared_ptr<KMROutputTarget> outputTarget,
                                                                 KMRAudioEncoderName encoderName,
                                                                 foundation::NSErrorPtr *error = nullptr);

    KMRAudioEncoder() = default;
    // Closes the output target when it is open.
    ~KMRAudioEncoder() override;
    KMRAudioEncoder(const KMRAudioEncoder &) = delete;
    KMRAudioEncoder &operator=(const KMRAudioEncoder &) = delete;

    // Must be linear PCM that processingFormatForSourceFormat takes (invalidFormat otherwise).
    bool setSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat,
                         foundation::NSErrorPtr *error = nullptr) override;
    // Opens the output target unless it is open.
    bool open(foundation::NSErrorPtr *error = nullptr) override;
    // Forgets the formats and settings and closes the output target when it is open.
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRPCMEncoding::encodeFromBuffer;
    // The buffer must be a PCM buffer; encodes its frame length.
    bool encodeFromBuffer(const avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error = nullptr) override;

    const std::shared_ptr<KMROutputTarget> &outputTarget() const override { return outputTarget_; }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return sourceFormat_; }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return processingFormat_; }
    std::shared_ptr<avfaudio::AVAudioFormat> outputFormat() const override { return outputFormat_; }
    // Null when none were given. Read at open (and by some encoders when the source format is set).
    const std::optional<foundation::Dictionary> &settings() const override { return settings_; }
    void setSettings(std::optional<foundation::Dictionary> settings) override { settings_ = std::move(settings); }
    avfaudio::AVAudioFramePosition estimatedFramesToEncode() const override { return estimatedFramesToEncode_; }
    void setEstimatedFramesToEncode(avfaudio::AVAudioFramePosition estimatedFramesToEncode) override {
        estimatedFramesToEncode_ = estimatedFramesToEncode;
    }

    // "<KMRFLACEncoder 0x...: "file name">".
    std::string description() const;

protected:
    // The start of every encode call: the buffer must be of the processing format; the frames to
    // encode, the count but at most the buffer's frame length.
    avfaudio::AVAudioFrameCount beginEncode(const avfaudio::AVAudioPCMBuffer &buffer,
                                            avfaudio::AVAudioFrameCount frameLength) const;
    // The setting under the key, or null.
    const foundation::Value *setting(KMRAudioEncodingSettingsKey key) const;
    // A number setting read as an unsigned 32-bit value, as the platform's numbers convert (the low
    // 32 bits of an integer, a real truncated toward zero); nothing when absent or not a number.
    std::optional<std::uint32_t> uint32Setting(KMRAudioEncodingSettingsKey key) const;
    static std::optional<std::uint32_t> uint32Value(const foundation::Value &value);
    // The same read as a signed 32-bit value (the low 32 bits, as the platform's numbers convert).
    std::optional<std::int32_t> int32Setting(KMRAudioEncodingSettingsKey key) const;
    // A number setting read as a signed 64-bit value, a real truncated toward zero and saturated.
    std::optional<std::int64_t> int64Setting(KMRAudioEncodingSettingsKey key) const;
    // A number setting as a real; nothing when absent or not a number.
    std::optional<double> doubleSetting(KMRAudioEncodingSettingsKey key) const;
    // A boolean setting; a number reads as true unless it is 0. Nothing when absent or neither.
    std::optional<bool> boolSetting(KMRAudioEncodingSettingsKey key) const;
    // An error of the domain with only its code.
    static foundation::NSErrorPtr errorWithCode(KMRAudioEncoderErrorCode code);

    std::shared_ptr<KMROutputTarget> outputTarget_;
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat_;
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat_;
    std::shared_ptr<avfaudio::AVAudioFormat> outputFormat_;
    avfaudio::AVAudioFramePosition estimatedFramesToEncode_ = 0;
    std::optional<foundation::Dictionary> settings_;

private:
    static std::shared_ptr<KMRAudioEncoder> make(const kmr::EncoderClass &klass,
                                                 std::shared_ptr<KMROutputTarget> outputTarget);
};
