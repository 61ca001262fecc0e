/*
 * Walks a shuffled order of a track source's positions and keeps its place in that order. Each
 * moving answer sets the place first, then asks the source for the item at the shuffled position.
 * The constructor draws the order and brings the request's starting item to the front.
 * initialItem() returns to position 0, and the neighbour calls step by one, stopping at either
 * end.
 */
#include "playback/sequences/LXShuffleByTrackPlaySequence.h"

#include <utility>

LXShuffleByTrackPlaySequence::LXShuffleByTrackPlaySequence(std::unique_ptr<LXTrackSource> trackSource,
                                                           std::optional<drbg::Xoshiro256PlusPlus> generator)
    : trackSource_(std::move(trackSource)),
      pseudoRandomSequence_(requireSource(trackSource_).count(), std::move(generator)) {
    // Only a starting item the source can index is moved; otherwise the drawn order stays.
    // Example: the order 2, 0, 3, 1 with starting index 3 becomes 3, 2, 0, 1.
    if (const std::optional<LXPlayableItem> starting = trackSource_->startingItem()) {
        if (const std::optional<std::int64_t> index = trackSource_->index(*starting)) {
            pseudoRandomSequence_.moveToFront(*index);
        }
    }
}

std::optional<LXPlayableItem> LXShuffleByTrackPlaySequence::initialItem() {
    // Resetting the position first lets initialItem() restart the walk from anywhere; setPos(0) is
    // also allowed on an empty order.
    pseudoRandomSequence_.setPos(0);
    if (pseudoRandomSequence_.count() == 0) {
        return std::nullopt;
    }
    return moveTo(0);
}

std::optional<LXPlayableItem> LXShuffleByTrackPlaySequence::itemBefore(const LXPlayableItem &) {
    const std::int64_t pos = pseudoRandomSequence_.pos();
    return pos > 0 ? moveTo(pos - 1) : std::nullopt;
}

std::optional<LXPlayableItem> LXShuffleByTrackPlaySequence::itemAfter(const LXPlayableItem &) {
    const std::int64_t pos = pseudoRandomSequence_.pos();
    return pos + 1 < pseudoRandomSequence_.count() ? moveTo(pos + 1) : std::nullopt;
}

bool LXShuffleByTrackPlaySequence::hasItemBefore(const LXPlayableItem &) {
    const std::int64_t pos = pseudoRandomSequence_.pos();
    // The position test runs first, so isPlayable() is never asked for position -1.
    return pos > 0 && isPlayable(pos - 1);
}

bool LXShuffleByTrackPlaySequence::hasItemAfter(const LXPlayableItem &) {
    const std::int64_t pos = pseudoRandomSequence_.pos();
    return pos + 1 < pseudoRandomSequence_.count() && isPlayable(pos + 1);
}

// The source is asked for the stored position as it is: a live list that has shrunk below it answers with
// a logged error, which only the hasItem tests look out for.
std::optional<LXPlayableItem> LXShuffleByTrackPlaySequence::moveTo(std::int64_t pos) {
    pseudoRandomSequence_.setPos(pos);
    return trackSource_->item(pseudoRandomSequence_[pos]);
}

bool LXShuffleByTrackPlaySequence::isPlayable(std::int64_t pos) const {
    // A stored source position at or past the source's current count means the source has shrunk
    // since the order was drawn. With count 5, entry 4 is playable; once the count falls to 4, it
    // is not.
    return pseudoRandomSequence_[pos] < trackSource_->count();
}
