/*
 * Pins each module generator to its reference. SplitMix64 is checked against fixed outputs from
 * state 0 and against the reference from other states. Hand-worked first outputs from small seeds
 * pin which words each output function reads. A typed suite runs every xoroshiro and xoshiro type
 * in Cases for 2000 outputs from three seeds, comparing outputs and final state.
 */
#include "playback/drbg/SplitMix64.h"
#include "playback/drbg/Xoroshiro128.h"
#include "playback/drbg/Xoshiro256.h"
#include "playback/drbg/Xoshiro512.h"
#include "tests/playback/drbg/ReferenceGenerators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

TEST(SplitMix64Test, StateZeroGivesThePublishedOutputs) {
    // Three calls add the increment three times, so the state must be 3 times it, which wraps
    // modulo 2^64.
    drbg::SplitMix64 generator({0});
    EXPECT_EQ(generator.next(), 0xe220a8397b1dcdafu);
    EXPECT_EQ(generator.next(), 0x6e789e6aa1b965f4u);
    EXPECT_EQ(generator.next(), 0x06c45d188009454fu);
    EXPECT_EQ(generator.state()[0], 3 * 0x9e3779b97f4a7c15u);
}

TEST(SplitMix64Test, MatchesTheReferenceFromAnyState) {
    // The all-ones start makes the first addition wrap around.
    for (std::uint64_t start : {std::uint64_t{1}, std::uint64_t{0x0123456789abcdef}, kAllOnes}) {
        std::uint64_t expected = start;
        drbg::SplitMix64 generator({start});
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(generator.next(), reference::splitmix64(&expected)) << "state " << start << ", output " << i;
        EXPECT_EQ(generator.state()[0], expected);
    }
}

// Outputs that follow from the output functions alone, worked out by hand for seeds 1, 2, 3, ...:
// they pin which words each generator adds, multiplies and rotates.
TEST(OutputFunctionTest, FirstOutputsOfSmallSeeds) {
    const drbg::Xoroshiro128Plus::State two{1, 2};
    const drbg::Xoshiro256Plus::State four{1, 2, 3, 4};
    const drbg::Xoshiro512Plus::State eight{1, 2, 3, 4, 5, 6, 7, 8};
    // No bit is rotated past bit 63 at these sizes, so each rotl is a plain multiplication by a
    // power of two, as in 3·2^17 + 1 = 393217 and 4·2^17 + 3 = 524291.
    EXPECT_EQ(drbg::Xoroshiro128Plus(two).next(), 3u);           // 1 + 2
    EXPECT_EQ(drbg::Xoroshiro128PlusPlus(two).next(), 393217u);  // rotl(1 + 2, 17) + 1
    EXPECT_EQ(drbg::Xoroshiro128StarStar(two).next(), 5760u);    // rotl(1 × 5, 7) × 9
    EXPECT_EQ(drbg::Xoshiro256Plus(four).next(), 5u);            // 1 + 4
    EXPECT_EQ(drbg::Xoshiro256PlusPlus(four).next(), 41943041u); // rotl(1 + 4, 23) + 1
    EXPECT_EQ(drbg::Xoshiro256StarStar(four).next(), 11520u);    // rotl(2 × 5, 7) × 9
    EXPECT_EQ(drbg::Xoshiro512Plus(eight).next(), 4u);           // 1 + 3
    EXPECT_EQ(drbg::Xoshiro512PlusPlus(eight).next(), 524291u);  // rotl(1 + 3, 17) + 3
    EXPECT_EQ(drbg::Xoshiro512StarStar(eight).next(), 11520u);   // rotl(2 × 5, 7) × 9
}

template <class C>
class ReferenceOutputsTest : public ::testing::Test {};

// Instantiated once per Case, named by CaseNames.
TYPED_TEST_SUITE(ReferenceOutputsTest, reference::Cases, reference::CaseNames);

// Seeds as the authors advise (SplitMix64 outputs), a sparse one and one of all ones.
template <class State>
std::vector<State> seeds() {
    // Drawn from x = 42 through the reference splitmix64, so the words have no simple pattern.
    State splitMixed{};
    std::uint64_t x = 42;
    for (std::uint64_t &word : splitMixed)
        word = reference::splitmix64(&x);
    State sparse{};
    // One set bit in the last word keeps the state non-zero, so all three generator sizes accept
    // it.
    sparse.back() = 1;
    State ones{};
    ones.fill(kAllOnes);
    return {splitMixed, sparse, ones};
}

TYPED_TEST(ReferenceOutputsTest, SeedBecomesTheStateAndOutputsMatchTheReference) {
    using Generator = typename TypeParam::Generator;
    for (const auto &seed : seeds<typename Generator::State>()) {
        Generator generator(seed);
        // The constructor must store the seed unchanged, with no mixing, or the reference copy
        // would start elsewhere.
        EXPECT_EQ(generator.state(), seed);
        auto expected = seed;
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(generator.next(), TypeParam::next(expected.data())) << "output " << i;
        // Equal final states show that next() advanced the state once per output.
        EXPECT_EQ(generator.state(), expected);
    }
}

} // namespace
