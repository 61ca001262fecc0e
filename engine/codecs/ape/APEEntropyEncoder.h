#pragma once

#include <cstdint>
#include <vector>

namespace APE {

// The entropy coder of file version 3.99: a range coder (32-bit code values, bytes out most
// significant first, carries resolved at output) carrying each residual as an overflow symbol of a
// fixed model and a remainder below a pivot that adapts to the recent magnitudes of its channel.
class EntropyEncoder {
public:
    // Appends to `out`; the range coder's first byte (one the reader skips) goes out with the first
    // renormalisation, as the format has it.
    explicit EntropyEncoder(std::vector<std::uint8_t> &out) : out_(out) {}

    // The adaptive state of one channel's residuals.
    struct Channel {
        std::uint32_t k = 10;
        std::uint32_t ksum = (1u << 10) * 16;
    };

    void encode(std::int32_t value, Channel &channel);
    // Flushes the code value.
    void finish();

private:
    static constexpr std::uint32_t kTop = 1u << 31;
    static constexpr std::uint32_t kBottom = kTop >> 8;
    static constexpr unsigned kShiftBits = 23;

    void normalize();
    void encodeShift(std::uint32_t frequency, std::uint32_t cumulative, unsigned shift) {
        normalize();
        const std::uint32_t r = range_ >> shift;
        low_ += r * cumulative;
        range_ = r * frequency;
    }
    void encodeFrequency(std::uint32_t frequency, std::uint32_t cumulative, std::uint32_t total) {
        normalize();
        const std::uint32_t r = range_ / total;
        low_ += r * cumulative;
        range_ = r * frequency;
    }
    void put(unsigned byte) { out_.push_back(static_cast<std::uint8_t>(byte)); }

    std::vector<std::uint8_t> &out_;
    std::uint32_t low_ = 0;
    std::uint32_t range_ = kTop;
    std::uint8_t buffer_ = 0;
    // Bytes held back until a carry into them is settled: 0xFF without carry, 0x00 with.
    std::uint32_t pending_ = 0;
};

} // namespace APE
