/*
 * Checks the rules that the generator types share. The xor-shift generators refuse an all-zero
 * state, whether given literally or drawn from another generator. Seeding from a generator draws
 * one output per state word in order and advances that source. Copies are equal but independent.
 * unitDouble stays in [0, 1), and default-constructed generators differ. SplitMix64 is the
 * exception that accepts zero.
 */
#include "playback/drbg/SplitMix64.h"
#include "playback/drbg/Xoroshiro128.h"
#include "playback/drbg/Xoshiro256.h"
#include "playback/drbg/Xoshiro512.h"

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// Usable wherever the standard library takes a generator.
static_assert(std::uniform_random_bit_generator<drbg::Xoshiro256PlusPlus>);
// The concept asks for static min() and max() and a call operator that returns an unsigned
// integer, so both types can be passed to standard distributions and algorithms.
static_assert(std::uniform_random_bit_generator<drbg::SplitMix64>);

// A source that only ever gives zeros, as a broken generator would.
struct Zeros {
    // Only next() is given, so seeding from a generator compiles with a source that offers nothing
    // else.
    std::uint64_t next() { return 0; }
};

// A step made only of xors, shifts and rotations maps the all-zero state to itself, so such a
// generator would output nothing but zeros forever.
TEST(GeneratorTest, AllZeroSeedIsRefusedWhereItCouldNeverBeLeft) {
    EXPECT_THROW(drbg::Xoroshiro128Plus({0, 0}), std::invalid_argument);
    EXPECT_THROW(drbg::Xoshiro256PlusPlus({0, 0, 0, 0}), std::invalid_argument);
    EXPECT_THROW(drbg::Xoshiro512StarStar({0, 0, 0, 0, 0, 0, 0, 0}), std::invalid_argument);
    Zeros zeros;
    // Drawing every word from Zeros yields an all-zero state, which must be refused like a literal
    // one.
    EXPECT_THROW(drbg::Xoshiro256PlusPlus(drbg::fromGenerator, zeros), std::invalid_argument);

    // Any single non-zero word is a valid state; SplitMix64 steps away from zero by itself.
    EXPECT_EQ(drbg::Xoshiro256PlusPlus({0, 0, 1, 0}).state()[2], 1u);
    // SplitMix64 adds a constant on each step, so a zero state still moves on and is stored as
    // given.
    EXPECT_EQ(drbg::SplitMix64(drbg::fromGenerator, zeros).state()[0], 0u);
    EXPECT_TRUE(drbg::isAllZero(drbg::Xoshiro256PlusPlus::State{}));
    EXPECT_FALSE(drbg::isAllZero(drbg::Xoshiro256PlusPlus::State{0, 0, 0, 1}));
}

TEST(GeneratorTest, SeedingFromAGeneratorTakesOneOutputPerWordInOrder) {
    drbg::SplitMix64 source({99});
    drbg::SplitMix64 expected = source;
    // `expected` was copied from source beforehand. Each state word must equal the next output of
    // that copy.
    const drbg::Xoshiro256PlusPlus seeded(drbg::fromGenerator, source);
    for (std::uint64_t word : seeded.state())
        EXPECT_EQ(word, expected.next());
    // Equality afterwards means that exactly one output per word was drawn, no more.
    EXPECT_EQ(source, expected);

    // Of the same kind: seeding draws from the parent instead of copying it.
    drbg::Xoshiro256PlusPlus parent({1, 2, 3, 4});
    const drbg::Xoshiro256PlusPlus parentBefore = parent;
    const drbg::Xoshiro256PlusPlus child(drbg::fromGenerator, parent);
    EXPECT_NE(child, parentBefore);
    EXPECT_NE(parent, parentBefore);

    drbg::Xoshiro256PlusPlus expectedParent = parent;
    // SplitMix64 has one state word, so it takes a single output from the parent.
    const drbg::SplitMix64 single(drbg::fromGenerator, parent);
    EXPECT_EQ(single.state()[0], expectedParent.next());
    EXPECT_EQ(parent, expectedParent);
}

TEST(GeneratorTest, CopiesAreEqualAndAdvanceOnTheirOwn) {
    drbg::Xoshiro512PlusPlus original({1, 2, 3, 4, 5, 6, 7, 8});
    drbg::Xoshiro512PlusPlus copy = original;
    EXPECT_EQ(copy, original);
    const std::uint64_t first = original.next();
    EXPECT_NE(copy, original);
    // The copy gives the same first output and is then equal again, so it shares no state with the
    // original.
    EXPECT_EQ(copy.next(), first);
    EXPECT_EQ(copy, original);
}

TEST(GeneratorTest, UnitDoubleStaysBelowOne) {
    // Xoshiro256+ outputs s0 + s3, so the seed picks the output.
    EXPECT_EQ(drbg::Xoshiro256Plus({kAllOnes, 0, 0, 0}).unitDouble(), 1.0 - 0x1.0p-53);
    // The output s0 + s3 is 0 here. The 1 sits in s1, which the output ignores, and only makes the
    // seed non-zero.
    EXPECT_EQ(drbg::Xoshiro256Plus({0, 1, 0, 0}).unitDouble(), 0.0);
    // An output of 2^63 has top 53 bits 2^52, and 2^52·2^-53 = 0.5.
    EXPECT_EQ(drbg::Xoshiro256Plus({std::uint64_t{1} << 63, 0, 0, 0}).unitDouble(), 0.5);

    drbg::Xoroshiro128PlusPlus generator({5, 6});
    for (int i = 0; i < 10000; ++i) {
        const double value = generator.unitDouble();
        ASSERT_GE(value, 0.0);
        ASSERT_LT(value, 1.0);
    }
}

TEST(GeneratorTest, RandomlySeededGeneratorsDiffer) {
    const drbg::Xoshiro256PlusPlus a;
    const drbg::Xoshiro256PlusPlus b;
    // If two default-constructed generators differed only by chance, equality here would be near
    // impossible, so default construction must not use a fixed seed.
    EXPECT_NE(a, b);
    EXPECT_FALSE(drbg::isAllZero(a.state()));
    const drbg::SplitMix64 c;
    const drbg::SplitMix64 d;
    EXPECT_NE(c, d);
}

} // namespace
