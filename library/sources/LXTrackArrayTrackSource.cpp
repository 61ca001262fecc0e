/*
 * Answers every track-source question from the stored id vector, without a database. Positions
 * index the vector directly, and lookups scan it from the front.
 */
#include "library/sources/LXTrackArrayTrackSource.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>

std::int64_t LXTrackArrayTrackSource::count() const {
    return static_cast<std::int64_t>(tracks_.size());
}

std::optional<LXPlayableItem> LXTrackArrayTrackSource::startingItem() const {
    if (!startingTrack_) {
        return std::nullopt;
    }
    return LXPlayableItem{*startingTrack_, LXTrackContainerType::none()};
}

LXPlayableItem LXTrackArrayTrackSource::item(std::int64_t position) const {
    NSParameterAssert(position >= 0 && position < count());
    return LXPlayableItem{tracks_[static_cast<std::size_t>(position)], LXTrackContainerType::none()};
}

std::optional<std::int64_t> LXTrackArrayTrackSource::index(const LXPlayableItem &item) const {
    // Only track ids are compared, so the first of several equal ids wins. For tracks {7, 3, 7},
    // track 7 is found at position 0.
    const auto found = std::find(tracks_.begin(), tracks_.end(), item.track);
    if (found == tracks_.end()) {
        return std::nullopt;
    }
    return found - tracks_.begin();
}
