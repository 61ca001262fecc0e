#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The output functions of the xoroshiro and xoshiro generators, each reading the state before the
// step; the indices and rotation are the published parameters of each generator.
namespace drbg {

// s[I] + s[J]
template <std::size_t I, std::size_t J>
struct Plus {
    static constexpr std::uint64_t output(const auto &s) noexcept { return s[I] + s[J]; }
};

// rotl(s[I] + s[J], R) + s[K]
template <std::size_t I, std::size_t J, int R, std::size_t K>
struct PlusPlus {
    static constexpr std::uint64_t output(const auto &s) noexcept { return std::rotl(s[I] + s[J], R) + s[K]; }
};

// rotl(s[I] × 5, 7) × 9
template <std::size_t I>
struct StarStar {
    static constexpr std::uint64_t output(const auto &s) noexcept { return std::rotl(s[I] * 5, 7) * 9; }
};

} // namespace drbg
