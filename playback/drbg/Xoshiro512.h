/*
 * Defines the state step of a xoshiro engine over eight 64-bit words and pairs that one engine
 * with three output scramblers through Generator, giving the Plus, PlusPlus and StarStar
 * generators. The scramblers only read the state, so all three advance identically from the same
 * seed.
 */
#pragma once

#include "playback/drbg/Generator.h"
#include "playback/drbg/Scramblers.h"

#include <array>
#include <bit>
#include <cstdint>

namespace drbg {

namespace detail {

// The engine of the xoshiro512 generators; jumps of 2^256 and 2^384 steps.
struct Xoshiro512Engine {
    static constexpr std::size_t kWords = 8;
    // False because step maps an all-zero state to itself: every operation is a xor, shift or
    // rotation of zero words, so that state could never leave zero.
    static constexpr bool kZeroStateAllowed = false;
    static constexpr std::array<std::uint64_t, 8> kJump{0x33ed89b6e7a353f9, 0x760083d7955323be, 0x2837f2fbb5f22fae,
                                                        0x4b8c5674d309511c, 0xb11ac47a7ba28c25, 0xf1be7667092bcc1c,
                                                        0x53851efdb6df0aaf, 0x1ebbc8b23eaf25db};
    static constexpr std::array<std::uint64_t, 8> kLongJump{0x11467fef8f921d28, 0xa2a819f2e79c8ea8, 0xa8299fc284b3959a,
                                                            0xb4d347340ca63ee1, 0x1cb0940bedbff6ce, 0xd956c5c4fa1f8e17,
                                                            0x915e38fd4eda93bc, 0x5b3ccdfa5d7daca5};

    static constexpr void step(std::array<std::uint64_t, 8> &s) noexcept {
        // t is taken from s[1] before s[1] changes below. The order of the updates matters because
        // several read a word already updated: s[1] ^= s[2] uses s[2] after it took s[0].
        const std::uint64_t t = s[1] << 11;
        s[2] ^= s[0];
        s[5] ^= s[1];
        s[1] ^= s[2];
        s[7] ^= s[3];
        s[3] ^= s[4];
        s[4] ^= s[5];
        s[0] ^= s[6];
        s[6] ^= s[7];
        s[6] ^= t;
        // The rotation comes last, after the old s[7] has already been folded into s[6].
        s[7] = std::rotl(s[7], 21);
    }
};

} // namespace detail

using Xoshiro512Plus = Generator<detail::Xoshiro512Engine, Plus<0, 2>>;
using Xoshiro512PlusPlus = Generator<detail::Xoshiro512Engine, PlusPlus<0, 2, 17, 2>>;
using Xoshiro512StarStar = Generator<detail::Xoshiro512Engine, StarStar<1>>;

} // namespace drbg
