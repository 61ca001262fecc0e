#pragma once

#include "platform/foundation/Data.h"

#include <cstdint>
#include <span>

// XXH64 of exactly the given bytes (a slice hashes like a buffer holding only the slice). The library
// stores the result in image.hash as the signed 64-bit integer with the same bits.
std::uint64_t xxHash64(std::span<const std::uint8_t> bytes, std::uint64_t seed);

inline std::uint64_t xxHash64(const foundation::Data &data, std::uint64_t seed) {
    return xxHash64(std::span<const std::uint8_t>(data.bytes(), data.size()), seed);
}
