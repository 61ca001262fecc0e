#pragma once

#include "library/sources/LXTrackSource.h"

#include <optional>

// The walks that cross from one album or artist to the next are written once for both directions: going
// back is going forward with before and after, and first and last, exchanged.
enum class LXWalkDirection { backward, forward };

// The item next to `item` in the source, in that direction.
inline std::optional<LXPlayableItem> LXNeighbour(const LXTrackSource &trackSource, const LXPlayableItem &item,
                                                 LXWalkDirection direction) {
    return direction == LXWalkDirection::forward ? trackSource.itemAfter(item) : trackSource.itemBefore(item);
}

// The item at which a walk in that direction enters the source: its first going forward, its last going
// back; none without a source.
inline std::optional<LXPlayableItem> LXEntryItem(const LXTrackSource *trackSource, LXWalkDirection direction) {
    if (trackSource == nullptr) {
        return std::nullopt;
    }
    return direction == LXWalkDirection::forward ? trackSource->firstItem() : trackSource->lastItem();
}
