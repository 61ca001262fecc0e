/*
 * Walks a source of groups in source order, playing each group's tracks through its track source
 * before moving to the neighbouring group. The base class keeps the current group with its loaded
 * track source, and step, canStep and stepWithin are the moves the three modes combine: sequential
 * steps without wrap, repeat one stays inside the group, repeat all wraps to the other end. The
 * instantiations at the end supply the album and artist versions that the header declares extern.
 */
#include "playback/sequences/LXGroupPlaySequence.h"

#include <utility>

template <class Groups>
LXGroupPlaySequence<Groups>::LXGroupPlaySequence(std::unique_ptr<Source> source) : source_(std::move(source)) {
    requireSource(source_);
    // Without a start group the walk begins with no current group and no track source.
    if (const std::optional<std::int64_t> start = startGroup()) {
        enter(*start);
    }
}

template <class Groups>
std::optional<LXPlayableItem> LXGroupPlaySequence<Groups>::initialItem() {
    const std::optional<std::int64_t> start = startGroup();
    if (!start) {
        return std::nullopt;
    }
    // Entering again reloads the start group's track source, so a call after walking elsewhere
    // starts over.
    enter(*start);
    return initialItemOf(trackSource_.get());
}

template <class Groups>
std::optional<LXPlayableItem> LXGroupPlaySequence<Groups>::step(const LXPlayableItem &item, LXWalkDirection direction,
                                                                bool wrap) {
    if (trackSource_) {
        // The next group is entered only once the held track source has no neighbour for the item.
        if (std::optional<LXPlayableItem> neighbour = LXNeighbour(*trackSource_, item, direction)) {
            return neighbour;
        }
    }
    // An ended walk stays ended: after current_ is reset, only moves inside the held track source
    // still answer.
    if (!current_) {
        return std::nullopt;
    }
    std::optional<std::int64_t> next = neighbourGroup(*current_, direction);
    if (!next && wrap) {
        // Wrapping happens only where no neighbouring group exists: on groups A, B, C, at C going
        // forward, A is entered.
        next = endGroup(direction);
    }
    if (!next) {
        current_.reset();
        return std::nullopt;
    }
    enter(*next);
    return LXEntryItem(trackSource_.get(), direction);
}

template <class Groups>
bool LXGroupPlaySequence<Groups>::canStep(const LXPlayableItem &item, LXWalkDirection direction) const {
    // Same order as step without wrap; only the immediate neighbouring group is tested, so a group
    // without an entry item there answers false even if groups beyond have tracks.
    if (trackSource_ && LXNeighbour(*trackSource_, item, direction)) {
        return true;
    }
    if (!current_) {
        return false;
    }
    const std::optional<std::int64_t> next = neighbourGroup(*current_, direction);
    if (!next) {
        return false;
    }
    const std::unique_ptr<LXTrackSource> nextTracks = source_->trackSource(*next);
    return LXEntryItem(nextTracks.get(), direction).has_value();
}

template <class Groups>
std::optional<LXPlayableItem> LXGroupPlaySequence<Groups>::stepWithin(const LXPlayableItem &item,
                                                                      LXWalkDirection direction) const {
    if (!trackSource_) {
        return std::nullopt;
    }
    if (std::optional<LXPlayableItem> neighbour = LXNeighbour(*trackSource_, item, direction)) {
        return neighbour;
    }
    // At the group's edge the group starts again from its entry item for the direction, which
    // loops repeat one.
    return LXEntryItem(trackSource_.get(), direction);
}

template <class Groups>
std::optional<std::int64_t> LXGroupPlaySequence<Groups>::startGroup() const {
    // The source's starting group comes before its first.
    if (const std::optional<std::int64_t> starting = Groups::starting(*source_)) {
        return starting;
    }
    return Groups::first(*source_);
}

template <class Groups>
std::optional<std::int64_t> LXGroupPlaySequence<Groups>::neighbourGroup(std::int64_t group,
                                                                        LXWalkDirection direction) const {
    return direction == LXWalkDirection::forward ? Groups::after(*source_, group) : Groups::before(*source_, group);
}

template <class Groups>
std::optional<std::int64_t> LXGroupPlaySequence<Groups>::endGroup(LXWalkDirection direction) const {
    if (direction == LXWalkDirection::forward) {
        return Groups::first(*source_);
    }
    // A live list may have emptied since the walk entered its current group.
    const std::int64_t count = source_->count();
    // Going back, the last group comes from the live count: 3 groups give Groups::at index 2.
    return count > 0 ? std::optional(Groups::at(*source_, count - 1)) : std::nullopt;
}

template <class Groups>
void LXGroupPlaySequence<Groups>::enter(std::int64_t group) {
    // Set together, so trackSource_ belongs to current_.
    current_ = group;
    trackSource_ = source_->trackSource(group);
}

template <class Groups>
std::optional<LXPlayableItem> LXSequentialGroupPlaySequence<Groups>::itemBefore(const LXPlayableItem &item) {
    return this->step(item, LXWalkDirection::backward, false);
}

template <class Groups>
std::optional<LXPlayableItem> LXSequentialGroupPlaySequence<Groups>::itemAfter(const LXPlayableItem &item) {
    return this->step(item, LXWalkDirection::forward, false);
}

template <class Groups>
bool LXSequentialGroupPlaySequence<Groups>::hasItemBefore(const LXPlayableItem &item) {
    return this->canStep(item, LXWalkDirection::backward);
}

template <class Groups>
bool LXSequentialGroupPlaySequence<Groups>::hasItemAfter(const LXPlayableItem &item) {
    return this->canStep(item, LXWalkDirection::forward);
}

template <class Groups>
std::optional<LXPlayableItem> LXRepeatOneGroupPlaySequence<Groups>::itemBefore(const LXPlayableItem &item) {
    return this->stepWithin(item, LXWalkDirection::backward);
}

template <class Groups>
std::optional<LXPlayableItem> LXRepeatOneGroupPlaySequence<Groups>::itemAfter(const LXPlayableItem &item) {
    return this->stepWithin(item, LXWalkDirection::forward);
}

template <class Groups>
std::optional<LXPlayableItem> LXRepeatAllGroupPlaySequence<Groups>::itemBefore(const LXPlayableItem &item) {
    return this->step(item, LXWalkDirection::backward, true);
}

template <class Groups>
std::optional<LXPlayableItem> LXRepeatAllGroupPlaySequence<Groups>::itemAfter(const LXPlayableItem &item) {
    return this->step(item, LXWalkDirection::forward, true);
}

// Explicit instantiations matching the header's extern declarations, so other files link to these
// definitions.
template class LXGroupPlaySequence<LXAlbumGroups>;
template class LXGroupPlaySequence<LXArtistGroups>;
template class LXSequentialGroupPlaySequence<LXAlbumGroups>;
template class LXSequentialGroupPlaySequence<LXArtistGroups>;
template class LXRepeatOneGroupPlaySequence<LXAlbumGroups>;
template class LXRepeatOneGroupPlaySequence<LXArtistGroups>;
template class LXRepeatAllGroupPlaySequence<LXAlbumGroups>;
template class LXRepeatAllGroupPlaySequence<LXArtistGroups>;
