#include "playback/drbg/Xoroshiro128.h"
#include "playback/drbg/Xoshiro256.h"
#include "playback/drbg/Xoshiro512.h"
#include "tests/playback/drbg/ReferenceGenerators.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstddef>
#include <cstdint>

// The jump polynomials are derived here from scratch rather than copied: the characteristic
// polynomial P of the linear state step comes from Berlekamp–Massey over one state bit, and a jump
// of 2^k steps is x^(2^k) mod P evaluated at the step with the reference implementation.
namespace {

template <std::size_t Bits>
class Gf2Jumps {
public:
    using Polynomial = std::bitset<2 * Bits + 1>;

    template <class State>
    Gf2Jumps(State start, std::uint64_t (*next)(std::uint64_t *)) {
        std::bitset<2 * Bits> sequence;
        for (std::size_t i = 0; i < 2 * Bits; ++i) {
            sequence[i] = start[0] & 1;
            next(start.data());
        }
        characteristic_ = berlekampMassey(sequence);
    }

    std::size_t degree() const { return degree_; }

    // x^(2^k) mod P
    Polynomial powerOfTwoSteps(int k) const {
        Polynomial r;
        r[1] = true;
        for (int i = 0; i < k; ++i) {
            Polynomial square;
            for (std::size_t bit = 0; bit < Bits; ++bit)
                square[2 * bit] = r[bit];
            r = reduce(square);
        }
        return r;
    }

    // x^n mod P
    Polynomial steps(int n) const {
        Polynomial r;
        r[0] = true;
        for (int i = 0; i < n; ++i)
            r = reduce(r << 1);
        return r;
    }

    // The state reached by applying the polynomial in the step to `state`.
    template <class State>
    static State apply(const Polynomial &polynomial, State state, std::uint64_t (*next)(std::uint64_t *)) {
        State sum{};
        for (std::size_t i = 0; i < Bits; ++i) {
            if (polynomial[i])
                for (std::size_t w = 0; w < sum.size(); ++w)
                    sum[w] ^= state[w];
            next(state.data());
        }
        return sum;
    }

private:
    Polynomial berlekampMassey(const std::bitset<2 * Bits> &s) {
        Polynomial c, b;
        c[0] = b[0] = true;
        std::size_t length = 0;
        std::size_t shift = 1;
        for (std::size_t i = 0; i < 2 * Bits; ++i) {
            bool discrepancy = s[i];
            for (std::size_t j = 1; j <= length; ++j)
                discrepancy ^= c[j] && s[i - j];
            if (!discrepancy) {
                ++shift;
            } else if (2 * length <= i) {
                const Polynomial previous = c;
                c ^= b << shift;
                length = i + 1 - length;
                b = previous;
                shift = 1;
            } else {
                c ^= b << shift;
                ++shift;
            }
        }
        degree_ = length;
        Polynomial characteristic; // the reciprocal of the connection polynomial
        for (std::size_t k = 0; k <= length; ++k)
            characteristic[k] = c[length - k];
        return characteristic;
    }

    Polynomial reduce(Polynomial r) const {
        for (std::size_t d = 2 * Bits; d >= Bits; --d)
            if (r[d])
                r ^= characteristic_ << (d - Bits);
        return r;
    }

    Polynomial characteristic_;
    std::size_t degree_ = 0;
};

template <class C>
class JumpTest : public ::testing::Test {};

TYPED_TEST_SUITE(JumpTest, reference::Cases, reference::CaseNames);

TYPED_TEST(JumpTest, JumpsAdvanceByTheirPowersOfTwo) {
    using Generator = typename TypeParam::Generator;
    using State = typename Generator::State;
    constexpr std::size_t kBits = 64 * std::tuple_size_v<State>;
    State start{};
    std::uint64_t x = 7;
    for (std::uint64_t &word : start)
        word = reference::splitmix64(&x);

    const Gf2Jumps<kBits> jumps(start, TypeParam::next);
    ASSERT_EQ(jumps.degree(), kBits);

    // The derivation itself, on a distance that can be walked.
    State walked = start;
    for (int i = 0; i < 1000; ++i)
        TypeParam::next(walked.data());
    ASSERT_EQ(jumps.apply(jumps.steps(1000), start, TypeParam::next), walked);

    Generator jumped(start);
    jumped.jump();
    EXPECT_EQ(jumped.state(), jumps.apply(jumps.powerOfTwoSteps(kBits / 2), start, TypeParam::next));

    Generator longJumped(start);
    longJumped.long_jump();
    EXPECT_EQ(longJumped.state(), jumps.apply(jumps.powerOfTwoSteps(kBits * 3 / 4), start, TypeParam::next));
}

} // namespace
