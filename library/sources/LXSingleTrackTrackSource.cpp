/*
 * Wraps a single playable item as a track source of one.
 */
#include "library/sources/LXSingleTrackTrackSource.h"

#include "platform/foundation/Assertion.h"

LXPlayableItem LXSingleTrackTrackSource::item(std::int64_t position) const {
    NSParameterAssert(position == 0);
    return track_;
}

std::optional<std::int64_t> LXSingleTrackTrackSource::index(const LXPlayableItem &item) const {
    // Finds only an item equal to the held one, always at position 0.
    return item == track_ ? std::optional<std::int64_t>(0) : std::nullopt;
}
