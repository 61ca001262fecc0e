/*
 * Serves count, positional lookup and index from the stored vector, with no database access.
 */
#include "library/sources/LXArrayAlbumSource.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>

std::int64_t LXArrayAlbumSource::count() const {
    return static_cast<std::int64_t>(albums_.size());
}

std::int64_t LXArrayAlbumSource::album(std::int64_t position) const {
    NSParameterAssert(position >= 0 && position < count());
    return albums_[static_cast<std::size_t>(position)];
}

std::optional<std::int64_t> LXArrayAlbumSource::index(std::int64_t album) const {
    // The search runs from the front, so with albums {7, 9, 7} index(7) is 0.
    const auto found = std::find(albums_.begin(), albums_.end(), album);
    if (found == albums_.end()) {
        return std::nullopt;
    }
    return found - albums_.begin();
}
