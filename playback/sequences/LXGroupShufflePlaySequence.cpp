/*
 * Walks the groups of a source in a pseudo-random order, playing each group's tracks through its
 * track source before moving on. pseudoRandomSequence_ holds the order of group indices and the
 * position of the group playing; trackSource_ holds that group's tracks. Moves try the held track
 * source first, then the neighbouring position; nothing wraps, so the walk answers none past
 * either end. The optional generator is handed to the sequence, and the source's starting group,
 * when present, is moved to the front.
 */
#include "playback/sequences/LXGroupShufflePlaySequence.h"

#include <utility>

// source_ is read while the sequence is built, so it must be declared before
// pseudoRandomSequence_, as members initialize in declaration order.
template <class Groups>
LXGroupShufflePlaySequence<Groups>::LXGroupShufflePlaySequence(std::unique_ptr<Source> source,
                                                               std::optional<drbg::Xoshiro256PlusPlus> generator)
    : source_(std::move(source)), pseudoRandomSequence_(requireSource(source_).count(), std::move(generator)) {
    // The starting group goes first so the walk begins there; a starting group the source cannot
    // index leaves the order unchanged.
    if (const std::optional<std::int64_t> starting = Groups::starting(*source_)) {
        if (const std::optional<std::int64_t> index = source_->index(*starting)) {
            pseudoRandomSequence_.moveToFront(*index);
        }
    }
}

template <class Groups>
std::optional<LXPlayableItem> LXGroupShufflePlaySequence<Groups>::initialItem() {
    // The position goes back to 0 before the empty check, and the first group in the order is
    // loaded again.
    pseudoRandomSequence_.setPos(0);
    if (pseudoRandomSequence_.count() == 0) {
        return std::nullopt;
    }
    trackSource_ = trackSourceAt(0);
    return initialItemOf(trackSource_.get());
}

template <class Groups>
std::optional<LXPlayableItem> LXGroupShufflePlaySequence<Groups>::itemBefore(const LXPlayableItem &item) {
    return step(item, LXWalkDirection::backward);
}

template <class Groups>
std::optional<LXPlayableItem> LXGroupShufflePlaySequence<Groups>::itemAfter(const LXPlayableItem &item) {
    return step(item, LXWalkDirection::forward);
}

template <class Groups>
bool LXGroupShufflePlaySequence<Groups>::hasItemBefore(const LXPlayableItem &item) {
    return canStep(item, LXWalkDirection::backward);
}

template <class Groups>
bool LXGroupShufflePlaySequence<Groups>::hasItemAfter(const LXPlayableItem &item) {
    return canStep(item, LXWalkDirection::forward);
}

template <class Groups>
std::optional<LXPlayableItem> LXGroupShufflePlaySequence<Groups>::step(const LXPlayableItem &item,
                                                                       LXWalkDirection direction) {
    if (trackSource_) {
        if (std::optional<LXPlayableItem> neighbour = LXNeighbour(*trackSource_, item, direction)) {
            return neighbour;
        }
    }
    // At either end nothing is answered, and position and track source stay as they were.
    const std::optional<std::int64_t> next = neighbourPos(direction);
    if (!next) {
        return std::nullopt;
    }
    // Position and track source move together, so the held tracks are those of trackSourceAt(pos).
    pseudoRandomSequence_.setPos(*next);
    trackSource_ = trackSourceAt(*next);
    return LXEntryItem(trackSource_.get(), direction);
}

template <class Groups>
bool LXGroupShufflePlaySequence<Groups>::canStep(const LXPlayableItem &item, LXWalkDirection direction) const {
    if (trackSource_ && LXNeighbour(*trackSource_, item, direction)) {
        return true;
    }
    const std::optional<std::int64_t> next = neighbourPos(direction);
    if (!next) {
        return false;
    }
    const std::unique_ptr<LXTrackSource> nextTracks = trackSourceAt(*next);
    return LXEntryItem(nextTracks.get(), direction).has_value();
}

template <class Groups>
std::optional<std::int64_t> LXGroupShufflePlaySequence<Groups>::neighbourPos(LXWalkDirection direction) const {
    const std::int64_t pos = pseudoRandomSequence_.pos();
    if (direction == LXWalkDirection::forward) {
        // With 3 groups: from position 2 there is none forward, from 0 none backward.
        return pos + 1 < pseudoRandomSequence_.count() ? std::optional(pos + 1) : std::nullopt;
    }
    return pos > 0 ? std::optional(pos - 1) : std::nullopt;
}

template <class Groups>
std::unique_ptr<LXTrackSource> LXGroupShufflePlaySequence<Groups>::trackSourceAt(std::int64_t pos) const {
    // The order maps the position to a group index, which Groups::at turns into the group the
    // source loads tracks for.
    return source_->trackSource(Groups::at(*source_, pseudoRandomSequence_[pos]));
}

template class LXGroupShufflePlaySequence<LXAlbumGroups>;
template class LXGroupShufflePlaySequence<LXArtistGroups>;
