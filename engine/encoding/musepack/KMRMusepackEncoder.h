#pragma once

#include "engine/codecs/mpcenc/mpc_stream_encoder.h"
#include "engine/encoding/KMRAudioEncoder.h"

#include <cstddef>
#include <cstdint>

namespace kmr::names {
inline constexpr char musepackEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.Musepack");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameMusepack{kmr::names::musepackEncoder};

// Writes Musepack (SV8) through the Musepack stream-encoder entry points (engine/codecs/mpcenc),
// which write the stream through callbacks over the output target. Takes interleaved signed 16-bit
// samples of 1 or 2 channels at 32000, 37800, 44100 or 48000 Hz. Lossy.
class KMRMusepackEncoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameMusepack; }
    static std::set<std::string> supportedPathExtensions() { return {"mpc"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/musepack", "audio/x-musepack"}; }

    ~KMRMusepackEncoder() override;

    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    bool encodingIsLossless() const override { return false; }
    bool isOpen() const override { return enc_ != nullptr; }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

    // The stream encoder's callbacks over the output target; the context is the encoder.
    static std::size_t writeCallback(const void *bytes, std::size_t size, std::size_t count, void *context) noexcept;
    static int seekCallback(void *context, std::int64_t offset, int origin) noexcept;
    static std::int64_t tellCallback(void *context) noexcept;

private:
    void destroyStreamEncoder() noexcept;

    mpc_stream_encoder_t enc_ = nullptr;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
};
