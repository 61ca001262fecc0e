#pragma once

#include "engine/encoding/KMRAudioEncoder.h"
#include "engine/encoding/mp3/lib/LameGlobalFlags.h"

#include <cstdint>
#include <vector>

namespace kmr::names {
inline constexpr char mp3Encoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.MP3");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameMP3{kmr::names::mp3Encoder};

// Encodes MPEG Layer III with LAME from interleaved floats of one or two channels. Bitrate mode,
// quality, channel mode and ReplayGain analysis come from the settings (KMRAudioEncodingSettingsKeyMP3...),
// read at open; what a setting leaves out is LAME's default. LAME reserves the stream's first frame,
// which finishing overwrites with its LAME tag frame (the stream's totals, encoder delay and padding
// for players); whatever ID3v2 and ID3v1 tags LAME supplies go before and after the audio.
class KMRMP3Encoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameMP3; }
    static std::set<std::string> supportedPathExtensions() { return {"mp3"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/mpeg"}; }

    ~KMRMP3Encoder() override;

    // Interleaved 32-bit floats at the source's rate, for 1 or 2 channels; nothing for others.
    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    bool encodingIsLossless() const override { return false; }
    bool isOpen() const override { return gfp_ != nullptr; }
    // The PCM frames accepted since open.
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Flushes LAME, appends the ID3v1 tag and writes the LAME tag frame over the reserved first
    // frame, stopping at the first step that fails.
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

private:
    // The steps of open and finish. Each tag step asks LAME for the size, then for the bytes, and
    // writes them; a tag LAME does not supply is no failure.
    bool flushEncoder(foundation::NSErrorPtr *error);
    bool writeID3v2Tag(lame_global_flags *gfp, foundation::NSErrorPtr *error);
    bool writeID3v1Tag(foundation::NSErrorPtr *error);
    bool writeXingHeader(foundation::NSErrorPtr *error);
    // Writes all of the bytes, or fails with whatever error the output target gave.
    bool writeAll(const unsigned char *bytes, std::size_t count, foundation::NSErrorPtr *error);

    kmr::lame::LameGlobalFlagsPtr gfp_;
    // LAME's output of one call, kept from call to call.
    std::vector<unsigned char> mp3Buffer_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    // Where the encoded stream, and so its reserved first frame, begins.
    std::int64_t id3v2TagSize_ = 0;
};
