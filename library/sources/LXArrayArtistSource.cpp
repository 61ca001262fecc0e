/*
 * Serves count, positional lookup and index from the stored vector, with no database access.
 */
#include "library/sources/LXArrayArtistSource.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>

std::int64_t LXArrayArtistSource::count() const {
    return static_cast<std::int64_t>(artists_.size());
}

std::int64_t LXArrayArtistSource::artist(std::int64_t position) const {
    NSParameterAssert(position >= 0 && position < count());
    return artists_[static_cast<std::size_t>(position)];
}

std::optional<std::int64_t> LXArrayArtistSource::index(std::int64_t artist) const {
    // The search runs from the front, so with artists {4, 8, 4} index(4) is 0.
    const auto found = std::find(artists_.begin(), artists_.end(), artist);
    if (found == artists_.end()) {
        return std::nullopt;
    }
    return found - artists_.begin();
}
