#pragma once

#include "engine/codecs/ape/IAPECompress.h"
#include "engine/encoding/KMRAudioEncoder.h"

#include <memory>

namespace kmr::names {
inline constexpr char monkeysAudioEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.MonkeysAudio");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameMonkeysAudio{kmr::names::monkeysAudioEncoder};

// The compression levels of the setting KMRAudioEncodingSettingsKeyAPECompressionLevel.
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueAPECompressionLevelFast =
    kmr::settingsValueConstant("Fast");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueAPECompressionLevelNormal =
    kmr::settingsValueConstant("Normal");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueAPECompressionLevelHigh =
    kmr::settingsValueConstant("High");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueAPECompressionLevelExtraHigh =
    kmr::settingsValueConstant("Extra High");
inline const KMRAudioEncodingSettingsValue &KMRAudioEncodingSettingsValueAPECompressionLevelInsane =
    kmr::settingsValueConstant("Insane");

// Writes Monkey's Audio with the engine's Monkey's Audio codec, which reaches the output target
// through an adapter of the codec's byte-store interface. Takes interleaved signed integers of 8,
// 16 or 24 bits in 1 or 2 channels, packed.
class KMRMonkeysAudioEncoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameMonkeysAudio; }
    static std::set<std::string> supportedPathExtensions() { return {"ape"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/monkeys-audio", "audio/x-monkeys-audio"}; }

    ~KMRMonkeysAudioEncoder() override;

    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    bool encodingIsLossless() const override { return true; }
    bool isOpen() const override { return compressor_ != nullptr; }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

private:
    // The compressor writes through the adapter, so it is declared after it and goes first.
    std::unique_ptr<APE::IAPEIO> ioInterface_;
    std::unique_ptr<APE::IAPECompress> compressor_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
};
