/*
 * Derives the first, previous and next artist from the virtual count, artist and index, so every
 * artist source gets neighbour lookup from those three.
 */
#include "library/sources/LXArtistSource.h"

std::optional<std::int64_t> LXArtistSource::firstArtist() const {
    return count() >= 1 ? std::optional(artist(0)) : std::nullopt;
}

std::optional<std::int64_t> LXArtistSource::artistBefore(std::int64_t artist) const {
    const std::optional<std::int64_t> position = index(artist);
    if (!position || *position <= 0) {
        return std::nullopt;
    }
    return this->artist(*position - 1);
}

std::optional<std::int64_t> LXArtistSource::artistAfter(std::int64_t artist) const {
    const std::optional<std::int64_t> position = index(artist);
    // With count 3 the last position is 2, and 2 + 1 >= 3 gives none.
    if (!position || *position + 1 >= count()) {
        return std::nullopt;
    }
    return this->artist(*position + 1);
}
