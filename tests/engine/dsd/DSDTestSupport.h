/*
 * `SourceFor` turns a byte vector into an input source that decoders can open. `DecodePackets`
 * drains a decoder's packets and checks that each buffer holds exactly packets times channels
 * bytes. `Interleave` builds the expected stream of those packets from per-channel bytes, and
 * `Reversed` mirrors the bits of every byte. `MemoryDSDDecoder` serves a fixed packet vector
 * through the `KMRDSDDecoding` interface, with a position that decoding advances and seeking sets.
 */
#pragma once

// Decoding helpers for the DSD decoder tests, and a DSD packet decoder over bytes in memory whose
// format the test chooses (for formats no file decoder gives).

#include "engine/decoding/dsd/KMRDSDDecoder.h"
#include "engine/decoding/dsd/KMRDSDIFFDecoder.h"
#include "engine/decoding/dsd/KMRDSFDecoder.h"
#include "platform/avfaudio/AVAudioCompressedBuffer.h"
#include "tests/engine/decoding/TemporaryFile.h"
#include "tests/engine/dsd/DSDWriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dsd_fixture {

inline std::shared_ptr<KMRInputSource> SourceFor(const Bytes &bytes) {
    return KMRInputSource::inputSourceWithBytes(bytes.data(), int64_t(bytes.size()));
}

// The packets of a decoder from its position to the end, in requests of `chunk` packets.
inline Bytes DecodePackets(KMRDSDDecoding &decoder, uint32_t chunk = 1000) {
    // `chunk` is both the buffer's packet capacity and the size of each request, so every call can
    // be served in full until the last one.
    auto buffer = avfaudio::AVAudioCompressedBuffer::initWithFormat(decoder.processingFormat(), chunk,
                                                                    decoder.processingFormat()->channelCount());
    Bytes out;
    for (;;) {
        foundation::NSErrorPtr error;
        // A failed call is recorded as a non-fatal failure and ends the loop; the packets gathered
        // so far are still returned.
        if (!decoder.decodeIntoBuffer(*buffer, chunk, &error)) {
            ADD_FAILURE() << "decoding failed: " << (error ? error->description() : "no error");
            break;
        }
        // An empty buffer is the end of the stream.
        if (buffer->packetCount() == 0)
            break;
        // Each packet holds exactly one byte per channel.
        EXPECT_EQ(buffer->byteLength(), buffer->packetCount() * decoder.processingFormat()->channelCount());
        const auto *bytes = static_cast<const uint8_t *>(buffer->data());
        out.insert(out.end(), bytes, bytes + buffer->byteLength());
    }
    return out;
}

// Packets of the channels' bytes: one byte per channel, in channel order.
inline Bytes Interleave(const std::vector<Bytes> &channels, size_t from = 0) {
    Bytes out;
    // Each channel must be at least as long as the first, because the first channel's length
    // bounds the index. `from` skips that many packets, which matches a decoder seeked to packet
    // `from`.
    for (size_t i = from; i < channels[0].size(); ++i)
        for (const Bytes &channel : channels)
            out.push_back(channel[i]);
    return out;
}

inline Bytes Reversed(const Bytes &bytes) {
    Bytes out(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = bytes[i], r = 0;
        // Bit k moves to bit 7 - k; for example 0x03 becomes 0xC0 and 0x01 becomes 0x80.
        for (int k = 0; k < 8; ++k)
            r |= uint8_t(((b >> k) & 1) << (7 - k));
        out[i] = r;
    }
    return out;
}

// Interleaved packets in memory under a format the test gives.
class MemoryDSDDecoder final : public KMRDSDDecoding {
public:
    MemoryDSDDecoder(std::shared_ptr<avfaudio::AVAudioFormat> format, Bytes packets)
        : format_(std::move(format)), packets_(std::move(packets)) {}

    // A DSD processing format as the file decoders make it.
    static std::shared_ptr<avfaudio::AVAudioFormat> DSDFormat(double rate, uint32_t channels, bool msbFirst) {
        // One packet is 8 one-bit frames per channel, so it takes one byte per channel. The
        // big-endian flag marks most-significant-bit-first bytes.
        AudioStreamBasicDescription asbd{};
        asbd.mSampleRate = rate;
        asbd.mFormatID = FourCC("DSD ");
        asbd.mFormatFlags = msbFirst ? kAudioFormatFlagIsBigEndian : 0;
        asbd.mBytesPerPacket = channels;
        asbd.mFramesPerPacket = 8;
        asbd.mChannelsPerFrame = channels;
        asbd.mBitsPerChannel = 1;
        return avfaudio::AVAudioFormat::initWithStreamDescription(&asbd);
    }

    std::shared_ptr<KMRInputSource> inputSource() const override { return nullptr; }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return format_; }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return format_; }
    bool decodingIsLossless() const override { return true; }
    std::optional<foundation::Dictionary> properties() const override { return std::nullopt; }
    bool isOpen() const override { return open_; }
    bool supportsSeeking() const override { return true; }
    bool open(foundation::NSErrorPtr *) override { return open_ = true; }
    bool close(foundation::NSErrorPtr *) override { return !(open_ = false); }
    // Only the compressed-buffer overload serves data; any other buffer type fails.
    bool decodeIntoBuffer(avfaudio::AVAudioBuffer &, foundation::NSErrorPtr *) override { return false; }
    std::string description() const override { return "<MemoryDSDDecoder>"; }
    avfaudio::AVAudioFramePosition packetPosition() const override { return position_; }
    // Bytes beyond the last whole packet are not counted.
    avfaudio::AVAudioFramePosition packetCount() const override { return int64_t(packets_.size() / Channels()); }
    bool decodeIntoBuffer(avfaudio::AVAudioCompressedBuffer &buffer, avfaudio::AVAudioPacketCount count,
                          foundation::NSErrorPtr *) override {
        // n is the smallest of the request, the buffer's capacity and the packets left, but never
        // below 0. With 10 packets, the position at 8 and a request of 5, n is 2. A position past
        // the end gives 0 and an empty buffer.
        const int64_t n =
            std::max<int64_t>(0, std::min<int64_t>({count, buffer.packetCapacity(), packetCount() - position_}));
        std::memcpy(buffer.data(), packets_.data() + position_ * Channels(), size_t(n) * Channels());
        buffer.setPacketCount(uint32_t(n));
        buffer.setByteLength(uint32_t(n) * Channels());
        // The position advances by what was served, so the next call continues where this one
        // stopped.
        position_ += n;
        return true;
    }
    bool seekToPacket(avfaudio::AVAudioFramePosition packet, foundation::NSErrorPtr *) override {
        // Any packet is accepted without a range check; decoding from a position past the end then
        // yields empty buffers.
        position_ = packet;
        return true;
    }

private:
    uint32_t Channels() const { return format_->channelCount(); }

    std::shared_ptr<avfaudio::AVAudioFormat> format_;
    Bytes packets_;
    bool open_ = false;
    int64_t position_ = 0;
};

} // namespace dsd_fixture
