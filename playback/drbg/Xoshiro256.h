/*
 * Defines the 256-bit xoshiro generators. A single four-word engine with its jump polynomials is
 * combined with three scramblers, each reading different state words before the step.
 */
#pragma once

#include "playback/drbg/Generator.h"
#include "playback/drbg/Scramblers.h"

#include <array>
#include <bit>
#include <cstdint>

namespace drbg {

namespace detail {

// The engine of the xoshiro256 generators; jumps of 2^128 and 2^192 steps.
struct Xoshiro256Engine {
    static constexpr std::size_t kWords = 4;
    static constexpr bool kZeroStateAllowed = false;
    static constexpr std::array<std::uint64_t, 4> kJump{0x180ec6d33cfd0aba, 0xd5a61266f0c9392c, 0xa9582618e03fc9aa,
                                                        0x39abdc4529b1661c};
    static constexpr std::array<std::uint64_t, 4> kLongJump{0x76e15d3efefdcbbf, 0xc5004e441c522fb3, 0x77710069854ee241,
                                                            0x39109bb02acbe635};

    static constexpr void step(std::array<std::uint64_t, 4> &s) noexcept {
        // t is taken from s[1] before s[1] is changed three lines further down.
        const std::uint64_t t = s[1] << 17;
        // Each xor reads words already updated by the lines above it, so the order of these steps
        // cannot be rearranged.
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        // The rotation comes last and applies to s[3] after it has absorbed the old s[1].
        s[3] = std::rotl(s[3], 45);
    }
};

} // namespace detail

using Xoshiro256Plus = Generator<detail::Xoshiro256Engine, Plus<0, 3>>;
using Xoshiro256PlusPlus = Generator<detail::Xoshiro256Engine, PlusPlus<0, 3, 23, 0>>;
using Xoshiro256StarStar = Generator<detail::Xoshiro256Engine, StarStar<1>>;

} // namespace drbg
