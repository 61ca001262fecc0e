#pragma once

#include "engine/decoding/BlockBuffer.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/ogg/lib/OggStreamState.h"
#include "engine/decoding/ogg/lib/OggSyncState.h"
#include "engine/decoding/speex/lib/SpeexHandles.h"

#include <cstdint>
#include <memory>

inline constexpr char KMRAudioDecoderNameOggSpeex[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.OggSpeex");

// Decodes Speex in Ogg (extension spx) into interleaved 32-bit float at the header's rate. It runs
// its own page and packet loop over libogg, reading the input source in 4096-byte pieces, follows
// the logical stream that carries Speex and decodes each audio packet's frames with libspeex. It
// cannot seek, and knows the stream's length only once it has reached the end.
class KMROggSpeexDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameOggSpeex; }
    static std::set<std::string> supportedPathExtensions() { return {"spx"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/ogg; codecs=speex"}; }
    // An Ogg page whose first packet begins "Speex   ".
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    // The most frames that one Ogg packet may state, and the widest Speex frame (ultra-wideband).
    static constexpr std::int32_t kMaxFramesPerPacket = 10;
    static constexpr std::int32_t kMaxFrameSize = 640;

    bool decodingIsLossless() const override { return false; }
    bool isOpen() const override { return decoder_ != nullptr; }
    bool supportsSeeking() const override { return false; }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }
    avfaudio::AVAudioFramePosition frameLength() const override { return frameLength_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Always fails: the stream can only be read from its start.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

private:
    // Reads up to 4096 bytes into the sync state; the count through bytesRead.
    bool readIntoSyncState(std::int64_t *bytesRead, foundation::NSErrorPtr *error);
    // Adds the next complete page to the stream state, or marks the end when the input is exhausted.
    bool readNextPage(foundation::NSErrorPtr *error);
    // Decodes the frames of one audio packet into the block buffer; the count through frames.
    bool decodeAudioPacket(ogg_packet &packet, std::uint32_t *frames, foundation::NSErrorPtr *error);
    bool openFailed(foundation::NSErrorPtr error, foundation::NSErrorPtr *errorOut);
    foundation::NSErrorPtr withRecoverySuggestion(foundation::NSErrorPtr error, const std::string &suggestion) const;

    kmr::BlockBuffer buffer_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    avfaudio::AVAudioFramePosition frameLength_ = -1;
    std::unique_ptr<kmr::ogg::OggSyncState> syncState_;
    ogg_page page_{};
    kmr::ogg::OggStreamState streamState_;
    kmr::speex::SpeexDecoderPtr decoder_;
    std::unique_ptr<kmr::speex::SpeexBitReader> bits_;
    kmr::speex::SpeexStereoStatePtr stereoState_;
    std::int64_t serialNumber_ = -1;
    bool eosReached_ = false;
    std::int32_t framesPerOggPacket_ = 1;
    std::int32_t frameSize_ = 0;
    std::int64_t oggPacketCount_ = 0;
    std::int64_t extraSpeexHeaderCount_ = 0;
};
