#pragma once

// A writer of SV7 Musepack streams, whose frames are made bit by bit: no tool at hand writes the
// stream version any more.

#include <cstdint>
#include <optional>
#include <vector>

namespace sv7_fixture {

// Bits written high bit first.
class BitWriter {
public:
    // The low `count` bits of the value, up to 32.
    void put(std::uint32_t value, unsigned count) {
        for (; count > 0; --count)
            bits_.push_back((value >> (count - 1)) & 1);
    }

    // The bits in 32-bit little-endian words, the last filled up with zeros: the order in which
    // an SV7 stream is read.
    std::vector<std::uint8_t> words() const {
        std::vector<std::uint8_t> bytes;
        for (std::size_t word = 0; word * 32 < bits_.size(); ++word) {
            std::uint32_t value = 0;
            for (std::size_t i = word * 32; i < word * 32 + 32; ++i)
                value = value << 1 | (i < bits_.size() && bits_[i]);
            for (unsigned shift = 0; shift < 32; shift += 8)
                bytes.push_back(std::uint8_t(value >> shift));
        }
        return bytes;
    }

private:
    std::vector<bool> bits_;
};

// The samples of an SV7 Musepack frame; the synthesis delay cuts them from the last frame of a stream
// that is not true gapless.
inline constexpr std::int64_t kSV7FrameSamples = 1152;
inline constexpr std::int64_t kSynthesisDelay = 481;

// A 44.1 kHz SV7 stream of `frames` frames, whose header states `statedFrames` of them (their own
// count unless given). In each frame the left channel's first band holds 36 samples of 7 bits and
// two scale factors of its own, and the rest is silent: 295 bits after the frame's length field.
inline std::vector<std::uint8_t> SV7Stream(std::uint32_t frames, std::optional<std::uint32_t> statedFrames = {}) {
    BitWriter bits;
    bits.put(statedFrames.value_or(frames), 32);
    // No intensity stereo nor mid-side, bands 0 and 1, the profile "Standard", 44.1 kHz, no
    // maximum level; no ReplayGain values; not true gapless; the encoder version.
    bits.put(0, 2);
    bits.put(1, 6);
    bits.put(10, 4);
    bits.put(0, 2 + 2 + 16);
    bits.put(0, 32);
    bits.put(0, 32);
    bits.put(0, 32);
    bits.put(0, 8);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        bits.put(295, 20);
        // Band 0's resolutions, left (7-bit samples) and right (silent); band 1's, the left by the
        // resolution code's escape and 4 bits, the right by the code of no change (1 bit).
        bits.put(8, 4);
        bits.put(0, 4);
        bits.put(0b010111010, 9);
        bits.put(0, 4);
        bits.put(1, 1);
        // Band 0's left scale factors: the code of two given, the third as the second (1 bit), then
        // each by the escape of the difference code and 6 bits.
        bits.put(1, 1);
        for (std::uint32_t i = 0; i < 2; ++i) {
            bits.put(0b1100, 4);
            bits.put(20 + frame % 8 + i, 6);
        }
        for (std::uint32_t i = 0; i < 36; ++i)
            bits.put((i * 37 + frame * 11) % 127, 7);
    }
    // The samples of the last frame, 0 for all of them.
    bits.put(0, 11);
    std::vector<std::uint8_t> stream{'M', 'P', '+', 7};
    const std::vector<std::uint8_t> words = bits.words();
    stream.insert(stream.end(), words.begin(), words.end());
    return stream;
}

} // namespace sv7_fixture
