/*
 * Gives the typed suites what they run against the module. Each function here works on a raw state
 * pointer. Case pairs a module generator type with its function, so a test can build the generator
 * from a State, step a copy of the same array through `next`, and compare outputs and states.
 * CaseNames labels each instantiation by its index in Cases.
 */
#pragma once

#include "playback/drbg/Xoroshiro128.h"
#include "playback/drbg/Xoshiro256.h"
#include "playback/drbg/Xoshiro512.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

// Straightforward transcriptions of the published generators, kept apart from the module's
// templates so that the tests compare two independent writings. Each function returns the next
// output and advances the state array in place.
namespace reference {

// Needs k in 1..63. A k of 0 would shift by 64, which is undefined. The callers use 7 to 49.
inline std::uint64_t rotl(const std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// The constant is added before mixing, so state 0 moves on and n calls leave the state at n times
// the constant, modulo 2^64.
inline std::uint64_t splitmix64(std::uint64_t *x) {
    std::uint64_t z = (*x += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

// The output is taken from the words as they were before the update.
inline std::uint64_t xoroshiro128plus(std::uint64_t *s) {
    const std::uint64_t s0 = s[0];
    std::uint64_t s1 = s[1];
    const std::uint64_t result = s0 + s1;
    s1 ^= s0;
    s[0] = rotl(s0, 24) ^ s1 ^ (s1 << 16);
    s[1] = rotl(s1, 37);
    return result;
}

inline std::uint64_t xoroshiro128plusplus(std::uint64_t *s) {
    const std::uint64_t s0 = s[0];
    std::uint64_t s1 = s[1];
    const std::uint64_t result = rotl(s0 + s1, 17) + s0;
    s1 ^= s0;
    s[0] = rotl(s0, 49) ^ s1 ^ (s1 << 21);
    s[1] = rotl(s1, 28);
    return result;
}

// Only s0 feeds the output. s1 takes part in the step alone.
inline std::uint64_t xoroshiro128starstar(std::uint64_t *s) {
    const std::uint64_t s0 = s[0];
    std::uint64_t s1 = s[1];
    const std::uint64_t result = rotl(s0 * 5, 7) * 9;
    s1 ^= s0;
    s[0] = rotl(s0, 24) ^ s1 ^ (s1 << 16);
    s[1] = rotl(s1, 37);
    return result;
}

// `t` is taken from s1 before s1 changes. Each later line reads words already updated by the ones
// above, so the order of the lines is part of the step.
inline void xoshiro256step(std::uint64_t *s) {
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
}

// Every xoshiro256 variant takes its output from the state before the step, and all share the same
// step.
inline std::uint64_t xoshiro256plus(std::uint64_t *s) {
    const std::uint64_t result = s[0] + s[3];
    xoshiro256step(s);
    return result;
}

inline std::uint64_t xoshiro256plusplus(std::uint64_t *s) {
    const std::uint64_t result = rotl(s[0] + s[3], 23) + s[0];
    xoshiro256step(s);
    return result;
}

inline std::uint64_t xoshiro256starstar(std::uint64_t *s) {
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    xoshiro256step(s);
    return result;
}

// Also an in-place sequence in which order matters: `t` is read from s1 first, and s6 takes both
// s7 and t.
inline void xoshiro512step(std::uint64_t *s) {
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
    s[7] = rotl(s[7], 21);
}

// The 512-bit generators read s0 and s2 for + and ++, where the 256-bit ones read s0 and s3.
inline std::uint64_t xoshiro512plus(std::uint64_t *s) {
    const std::uint64_t result = s[0] + s[2];
    xoshiro512step(s);
    return result;
}

inline std::uint64_t xoshiro512plusplus(std::uint64_t *s) {
    const std::uint64_t result = rotl(s[0] + s[2], 17) + s[2];
    xoshiro512step(s);
    return result;
}

inline std::uint64_t xoshiro512starstar(std::uint64_t *s) {
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    xoshiro512step(s);
    return result;
}

// Lemire's bounded draw as his paper writes it, over xoshiro256++; counts the rejected outputs.
inline std::uint64_t boundedXoshiro256plusplus(std::uint64_t *s, std::uint64_t bound, int *rejections) {
    // The high word of the 128-bit product x·bound is the result in [0, bound), and the low word
    // decides rejection. The threshold t = 2^64 mod bound is below bound, so it is only computed
    // when l < bound. For bound 3, t = 1, and only l = 0 is redrawn.
    std::uint64_t x = xoshiro256plusplus(s);
    unsigned __int128 m = static_cast<unsigned __int128>(x) * bound;
    std::uint64_t l = static_cast<std::uint64_t>(m);
    if (l < bound) {
        // Negating in 64-bit unsigned gives 2^64 − bound, whose remainder modulo bound is 2^64 mod
        // bound, without needing 128-bit division.
        const std::uint64_t t = -bound % bound;
        while (l < t) {
            ++*rejections;
            x = xoshiro256plusplus(s);
            m = static_cast<unsigned __int128>(x) * bound;
            l = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::uint64_t>(m >> 64);
}

// Each xoroshiro and xoshiro generator of the module with its reference, for typed tests.
template <class G, std::uint64_t (*Reference)(std::uint64_t *)>
struct Case {
    using Generator = G;
    // A compile-time function pointer, so the typed tests call the reference as TypeParam::next.
    static constexpr auto next = Reference;
};

using Cases = ::testing::Types<
    Case<drbg::Xoroshiro128Plus, xoroshiro128plus>, Case<drbg::Xoroshiro128PlusPlus, xoroshiro128plusplus>,
    Case<drbg::Xoroshiro128StarStar, xoroshiro128starstar>, Case<drbg::Xoshiro256Plus, xoshiro256plus>,
    Case<drbg::Xoshiro256PlusPlus, xoshiro256plusplus>, Case<drbg::Xoshiro256StarStar, xoshiro256starstar>,
    Case<drbg::Xoshiro512Plus, xoshiro512plus>, Case<drbg::Xoshiro512PlusPlus, xoshiro512plusplus>,
    Case<drbg::Xoshiro512StarStar, xoshiro512starstar>>;

// Test names by generator, in the order of Cases.
struct CaseNames {
    template <class>
    static std::string GetName(int i) {
        static const std::array<const char *, 9> names{
            "Xoroshiro128Plus", "Xoroshiro128PlusPlus", "Xoroshiro128StarStar",
            "Xoshiro256Plus",   "Xoshiro256PlusPlus",   "Xoshiro256StarStar",
            "Xoshiro512Plus",   "Xoshiro512PlusPlus",   "Xoshiro512StarStar"};
        // The index follows the order of Cases, and at() throws for an index past the nine names.
        return names.at(static_cast<std::size_t>(i));
    }
};

} // namespace reference
