/*
 * Tests two single-producer, single-consumer rings. One is a byte ring that moves records made of
 * fixed-size values; the other is a frame ring that moves deinterleaved audio through
 * AudioBufferLists. A table of edge cases covers allocation limits and rounding, refused formats,
 * all-or-nothing records, records that wrap, silence on short reads, partial writes and discard.
 * Two threaded tests then stream data through small rings, with one writer and one reader, and
 * check order and checksums. Deinterleaved and Planar build the formats and buffer lists that the
 * frame ring needs.
 */
#include "engine/player/AudioRingBuffer.h"
#include "engine/player/RingBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using spsc::AudioRingBuffer;
using spsc::RingBuffer;

// Each buffer holds one channel, so bytes per packet equal bytes per frame, with one frame per
// packet. Passing 0 for bytesPerFrame or channels gives the degenerate formats that the ring must
// refuse.
AudioStreamBasicDescription Deinterleaved(UInt32 channels, UInt32 bytesPerFrame = 4) {
    return {44100,
            kAudioFormatLinearPCM,
            kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved,
            bytesPerFrame,
            1,
            bytesPerFrame,
            channels,
            bytesPerFrame * 8,
            0};
}

// Deinterleaved float channels with a buffer list over them.
struct Planar {
    // Each AudioBuffer points into its channel's vector and gives a byte size of frames *
    // sizeof(float). A copied Planar would still point at the original's samples.
    Planar(UInt32 channels, std::size_t frames)
        : samples(channels, std::vector<float>(frames)), memory(AudioBufferListByteSize(channels)) {
        list().mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c)
            list().mBuffers[c] = {1, UInt32(frames * sizeof(float)), samples[c].data()};
    }
    // memory is sized by AudioBufferListByteSize, so it can hold the variable-length list with one
    // AudioBuffer per channel.
    AudioBufferList &list() { return *reinterpret_cast<AudioBufferList *>(memory.data()); }
    std::vector<std::vector<float>> samples;
    std::vector<std::byte> memory;
};

// The name labels failures through SCOPED_TRACE, because all cases run inside one test.
struct RingCase {
    const char *name;
    std::function<void()> check;
};

TEST(RingBufferTest, EdgeCases) {
    const RingCase cases[] = {
        {"minimums 0 and 1 are refused, 2 and 2049 round up to powers of two",
         [] {
             RingBuffer bytes;
             AudioRingBuffer frames;
             for (std::size_t refused : {0, 1}) {
                 EXPECT_FALSE(bytes.allocate(refused));
                 EXPECT_FALSE(frames.allocate(Deinterleaved(2), refused));
             }
             ASSERT_TRUE(bytes.allocate(2));
             EXPECT_EQ(bytes.capacity(), 2U);
             ASSERT_TRUE(bytes.allocate(2049));
             // 2049 is just above 2048, so it rounds up to the next power of two, 4096.
             EXPECT_EQ(bytes.capacity(), 4096U);
             ASSERT_TRUE(frames.allocate(Deinterleaved(2), 2));
             EXPECT_EQ(frames.capacity(), 2U);
             ASSERT_TRUE(frames.allocate(Deinterleaved(2), 2049));
             EXPECT_EQ(frames.capacity(), 4096U);
             // Rounding this request up would pass 2^63 and overflow size_t, so it is refused, and
             // the failed call leaves the earlier 4096-byte capacity in place.
             EXPECT_FALSE(bytes.allocate((std::size_t(1) << 63) + 1));
             EXPECT_EQ(bytes.capacity(), 4096U);
         }},
        {"interleaved formats and formats without frame size or channels are refused",
         [] {
             AudioRingBuffer frames;
             auto interleaved = Deinterleaved(2);
             interleaved.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
             EXPECT_FALSE(frames.allocate(interleaved, 64));
             EXPECT_FALSE(frames.allocate(Deinterleaved(2, 0), 64));
             EXPECT_FALSE(frames.allocate(Deinterleaved(0), 64));
             // A block whose size would overflow.
             EXPECT_FALSE(frames.allocate(Deinterleaved(8), std::size_t(1) << 61));
             // None of the refused calls allocated anything, and reading an unallocated ring
             // yields no frames.
             EXPECT_EQ(frames.capacity(), 0U);
             Planar out(2, 16);
             EXPECT_EQ(frames.read(&out.list(), 16), 0U);
         }},
        {"a record that does not fit is not written; the reader sees only whole records",
         [] {
             RingBuffer ring;
             ASSERT_TRUE(ring.allocate(32));
             // The values are packed with no padding: 4 + 8 + 1 = 13 bytes, which leaves 32 - 13 =
             // 19 free.
             ASSERT_TRUE(ring.writeValues(std::uint32_t(1), std::uint64_t(2), std::uint8_t(3))); // 13 bytes
             ASSERT_EQ(ring.freeSpace(), 19U);
             EXPECT_FALSE(ring.writeValues(std::uint32_t(4), std::uint64_t(5), std::uint64_t(6))); // 20 bytes
             // The 20-byte record did not fit in 19 bytes, so none of it was written.
             EXPECT_EQ(ring.availableBytes(), 13U);
             std::uint32_t a = 0;
             std::uint64_t b = 0, c = 0;
             std::uint8_t d = 0;
             // A refused read consumes nothing, so the 13-byte record is still whole for the next
             // read.
             EXPECT_FALSE(ring.readValues(a, b, c)); // 20 bytes, 13 there
             EXPECT_EQ(ring.availableBytes(), 13U);
             ASSERT_TRUE(ring.readValues(a, b, d));
             EXPECT_EQ(std::make_tuple(a, b, d), std::make_tuple(1U, 2U, std::uint8_t(3)));
             EXPECT_EQ(ring.read(&a, 1), 0U);
         }},
        {"a record across the end of the storage reads back intact",
         [] {
             RingBuffer ring;
             ASSERT_TRUE(ring.allocate(32));
             std::array<std::byte, 27> filler{};
             ASSERT_TRUE(ring.write(filler.data(), filler.size()));
             // Writing and then reading 27 bytes moves both positions to 27, so the next 24-byte
             // record wraps past byte 32.
             ASSERT_EQ(ring.read(filler.data(), filler.size()), filler.size());
             // Starts 5 bytes before the end: the 8-byte field is split.
             ASSERT_TRUE(ring.writeValues(std::uint32_t(0xA1B2C3D4), std::uint64_t(0x0102030405060708), 3.25,
                                          std::uint32_t(77)));
             std::uint32_t a = 0, d = 0;
             std::uint64_t b = 0;
             double c = 0;
             ASSERT_TRUE(ring.readValues(a, b, c, d));
             EXPECT_EQ(a, 0xA1B2C3D4U);
             EXPECT_EQ(b, 0x0102030405060708U);
             EXPECT_EQ(c, 3.25);
             EXPECT_EQ(d, 77U);
         }},
        {"reading an empty ring silences the whole buffers",
         [] {
             AudioRingBuffer ring;
             ASSERT_TRUE(ring.allocate(Deinterleaved(2), 1024));
             Planar out(2, 1024);
             for (auto &channel : out.samples)
                 std::fill(channel.begin(), channel.end(), 1.0f);
             // Only 512 frames are asked for, yet the check expects all 1024 samples of each
             // buffer to be zeroed.
             EXPECT_EQ(ring.read(&out.list(), 512), 0U);
             for (const auto &channel : out.samples)
                 EXPECT_EQ(std::count(channel.begin(), channel.end(), 0.0f), 1024);
         }},
        {"a short read fills what it has and silences the rest",
         [] {
             AudioRingBuffer ring;
             ASSERT_TRUE(ring.allocate(Deinterleaved(2), 1024));
             Planar in(2, 100);
             for (auto &channel : in.samples)
                 std::iota(channel.begin(), channel.end(), 1.0f);
             ASSERT_EQ(ring.write(&in.list(), 100), 100U);
             Planar out(2, 512);
             for (auto &channel : out.samples)
                 std::fill(channel.begin(), channel.end(), -1.0f);
             // 100 frames are copied, and the other 412 of the 512 requested become silence.
             EXPECT_EQ(ring.read(&out.list(), 512), 100U);
             for (UInt32 c = 0; c < 2; ++c) {
                 EXPECT_TRUE(std::equal(in.samples[c].begin(), in.samples[c].end(), out.samples[c].begin()));
                 EXPECT_EQ(std::count(out.samples[c].begin() + 100, out.samples[c].end(), 0.0f), 412);
             }
         }},
        {"a write takes what fits",
         [] {
             AudioRingBuffer ring;
             ASSERT_TRUE(ring.allocate(Deinterleaved(2), 2048));
             Planar in(2, 3000);
             // 2048 is already a power of two, so only 2048 of the 3000 frames fit, which fills
             // the ring.
             EXPECT_EQ(ring.write(&in.list(), 3000), 2048U);
             EXPECT_EQ(ring.freeSpace(), 0U);
             EXPECT_EQ(ring.write(&in.list(), 1), 0U);
         }},
        {"discarding empties the ring",
         [] {
             AudioRingBuffer ring;
             ASSERT_TRUE(ring.allocate(Deinterleaved(2), 2048));
             Planar in(2, 700);
             ASSERT_EQ(ring.write(&in.list(), 700), 700U);
             ring.discard();
             EXPECT_EQ(ring.availableFrames(), 0U);
             EXPECT_EQ(ring.freeSpace(), ring.capacity());
             // Discard moves the read position up to the write position, 700; it does not reset it
             // to zero.
             EXPECT_EQ(ring.readPosition(), 700U);
         }},
    };
    for (const RingCase &ringCase : cases) {
        SCOPED_TRACE(ringCase.name);
        ringCase.check();
    }
}

// One thread writes records, the other reads them, each keeping a running checksum; the ring is
// small, so that records straddle its end and both sides often find it full or empty.
TEST(RingBufferTest, RecordsCrossBetweenTwoThreadsWhole) {
    RingBuffer ring;
    // 64 is not a multiple of the 13-byte record, so records keep starting at shifting offsets and
    // straddling the end.
    ASSERT_TRUE(ring.allocate(64));
    constexpr std::uint64_t kRecords = 200'000;
    std::uint64_t written = 0;
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < kRecords;) {
            const std::uint64_t value = i * 0x9E3779B97F4A7C15ull;
            // A full ring makes the write fail, and the loop retries the same i until it succeeds.
            if (ring.writeValues(std::uint32_t(i), value, std::uint8_t(i & 0xFF))) {
                // Only the producer touches written, and the main thread reads it after join.
                written += value ^ i;
                ++i;
            }
        }
    });
    std::uint64_t read = 0, expected = 0;
    bool inOrder = true;
    for (std::uint64_t i = 0; i < kRecords;) {
        std::uint32_t index = 0;
        std::uint64_t value = 0;
        std::uint8_t low = 0;
        // An empty ring means another try without advancing i.
        if (!ring.readValues(index, value, low))
            continue;
        // Each field is checked against i, so a torn or reordered record clears inOrder.
        inOrder = inOrder && index == std::uint32_t(i) && low == (i & 0xFF) && value == i * 0x9E3779B97F4A7C15ull;
        read += value ^ i;
        ++i;
    }
    producer.join();
    for (std::uint64_t i = 0; i < kRecords; ++i)
        expected += (i * 0x9E3779B97F4A7C15ull) ^ i;
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(read, written);
    EXPECT_EQ(read, expected);
}

TEST(RingBufferTest, FramesCrossBetweenTwoThreadsInOrder) {
    AudioRingBuffer ring;
    // 1000 rounds up to 1024 frames.
    ASSERT_TRUE(ring.allocate(Deinterleaved(2), 1000)); // 1024 frames
    constexpr std::size_t kFrames = 2'000'000;
    const auto sampleAt = [](UInt32 channel, std::size_t frame) {
        // Every value is an integer below 65536, which a float holds exactly, so the ==
        // comparisons are valid; multiplying by channel + 1 makes swapped channels show up.
        return static_cast<float>((frame * (channel + 1)) % 65536);
    };
    std::thread producer([&] {
        Planar in(2, 300);
        for (std::size_t at = 0; at < kFrames;) {
            // Chunk sizes cycle between 294 and 300 so that their boundaries drift relative to the
            // ring's end. Frames the ring did not take are regenerated from at on the next pass.
            const std::size_t n = std::min<std::size_t>(300 - at % 7, kFrames - at);
            for (UInt32 c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < n; ++i)
                    in.samples[c][i] = sampleAt(c, at + i);
            at += ring.write(&in.list(), n);
        }
    });
    Planar out(2, 512);
    double checksum = 0, expected = 0;
    std::size_t mismatches = 0;
    for (std::size_t at = 0; at < kFrames;) {
        // Read sizes cycle between 508 and 512, and only the got frames are checked; the silence
        // after them is ignored.
        const std::size_t n = std::min<std::size_t>(512 - at % 5, kFrames - at);
        const std::size_t got = ring.read(&out.list(), n);
        for (UInt32 c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < got; ++i) {
                mismatches += out.samples[c][i] != sampleAt(c, at + i);
                // Weighting by position mod 17 makes reordered frames change the sum. Every term
                // is an integer, and the total stays far below 2^53, so the double sums are exact
                // and can be compared with ==.
                checksum += out.samples[c][i] * double((at + i) % 17 + 1);
            }
        at += got;
    }
    producer.join();
    for (UInt32 c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < kFrames; ++i)
            expected += sampleAt(c, i) * double(i % 17 + 1);
    EXPECT_EQ(mismatches, 0U);
    EXPECT_EQ(checksum, expected);
}

} // namespace
