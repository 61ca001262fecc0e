/*
 * Answers count, item and index from the stored item vector, converting between std::int64_t
 * positions and vector indices.
 */
#include "library/sources/LXPlayableItemArrayTrackSource.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>

std::int64_t LXPlayableItemArrayTrackSource::count() const {
    return static_cast<std::int64_t>(items_.size());
}

LXPlayableItem LXPlayableItemArrayTrackSource::item(std::int64_t position) const {
    // Valid positions run from 0 to count() - 1.
    NSParameterAssert(position >= 0 && position < count());
    return items_[static_cast<std::size_t>(position)];
}

std::optional<std::int64_t> LXPlayableItemArrayTrackSource::index(const LXPlayableItem &item) const {
    // Searches linearly, comparing whole items; when equal items repeat, the first position is
    // returned.
    const auto found = std::find(items_.begin(), items_.end(), item);
    if (found == items_.end()) {
        return std::nullopt;
    }
    return found - items_.begin();
}
