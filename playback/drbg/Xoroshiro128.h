/*
 * Defines the 128-bit xoroshiro generators as instantiations of Generator. A single two-word state
 * step is parametrized by two rotations and a shift. Two engines fix those amounts and add their
 * own jump polynomials. Three aliases each pair an engine with a scrambler: plus and star-star
 * share one engine, while plus-plus uses the other.
 */
#pragma once

#include "playback/drbg/Generator.h"
#include "playback/drbg/Scramblers.h"

#include <array>
#include <bit>
#include <cstdint>

namespace drbg {

namespace detail {

// A rotates the old first word, B shifts the mixed word t, and C rotates t to form the new second
// word.
template <int A, int B, int C>
struct Xoroshiro128Step {
    static constexpr std::size_t kWords = 2;
    // The all-zero state maps to itself (t is 0, so both words stay 0), so seeding refuses it.
    static constexpr bool kZeroStateAllowed = false;

    static constexpr void step(std::array<std::uint64_t, 2> &s) noexcept {
        // t combines both old words before s[0] is overwritten, so this line must come first.
        const std::uint64_t t = s[1] ^ s[0];
        s[0] = std::rotl(s[0], A) ^ t ^ (t << B);
        s[1] = std::rotl(t, C);
    }
};

// The engine of xoroshiro128+ and xoroshiro128**; jumps of 2^64 and 2^96 steps.
struct Xoroshiro128Engine : Xoroshiro128Step<24, 16, 37> {
    static constexpr std::array<std::uint64_t, 2> kJump{0xdf900294d8f554a5, 0x170865df4b3201fc};
    static constexpr std::array<std::uint64_t, 2> kLongJump{0xd2a98b26625eee7b, 0xdddf9b1090aa7ac1};
};

// The engine of xoroshiro128++; jumps of 2^64 and 2^96 steps.
struct Xoroshiro128PlusPlusEngine : Xoroshiro128Step<49, 21, 28> {
    static constexpr std::array<std::uint64_t, 2> kJump{0x2bd7a6a6e99c2ddc, 0x0992ccaf6a6fca05};
    static constexpr std::array<std::uint64_t, 2> kLongJump{0x360fd5f2cf8d5d99, 0x9c6e6877736c46e3};
};

} // namespace detail

using Xoroshiro128Plus = Generator<detail::Xoroshiro128Engine, Plus<0, 1>>;
using Xoroshiro128PlusPlus = Generator<detail::Xoroshiro128PlusPlusEngine, PlusPlus<0, 1, 17, 0>>;
using Xoroshiro128StarStar = Generator<detail::Xoroshiro128Engine, StarStar<0>>;

} // namespace drbg
