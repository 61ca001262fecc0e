#pragma once

#include "playback/drbg/Generator.h"

#include <cstdint>
#include <iterator>
#include <ranges>

namespace drbg {

// Fisher–Yates from the front: with m positions not yet fixed, position i takes the element at
// i + next(m), until one position is left. The same generator
// state always gives the same order, so a stored seed reproduces a shuffle.
template <std::ranges::random_access_range Range, class Engine, class Scrambler>
constexpr void shuffle(Range &&elements, Generator<Engine, Scrambler> &generator) {
    auto current = std::ranges::begin(elements);
    for (auto remaining = static_cast<std::uint64_t>(std::ranges::distance(elements)); remaining > 1; --remaining) {
        const auto offset = static_cast<std::iter_difference_t<decltype(current)>>(generator.next(remaining));
        if (offset != 0)
            std::ranges::iter_swap(current, current + offset);
        ++current;
    }
}

} // namespace drbg
