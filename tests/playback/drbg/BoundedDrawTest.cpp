/*
 * Checks the module's bounded draw and shuffle against a plain Lemire rejection draw and a forward
 * Fisher–Yates shuffle, both written over the reference xoshiro256++. Each run starts the module
 * generator and a reference state array from the same seed. Both the returned values and the final
 * states must match, so drawing one raw output more or fewer than the reference shows up even when
 * the values agree.
 */
#include "playback/drbg/Shuffle.h"
#include "playback/drbg/Xoshiro256.h"
#include "tests/playback/drbg/ReferenceGenerators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Shared by every run. It is non-zero, so the generators accept it as a state.
constexpr std::array<std::uint64_t, 4> kSeed{0x9e3779b97f4a7c15, 0xbf58476d1ce4e5b9, 0x94d049bb133111eb, 42};

TEST(BoundedDrawTest, MatchesLemiresMethodAcrossBounds) {
    // Small bounds, powers of two, and bounds just above 2^63 where about half the outputs are
    // rejected, so the redraw path is exercised and must consume exactly the same outputs.
    const std::uint64_t bounds[] = {1,
                                    2,
                                    3,
                                    7,
                                    1000,
                                    std::uint64_t{1} << 32,
                                    std::uint64_t{1} << 63,
                                    (std::uint64_t{1} << 63) + 1,
                                    std::uint64_t{3} << 62,
                                    ~std::uint64_t{0}};
    // A fresh generator for each bound keeps each bound's draws independent of the bounds before
    // it.
    for (const std::uint64_t bound : bounds) {
        drbg::Xoshiro256PlusPlus generator(kSeed);
        auto expected = kSeed;
        int rejections = 0;
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t value = generator.next(bound);
            // The reference advances `expected` in place and counts redraws over all 2000 draws of
            // this bound.
            ASSERT_EQ(value, reference::boundedXoshiro256plusplus(expected.data(), bound, &rejections))
                << "bound " << bound << ", draw " << i;
            ASSERT_LT(value, bound);
        }
        // Equal states prove that the module consumed exactly as many raw outputs as the
        // reference, redraws included.
        EXPECT_EQ(generator.state(), expected) << "bound " << bound;
        // For bound 2^63+1 the threshold is t = (2^64 − bound) mod bound = 2^63 − 1. About half of
        // the low words fall below it, so roughly one redraw per draw is expected, and 500 is a
        // loose floor.
        if (bound == (std::uint64_t{1} << 63) + 1) {
            EXPECT_GT(rejections, 500);
        }
    }
}

TEST(BoundedDrawTest, ZeroBoundIsRefused) {
    drbg::Xoshiro256PlusPlus generator(kSeed);
    // No value lies below a bound of 0, so the call must throw rather than return.
    EXPECT_THROW(generator.next(0), std::invalid_argument);
}

// The forward Fisher–Yates shuffle written out over the reference generator.
std::vector<long> referenceShuffle(std::size_t n, std::array<std::uint64_t, 4> &state) {
    std::vector<long> values(n);
    std::iota(values.begin(), values.end(), 0L);
    int rejections = 0;
    // Written as `i + 1 < n` so that n = 0 does not wrap around. The last slot draws nothing, so
    // the module must skip it too or the states would differ.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Here j lies in [i, n−1]. For n = 3, i = 0 draws with bound 3 and i = 1 with bound 2, so
        // two accepted outputs plus any redraws are used.
        const std::size_t j = i + reference::boundedXoshiro256plusplus(state.data(), n - i, &rejections);
        std::swap(values[i], values[j]);
    }
    return values;
}

TEST(ShuffleTest, MatchesTheForwardFisherYatesShuffle) {
    // With 0 or 1 elements no output is drawn, so the state must stay at kSeed.
    for (const std::size_t n : {0, 1, 2, 3, 10, 1000}) {
        std::vector<long> values(n);
        std::iota(values.begin(), values.end(), 0L);
        drbg::Xoshiro256PlusPlus generator(kSeed);
        drbg::shuffle(values, generator);

        auto expectedState = kSeed;
        EXPECT_EQ(values, referenceShuffle(n, expectedState)) << n << " elements";
        EXPECT_EQ(generator.state(), expectedState) << n << " elements";

        // Sorting back to 0..n−1 shows that the result is a permutation, with nothing lost or
        // duplicated.
        std::sort(values.begin(), values.end());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(values[i], static_cast<long>(i));
    }
}

} // namespace
