#pragma once

#include "engine/codecs/tta/tta_encoder.h"
#include "engine/decoding/tta/TTACallbacks.h"
#include "engine/encoding/KMRAudioEncoder.h"

#include <cstdint>
#include <memory>

namespace kmr::names {
inline constexpr char trueAudioEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.TrueAudio");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameTrueAudio{kmr::names::trueAudioEncoder};

// Writes True Audio with the engine's True Audio codec, through its write and seek callbacks over
// the output target. Takes interleaved signed integers of 16 to 24 bits in 1 to 6 channels, each in
// (bits + 7) / 8 bytes, low-aligned. The stream's header states its length before the audio comes,
// so the caller must set the exact frame count as the estimate before opening; audio beyond it, or
// a finish that falls short of it, fails.
class KMRTrueAudioEncoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameTrueAudio; }
    static std::set<std::string> supportedPathExtensions() { return {"tta"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/x-tta"}; }

    ~KMRTrueAudioEncoder() override;

    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    bool encodingIsLossless() const override { return true; }
    bool isOpen() const override { return encoder_ != nullptr; }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

private:
    static std::int32_t writeCallback(TTA_io_callback *io, const std::uint8_t *buffer, std::uint32_t size) noexcept;
    static std::int64_t seekCallback(TTA_io_callback *io, std::int64_t offset) noexcept;

    // The codec writes through the callback block, so it is declared after it and goes first.
    std::unique_ptr<TTACallbacks> callbacks_;
    std::unique_ptr<tta::tta_encoder> encoder_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
};
