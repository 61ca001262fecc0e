/*
 * Computes XXH64 of a byte span with the caller's seed.
 */
#include "library/LXDataHash.h"

#include <xxhash.h>

std::uint64_t xxHash64(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
    return XXH64(bytes.data(), bytes.size(), seed);
}
