#pragma once

#include "engine/decoding/ogg/lib/OggStreamState.h"
#include "engine/encoding/KMRAudioEncoder.h"
#include "engine/encoding/speex/lib/SpeexEncoderHandles.h"

#include <array>
#include <cstdint>

namespace kmr::names {
inline constexpr char oggSpeexEncoder[] = KMR_AUDIO_ENGINE_IDENTIFIER("Encoder.OggSpeex");
}
inline constexpr KMRAudioEncoderName KMRAudioEncoderNameOggSpeex{kmr::names::oggSpeexEncoder};

// Encodes Ogg Speex: libspeex (with SpeexDSP's preprocessor when denoising or gain control is asked
// for) encodes 16-bit mono or stereo frame by frame, and the encoder builds the identification and
// comment headers, packs frames into Ogg packets and frames them into pages with libogg. The mode
// (narrowband, wideband, ultra-wideband) is the setting's, which fixes the rate, or follows the
// source's rate; quality or bitrate, VBR, VAD, DTX, ABR, complexity and the frames per packet come
// from the settings (KMRAudioEncodingSettingsKeySpeex...).
//
// A completed packet is held back until the next one is complete or the stream is finished, so that
// the last packet, however the input ends, carries the end-of-stream mark; a stream without audio
// ends with one empty packet.
class KMROggSpeexEncoder final : public KMRAudioEncoder {
public:
    static KMRAudioEncoderName encoderName() { return KMRAudioEncoderNameOggSpeex; }
    static std::set<std::string> supportedPathExtensions() { return {"spx"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=speex"}; }

    ~KMROggSpeexEncoder() override;

    // Interleaved signed 16-bit integers of 1 or 2 channels, at the rate of the mode setting (read
    // here) or at the source's rate, which must then lie between 6000 and 48000 Hz.
    std::shared_ptr<avfaudio::AVAudioFormat>
    processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) override;

    bool encodingIsLossless() const override { return false; }
    bool isOpen() const override { return st_ != nullptr; }
    // The frames of audio encoded, not counting the silence that pads the last Speex frame.
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    // Releases whatever library state exists; safe however far an open got, and more than once.
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioEncoder::encodeFromBuffer;
    bool encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Encodes the frames left (padded with silence), pads the last packet with terminator codes,
    // sends it marked end-of-stream and flushes the Ogg stream.
    bool finishEncoding(foundation::NSErrorPtr *error = nullptr) override;

private:
    // The largest packet handed to Ogg.
    static constexpr int kMaxPacketBytes = 2000;

    // Encodes the frame buffer as one Speex frame, padded with silence when not full; a frame that
    // completes a packet closes it.
    bool encodeSpeexFrameReturningError(foundation::NSErrorPtr *error);
    // Takes the packer's bits as the new held-back packet, after sending the one held before.
    bool completePacket(foundation::NSErrorPtr *error);
    // Puts the held-back packet into the Ogg stream and writes the pages completed.
    bool sendPendingPacket(bool endOfStream, foundation::NSErrorPtr *error);
    bool putPacket(ogg_packet &packet, foundation::NSErrorPtr *error);

    kmr::ogg::OggStreamState os_;
    kmr::speex::SpeexEncoderPtr st_;
    kmr::speex::SpeexPreprocessStatePtr preprocess_;
    kmr::speex::SpeexBitPacker bits_;
    std::shared_ptr<avfaudio::AVAudioPCMBuffer> frameBuffer_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    std::int32_t speex_frame_size_ = 0;
    // The encoder's delay, and one frame more with the preprocessor.
    std::int32_t speex_lookahead_ = 0;
    std::int32_t speex_frames_per_ogg_packet_ = 1;
    // The last frame encoded; -1 before the first.
    std::int64_t speex_frame_number_ = -1;

    // The completed packet not yet handed to Ogg.
    std::array<unsigned char, kMaxPacketBytes> pendingPacket_{};
    int pendingBytes_ = 0;
    ogg_int64_t pendingGranulePosition_ = 0;
    ogg_int64_t pendingPacketNumber_ = 0;
    bool hasPendingPacket_ = false;
};
