#pragma once

#include "engine/codecs/tta/TTAChannel.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tta {

// Reads a frame's bit stream, least significant bit of each byte first, from a buffer that holds
// at least kPadding readable zero bytes past the frame's data. The reader may run past the data
// on a damaged frame: it then reads zeros, which end any unary run, and a frame is only accepted
// when consumedBytes() comes out exactly at the end of its data.
class TTABitReader {
public:
    // Past the data: the checksum (4 bytes), then zeros that bound how far a damaged frame reads.
    static constexpr std::size_t kPadding = 4 + 64;

    TTABitReader(const std::uint8_t *begin, const std::uint8_t *end) noexcept
        : begin_(begin), end_(end), next_(begin) {}

    // One residual, with the channel's Rice parameters adapted. Throws nothing: a damaged frame
    // shows as overrun() (checked by the caller after each value) or at the frame's end.
    std::int32_t readResidual(TTARice &rice) noexcept {
        refill();
        std::uint32_t unary;
        const int ones = std::countr_one(cache_);
        if (ones < bits_) [[likely]] {
            unary = std::uint32_t(ones);
            consume(ones + 1);
        } else {
            unary = readLongUnary();
        }

        std::uint32_t k = rice.k0;
        const bool escaped = unary != 0;
        if (escaped) {
            k = rice.k1;
            --unary;
        }
        refill();
        std::uint32_t value = (unary << k) + std::uint32_t(cache_ & ((std::uint64_t(1) << k) - 1));
        consume(int(k));

        if (escaped) {
            TTARice::adapt(rice.sum1, rice.k1, value);
            value += 1u << rice.k0;
        }
        TTARice::adapt(rice.sum0, rice.k0, value);
        return unfoldResidual(value);
    }

    // True once the reader has fetched bytes far enough past the data that the frame cannot be
    // valid; keeps every read inside the padding.
    bool overrun() const noexcept { return next_ > end_ + 8; }

    // Whole bytes consumed, counting a partly consumed last byte.
    std::size_t consumedBytes() const noexcept {
        return (std::size_t(next_ - begin_) * 8 - std::size_t(bits_) + 7) / 8;
    }

private:
    // Tops the cache up to at least 56 valid bits with one unaligned load.
    void refill() noexcept {
        std::uint64_t word;
        std::memcpy(&word, next_, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        cache_ |= word << bits_;
        next_ += (63 - bits_) >> 3;
        bits_ |= 56;
    }

    void consume(int n) noexcept {
        cache_ >>= n;
        bits_ -= n;
    }

    // A run of ones longer than the cache: silence followed by a loud sample codes that way.
    std::uint32_t readLongUnary() noexcept {
        std::uint32_t unary = 0;
        for (;;) {
            const int ones = std::countr_one(cache_);
            if (ones < bits_) {
                consume(ones + 1);
                return unary + std::uint32_t(ones);
            }
            unary += std::uint32_t(bits_);
            cache_ = 0;
            bits_ = 0;
            refill();
        }
    }

    const std::uint8_t *begin_;
    const std::uint8_t *end_;
    const std::uint8_t *next_;
    std::uint64_t cache_ = 0;
    int bits_ = 0;
};

} // namespace tta
