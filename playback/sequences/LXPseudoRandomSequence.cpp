/*
 * Builds the shuffled order once. It starts from the positions 0 to count - 1 in ascending order
 * and shuffles them in place with the kept generator; the walk then reads the result by index.
 */
#include "playback/sequences/LXPseudoRandomSequence.h"

#include "playback/drbg/Shuffle.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <numeric>
#include <utility>

LXPseudoRandomSequence::LXPseudoRandomSequence(std::int64_t count, std::optional<drbg::Xoshiro256PlusPlus> generator)
    : drbg_(generator ? *std::move(generator) : drbg::Xoshiro256PlusPlus()) {
    NSParameterAssert(count >= 0);
    sequence_.resize(static_cast<std::size_t>(count));
    // Example: count 4 gives 0, 1, 2, 3 before the shuffle; count 0 gives an empty order.
    std::iota(sequence_.begin(), sequence_.end(), std::int64_t{0});
    drbg::shuffle(sequence_, drbg_);
}

void LXPseudoRandomSequence::setPos(std::int64_t pos) {
    NSParameterAssert(pos == 0 || (pos > 0 && pos < count()));
    pos_ = pos;
}

void LXPseudoRandomSequence::moveToFront(std::int64_t entry) {
    const auto found = std::find(sequence_.begin(), sequence_.end(), entry);
    if (found != sequence_.end()) {
        // Rotating the range from the start through the found entry by one puts that entry first:
        // in 3, 1, 4, 2 with entry 4 the order becomes 4, 3, 1, 2.
        std::rotate(sequence_.begin(), found, found + 1);
    }
}

std::int64_t LXPseudoRandomSequence::operator[](std::int64_t index) const {
    NSParameterAssert(index >= 0 && index < count());
    return sequence_[static_cast<std::size_t>(index)];
}
