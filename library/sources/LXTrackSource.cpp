/*
 * Derives first, last and neighbour lookups from the four virtual primitives, so each source
 * supplies only count, item, index and startingItem. For a live source each derived call may make
 * several queries.
 */
#include "library/sources/LXTrackSource.h"

std::optional<LXPlayableItem> LXTrackSource::firstItem() const {
    return count() > 0 ? std::optional(item(0)) : std::nullopt;
}

std::optional<LXPlayableItem> LXTrackSource::lastItem() const {
    // For a count of 5 the last item is item(4). A count of 0 gives none rather than calling
    // item(-1).
    const std::int64_t itemCount = count();
    return itemCount > 0 ? std::optional(item(itemCount - 1)) : std::nullopt;
}

std::optional<LXPlayableItem> LXTrackSource::itemBefore(const LXPlayableItem &item) const {
    const std::optional<std::int64_t> position = index(item);
    // Position 0 has no predecessor, and nothing wraps around to the end.
    if (!position || *position <= 0) {
        return std::nullopt;
    }
    return this->item(*position - 1);
}

std::optional<LXPlayableItem> LXTrackSource::itemAfter(const LXPlayableItem &item) const {
    const std::optional<std::int64_t> position = index(item);
    // A live list may have shrunk since the position was found: read the count afterwards.
    if (!position || *position + 1 >= count()) {
        return std::nullopt;
    }
    return this->item(*position + 1);
}
