#pragma once

#include "playback/drbg/RandomDevice.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>

namespace drbg {

// Anything that hands out 64-bit outputs, as every generator of this module does.
template <class G>
concept RandomNumberGenerator = requires(G &generator) {
    { generator.next() } -> std::same_as<std::uint64_t>;
};

// Picks seeding from another generator (one output per state word) where copying would
// otherwise be meant: `Xoshiro256PlusPlus child(drbg::fromGenerator, parent)`.
struct FromGenerator {
    explicit FromGenerator() = default;
};
inline constexpr FromGenerator fromGenerator{};

// True when every word is zero: the one state that the xor-shift generators never leave, each of
// their outputs being zero from then on. A state read from storage is checked with this first.
constexpr bool isAllZero(std::span<const std::uint64_t> words) noexcept {
    for (const std::uint64_t word : words)
        if (word != 0)
            return false;
    return true;
}

// A seedable value-type generator. `Engine` holds the state size and the state step (with the
// jump polynomials where the algorithm has them); `Scrambler` turns the state before a step into
// the output. Two generators are equal when their states are.
template <class Engine, class Scrambler>
class Generator {
public:
    using State = std::array<std::uint64_t, Engine::kWords>;
    using result_type = std::uint64_t;

    // Seeded from the kernel's random source; throws when it cannot be read.
    Generator() { fillFromRandomDevice(state_); }

    // Throws std::invalid_argument for an all-zero seed where the engine could never leave it.
    constexpr explicit Generator(const State &seed) : state_(checked(seed)) {}

    // One output of `generator` per state word, in word order; throws like the seed constructor
    // when those outputs are all zero.
    template <RandomNumberGenerator G>
    constexpr Generator(FromGenerator, G &generator) : state_(checked(draw(generator))) {}

    constexpr std::uint64_t next() noexcept {
        const std::uint64_t result = Scrambler::output(state_);
        Engine::step(state_);
        return result;
    }

    // Uniform in [0, upperBound) by the nearly divisionless multiply-and-reject method: the high
    // word of output × bound, drawing again while the low word falls in the biased remainder (whose
    // size costs a division only when the low word is small enough to be in it). Throws
    // std::invalid_argument for a bound of 0.
    constexpr std::uint64_t next(std::uint64_t upperBound) {
        if (upperBound == 0)
            throw std::invalid_argument("Error drawing a bounded value: the bound is 0");
        unsigned __int128 product = static_cast<unsigned __int128>(next()) * upperBound;
        if (static_cast<std::uint64_t>(product) < upperBound) {
            const std::uint64_t threshold = (0 - upperBound) % upperBound;
            while (static_cast<std::uint64_t>(product) < threshold)
                product = static_cast<unsigned __int128>(next()) * upperBound;
        }
        return static_cast<std::uint64_t>(product >> 64);
    }

    // In [0, 1): the top 53 bits of an output, each value a multiple of 2^-53.
    constexpr double unitDouble() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Advance as far as 2^(state bits / 2) calls of next() would.
    constexpr void jump() noexcept requires requires { Engine::kJump; }
    { advance(Engine::kJump); }

    // Advance as far as 2^(state bits × 3 / 4) calls of next() would.
    constexpr void long_jump() noexcept requires requires { Engine::kLongJump; }
    { advance(Engine::kLongJump); }

    constexpr const State &state() const noexcept { return state_; }

    constexpr bool operator==(const Generator &) const = default;

    // What the standard library's distributions and algorithms ask of a generator.
    static constexpr result_type min() noexcept { return 0; }
    static constexpr result_type max() noexcept { return std::numeric_limits<result_type>::max(); }
    constexpr result_type operator()() noexcept { return next(); }

private:
    static constexpr const State &checked(const State &seed) {
        if (!Engine::kZeroStateAllowed && isAllZero(seed))
            throw std::invalid_argument("Error seeding generator: the state is all zero");
        return seed;
    }

    template <RandomNumberGenerator G>
    static constexpr State draw(G &generator) {
        State state{};
        for (std::uint64_t &word : state)
            word = generator.next();
        return state;
    }

    // Evaluates the jump polynomial at the state step, coefficient k (bit k % 64 of word k / 64)
    // standing for k steps: the sum of the states reached at the set coefficients.
    constexpr void advance(const State &polynomial) noexcept {
        State sum{};
        for (const std::uint64_t word : polynomial) {
            for (int bit = 0; bit < 64; ++bit) {
                const std::uint64_t mask = 0 - ((word >> bit) & 1);
                for (std::size_t i = 0; i < sum.size(); ++i)
                    sum[i] ^= state_[i] & mask;
                Engine::step(state_);
            }
        }
        state_ = sum;
    }

    State state_;
};

} // namespace drbg
