#pragma once

#include "playback/drbg/Xoshiro256.h"

#include <cstdint>
#include <optional>
#include <vector>

// A shuffled order of the positions 0 to count - 1 of a source, made once, and the place a walk through it
// has reached. It reads as a collection of the shuffled positions.
class LXPseudoRandomSequence {
public:
    using const_iterator = std::vector<std::int64_t>::const_iterator;

    // Shuffles the positions with `generator` (the same shuffle as everywhere else in the application,
    // so one generator state always gives one order), or without one with a generator seeded from the
    // kernel's random source, which throws std::system_error when it cannot be read. Keeps the generator
    // as the shuffle leaves it and stands at position 0. The count must not be negative.
    explicit LXPseudoRandomSequence(std::int64_t count,
                                    std::optional<drbg::Xoshiro256PlusPlus> generator = std::nullopt);

    const std::vector<std::int64_t> &sequence() const noexcept { return sequence_; }
    // The generator as the shuffle left it.
    const drbg::Xoshiro256PlusPlus &drbg() const noexcept { return drbg_; }

    std::int64_t pos() const noexcept { return pos_; }
    // The position must lie in 0 to count() - 1, or be 0 for an empty order.
    void setPos(std::int64_t pos);

    // Takes the first occurrence of `entry` out of the order and puts it in front, the entries before it
    // moving up by one; nothing moves when the order does not hold it.
    void moveToFront(std::int64_t entry);

    std::int64_t count() const noexcept { return static_cast<std::int64_t>(sequence_.size()); }
    // The index must lie in 0 to count() - 1.
    std::int64_t operator[](std::int64_t index) const;
    const_iterator begin() const noexcept { return sequence_.cbegin(); }
    const_iterator end() const noexcept { return sequence_.cend(); }

private:
    std::vector<std::int64_t> sequence_;
    std::int64_t pos_ = 0;
    drbg::Xoshiro256PlusPlus drbg_;
};
