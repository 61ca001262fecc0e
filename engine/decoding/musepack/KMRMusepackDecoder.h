#pragma once

#include "engine/decoding/BlockBuffer.h"
#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/musepack/SV7Frames.h"
#include "engine/decoding/musepack/SV8Packets.h"
#include "engine/decoding/musepack/lib/MpcDemuxPtr.h"

#include <cstdint>
#include <optional>

inline constexpr char KMRAudioDecoderNameMusepack[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.Musepack");

// Decodes Musepack (extension mpc) through libmpcdec's demultiplexer into non-interleaved 32-bit
// float, one Musepack frame of up to 1152 sample frames at a time, kept in a block buffer until the
// caller has taken it.
class KMRMusepackDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameMusepack; }
    static std::set<std::string> supportedPathExtensions() { return {"mpc"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/musepack", "audio/x-musepack"}; }
    // "MPCK" or "MP+" at the start, after an ID3v2 tag there.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    KMRMusepackDecoder();

    bool decodingIsLossless() const override { return false; }
    bool isOpen() const override { return demux_ != nullptr; }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }
    avfaudio::AVAudioFramePosition frameLength() const override { return frameLength_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Frames still pending from before the seek are dropped.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // What libmpcdec's callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

private:
    void setProperties(const mpc_streaminfo &info);
    // Whether libmpcdec's seek reaches the frame's packet, or SV7 frame, in the file (see the source).
    bool canReachFrame(avfaudio::AVAudioFramePosition frame);

    // First, so that it outlives the library's handles.
    kmr::CallbackGuard callbackGuard_;
    mpc_reader reader_{};
    kmr::musepack::MpcDemuxPtr demux_;
    kmr::BlockBuffer buffer_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    avfaudio::AVAudioFramePosition frameLength_ = 0;
    mpc_streaminfo info_{};
    // The packets of an SV8 stream, walked at the first seek.
    std::optional<kmr::musepack::SV8PacketWalk> packets_;
    // The frames of an SV7 stream, walked as far as the seeks ask.
    std::optional<kmr::musepack::SV7FrameWalk> sv7Frames_;
};
