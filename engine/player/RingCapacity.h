#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace spsc {

// The capacity of a ring asked for at least minimum units: the smallest power of two not below it
// (2048 stays 2048, 3000 becomes 4096); nothing below 2 or above 2^63.
inline std::optional<std::size_t> RingCapacity(std::size_t minimum) noexcept {
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    if (minimum < 2 || minimum > (std::size_t(1) << 63))
        return std::nullopt;
    return std::bit_ceil(minimum);
}

} // namespace spsc
