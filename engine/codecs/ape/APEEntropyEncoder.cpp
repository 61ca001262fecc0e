#include "engine/codecs/ape/APEEntropyEncoder.h"

#include <algorithm>

namespace APE {

namespace {

// The fixed model of the overflow symbols 0 to 20 (cumulative counts and widths of 65536); the
// symbols 21 to 63 take one count each from 65493 on, 63 escaping to a 32-bit overflow.
constexpr std::uint16_t kCounts[21] = {
    0,     19578, 36160, 48417, 56323, 60899, 63265, 64435, 64971, 65232, 65351,
    65416, 65447, 65466, 65476, 65482, 65485, 65488, 65490, 65491, 65492,
};
constexpr std::uint16_t kCountWidths[21] = {
    19578, 16582, 12257, 7906, 4576, 2366, 1170, 536, 261, 119, 65, 31, 19, 10, 6, 3, 3, 2, 1, 1, 1,
};
constexpr std::uint32_t kEscape = 63;

} // namespace

void EntropyEncoder::normalize() {
    while (range_ <= kBottom) {
        if (low_ < (0xFFu << kShiftBits)) {
            put(buffer_);
            for (; pending_ != 0; --pending_)
                put(0xFF);
            buffer_ = static_cast<std::uint8_t>(low_ >> kShiftBits);
        } else if (low_ & kTop) {
            put(buffer_ + 1u);
            for (; pending_ != 0; --pending_)
                put(0x00);
            buffer_ = static_cast<std::uint8_t>(low_ >> kShiftBits);
        } else {
            ++pending_;
        }
        range_ <<= 8;
        low_ = (low_ << 8) & (kTop - 1);
    }
}

void EntropyEncoder::encode(std::int32_t value, Channel &channel) {
    // Positive values to odd numbers, the others to even ones: 1, -1, 2, -2 become 1, 2, 3, 4.
    const auto v = static_cast<std::uint32_t>(value);
    const std::uint32_t x = value > 0 ? (v << 1) - 1 : (0u - v) << 1;

    const std::uint32_t pivot = std::max<std::uint32_t>(channel.ksum >> 5, 1);
    const std::uint32_t overflow = x / pivot;
    const std::uint32_t base = x % pivot;

    if (overflow >= kEscape) {
        encodeShift(1, 65535, 16);
        encodeShift(1, overflow >> 16, 16);
        encodeShift(1, overflow & 0xFFFF, 16);
    } else if (overflow < 21) {
        encodeShift(kCountWidths[overflow], kCounts[overflow], 16);
    } else {
        encodeShift(1, overflow + 65472, 16);
    }

    if (pivot < 0x10000) {
        encodeFrequency(1, base, pivot);
    } else {
        unsigned bits = 0;
        std::uint32_t high = pivot;
        while (high & ~0xFFFFu) {
            high >>= 1;
            ++bits;
        }
        encodeFrequency(1, base >> bits, high + 1);
        encodeFrequency(1, base & ((1u << bits) - 1), 1u << bits);
    }

    const std::uint32_t limit = channel.k != 0 ? 1u << (channel.k + 4) : 0;
    channel.ksum += (x + 1) / 2 - ((channel.ksum + 16) >> 5);
    if (channel.ksum < limit)
        --channel.k;
    else if (channel.ksum >= (1u << (channel.k + 5)) && channel.k < 24)
        ++channel.k;
}

void EntropyEncoder::finish() {
    normalize();
    // Any value in [low, low + range) decodes the same: this one is the next multiple of 2^23,
    // which may carry into the settled bytes. The decoder reads three bytes more than the encoder
    // settled, so three zero bytes complete it.
    const std::uint32_t last = (low_ >> kShiftBits) + 1;
    if (last > 0xFF) {
        put(buffer_ + 1u);
        for (; pending_ != 0; --pending_)
            put(0x00);
    } else {
        put(buffer_);
        for (; pending_ != 0; --pending_)
            put(0xFF);
    }
    put(last & 0xFF);
    put(0);
    put(0);
    put(0);
}

} // namespace APE
