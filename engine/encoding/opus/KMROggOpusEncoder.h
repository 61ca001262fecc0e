#pragma once

#include "engine/encoding/KMRAudioEncoder.h"
#include "engine/encoding/opus/lib/OggOpusEnc.h"

namespace kmr::names {
inline constexpr char oggOpusEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.OggOpus");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameOggOpus{kmr::names::oggOpusEncoder};

// Encodes Ogg Opus with libopusenc (over libopus), which frames the stream and writes its pages to
// the output target through callbacks. Interleaved floats of 1 to 255 channels reach the library one
// Opus frame at a time from a frame buffer made at open, at 48 kHz or, with
// KMRAudioEncodingSettingsKeyOpusPreserveSampleRate (read when the source format is set), at the
// source's own rate, which the library records in the stream header. Bitrate, bitrate mode,
// complexity, signal type and frame duration come from the settings at open; values out of range
// are logged and left to the library's defaults.
class KMROggOpusEncoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameOggOpus; }
    static std::set<std::string> supportedPathExtensions() { return {"opus"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=opus"}; }

    ~KMROggOpusEncoder() override;

    // Interleaved 32-bit floats at 48 kHz (or the source's rate, from 100 Hz to 768 kHz, when the
    // setting preserves it), in the Vorbis channel order of the count (an unknown layout from 9
    // channels on); nothing for 0 or more than 255 channels.
    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    bool encodingIsLossless() const override { return false; }
    bool isOpen() const override { return enc_ != nullptr; }
    // The frames handed to the library.
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Hands over what the frame buffer holds as a short last frame and drains the library, which
    // writes the last pages. The output target stays open: its bytes are the caller's until close.
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

private:
    bool writeFrameBuffer(foundation::NSErrorPtr *error);

    // libopusenc's callbacks over the output target; the user data is the encoder.
    static int writeCallback(void *user_data, const unsigned char *ptr, opus_int32 len) noexcept;
    static int closeCallback(void *user_data) noexcept;

    kmr::opus::OggOpusEncPtr enc_;
    kmr::opus::OggOpusCommentsPtr comments_;
    std::shared_ptr<avfaudio::AVAudioPCMBuffer> frameBuffer_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
};
