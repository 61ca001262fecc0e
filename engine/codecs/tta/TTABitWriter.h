#pragma once

#include "engine/codecs/tta/TTAChannel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tta {

// Builds a frame's bit stream, least significant bit of each byte first, in a buffer that is
// kept from frame to frame.
class TTABitWriter {
public:
    void reset() noexcept {
        size_ = 0;
        cache_ = 0;
        bits_ = 0;
    }

    // Codes one residual with the channel's Rice parameters and adapts them.
    void writeResidual(TTARice &rice, std::int32_t residual) {
        std::uint32_t value = foldResidual(residual);
        std::uint32_t k = rice.k0;
        TTARice::adapt(rice.sum0, rice.k0, value);
        std::uint64_t unary = 0;
        if (value >= (1u << k)) {
            value -= 1u << k;
            k = rice.k1;
            TTARice::adapt(rice.sum1, rice.k1, value);
            unary = 1 + std::uint64_t(value >> k);
        }
        reserve(std::size_t(unary / 8) + 16);
        for (; unary >= 32; unary -= 32)
            put(0xFFFFFFFFu, 32);
        // The run's remaining ones and its terminating zero.
        put((1u << unary) - 1, int(unary) + 1);
        if (k != 0)
            put(value & ((1u << k) - 1), int(k));
    }

    // Pads the stream to a whole byte; answers its bytes and leaves room for four more after them.
    std::uint8_t *finish(std::size_t &size) {
        reserve(8);
        for (; bits_ > 0; bits_ -= std::min(bits_, 8)) {
            bytes_[size_++] = std::uint8_t(cache_);
            cache_ >>= 8;
        }
        cache_ = 0;
        size = size_;
        return bytes_.data();
    }

private:
    void reserve(std::size_t more) {
        if (bytes_.size() - size_ < more)
            bytes_.resize(std::max(bytes_.size() * 2, size_ + more));
    }

    // `value` holds no bits above the lowest n (n ≤ 32).
    void put(std::uint32_t value, int n) noexcept {
        cache_ |= std::uint64_t(value) << bits_;
        bits_ += n;
        if (bits_ >= 32) {
            for (int i = 0; i < 4; ++i)
                bytes_[size_ + i] = std::uint8_t(cache_ >> (8 * i));
            size_ += 4;
            cache_ >>= 32;
            bits_ -= 32;
        }
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;
    std::uint64_t cache_ = 0;
    int bits_ = 0;
};

} // namespace tta
