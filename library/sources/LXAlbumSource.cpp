/*
 * Derives the first, previous and next album from the virtual count, album and index, so every
 * album source gets neighbour lookup from those three.
 */
#include "library/sources/LXAlbumSource.h"

std::optional<std::int64_t> LXAlbumSource::firstAlbum() const {
    return count() >= 1 ? std::optional(album(0)) : std::nullopt;
}

std::optional<std::int64_t> LXAlbumSource::albumBefore(std::int64_t album) const {
    const std::optional<std::int64_t> position = index(album);
    if (!position || *position <= 0) {
        return std::nullopt;
    }
    return this->album(*position - 1);
}

std::optional<std::int64_t> LXAlbumSource::albumAfter(std::int64_t album) const {
    const std::optional<std::int64_t> position = index(album);
    // With count 3 the last position is 2, and 2 + 1 >= 3 gives none.
    if (!position || *position + 1 >= count()) {
        return std::nullopt;
    }
    return this->album(*position + 1);
}
