#pragma once

#include "engine/decoding/ogg/lib/OggStreamState.h"
#include "engine/encoding/KMRAudioEncoder.h"
#include "engine/encoding/vorbis/lib/VorbisEncoderState.h"

namespace kmr::names {
inline constexpr char oggVorbisEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.OggVorbis");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameOggVorbis{kmr::names::oggVorbisEncoder};

// Encodes Ogg Vorbis with libvorbis and vorbisenc from one float buffer per channel, in the Vorbis
// channel order, and frames the packets into Ogg pages itself. The three headers stand on pages of
// their own; the last audio packet ends the stream. The set-up is by quality (-0.1 to 1.0, 0.5 by
// default) or, with KMRAudioEncodingSettingsKeyVorbisTargetIsBitrate, bitrate-managed with a nominal
// bitrate and optional minimum and maximum (in kbit/s).
class KMROggVorbisEncoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameOggVorbis; }
    static std::set<std::string> supportedPathExtensions() { return {"ogg", "oga"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=vorbis"}; }

    ~KMROggVorbisEncoder() override;

    // Non-interleaved 32-bit floats at the source's rate, in the Vorbis channel order of 1 to 8
    // channels; nothing for other counts.
    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    bool encodingIsLossless() const override { return false; }
    bool isOpen() const override { return isOpen_; }
    // The frames submitted to the analysis.
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Ends the input and writes the packets left, the last of which ends the stream and its page.
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

private:
    // Takes every block the analysis has ready through bitrate management into pages.
    bool writePackets(foundation::NSErrorPtr *error);
    // Releases the records of a failed open, in reverse order of their making.
    void clearRecords();

    kmr::vorbis::VorbisInfo vi_;
    kmr::vorbis::VorbisDSPState vd_;
    kmr::vorbis::VorbisBlock vb_;
    kmr::ogg::OggStreamState os_;
    bool isOpen_ = false;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
};
