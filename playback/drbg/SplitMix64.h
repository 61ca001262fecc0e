#pragma once

#include "playback/drbg/Generator.h"

#include <array>
#include <cstdint>

namespace drbg {

namespace detail {

constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15;

// A Weyl sequence: every state, zero included, has a successor of its own.
struct SplitMix64Engine {
    static constexpr std::size_t kWords = 1;
    static constexpr bool kZeroStateAllowed = true;

    static constexpr void step(std::array<std::uint64_t, 1> &s) noexcept { s[0] += kGoldenGamma; }
};

// Mixes the state after the step, which is the state before it plus the gamma.
struct SplitMix64Mix {
    static constexpr std::uint64_t output(const std::array<std::uint64_t, 1> &s) noexcept {
        std::uint64_t z = s[0] + kGoldenGamma;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
};

} // namespace detail

using SplitMix64 = Generator<detail::SplitMix64Engine, detail::SplitMix64Mix>;

} // namespace drbg
