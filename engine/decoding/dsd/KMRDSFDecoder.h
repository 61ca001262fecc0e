#pragma once

#include "engine/decoding/dsd/KMRDSDDecoder.h"
#include "platform/avfaudio/AVAudioCompressedBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr char KMRDSDDecoderNameDSF[] = KMR_AUDIO_ENGINE_IDENTIFIER("DSDDecoder.DSF");

namespace kmr {

// The samples per channel that a DSF file's data chunk of `dataChunkSize` bytes (its 12-byte header
// included) holds in whole block groups of 4,096 bytes per channel, eight samples a byte. A sample
// count that the file states is bounded by it: a damaged one would stand for up to 2^61 packets.
inline std::uint64_t DSFSamplesHeld(std::uint64_t dataChunkSize, std::uint32_t channels) {
    constexpr std::uint64_t kBlockBytes = 4096;
    if (channels == 0 || dataChunkSize < 12)
        return 0;
    return (dataChunkSize - 12) / (kBlockBytes * channels) * kBlockBytes * 8;
}

} // namespace kmr

// Reads DSD Stream files (extension dsf): checks the three fixed chunks at the head of the file on
// open and hands out the sound data as interleaved packets, de-interleaving the file's per-channel
// blocks one block group at a time.
class KMRDSFDecoder final : public KMRDSDDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRDSDDecoderNameDSF; }
    static std::set<std::string> supportedPathExtensions() { return {"dsf"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/dsf"}; }
    // True for 'DSD ' at byte 0 and 'fmt ' at byte 28.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    bool decodingIsLossless() const override { return true; }
    bool isOpen() const override { return buffer_ != nullptr; }
    avfaudio::AVAudioFramePosition packetPosition() const override { return packetPosition_; }
    avfaudio::AVAudioFramePosition packetCount() const override { return packetCount_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRDSDDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioCompressedBuffer &buffer, avfaudio::AVAudioPacketCount packetCount,
                          foundation::NSErrorPtr *error = nullptr) override;
    // The target is not checked against the packet count: decoding past the end gives nothing.
    bool seekToPacket(avfaudio::AVAudioFramePosition packet, foundation::NSErrorPtr *error = nullptr) override;

private:
    // Reads the next block group into buffer_ as interleaved packets.
    bool readAndInterleaveDSFBlock(foundation::NSErrorPtr *error);
    // Drops the first `count` packets held in buffer_.
    void dropPackets(avfaudio::AVAudioPacketCount count);

    avfaudio::AVAudioFramePosition packetPosition_ = 0;
    avfaudio::AVAudioFramePosition packetCount_ = 0;
    // The file offset of the first byte of sound data.
    avfaudio::AVAudioFramePosition audioOffset_ = 0;
    // What is left of the current block group, as packets.
    std::shared_ptr<avfaudio::AVAudioCompressedBuffer> buffer_;
    // One block group as the file stores it, for interleaving.
    std::vector<uint8_t> scratch_;
};
