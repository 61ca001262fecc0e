#pragma once

#include "library/sources/LXAlbumSource.h"
#include "library/sources/LXArtistSource.h"

#include <cstdint>
#include <optional>

// The album and artist sources are twins with their own names for the group operations; these adapters
// give the walks and shuffles that are written once over groups the one spelling they use. count(),
// index() and trackSource() are spelled alike on both sources and are called directly.

struct LXAlbumGroups {
    using Source = LXAlbumSource;

    static std::optional<std::int64_t> starting(const Source &source) { return source.startingAlbum(); }
    static std::optional<std::int64_t> first(const Source &source) { return source.firstAlbum(); }
    static std::int64_t at(const Source &source, std::int64_t position) { return source.album(position); }
    static std::optional<std::int64_t> before(const Source &source, std::int64_t album) {
        return source.albumBefore(album);
    }
    static std::optional<std::int64_t> after(const Source &source, std::int64_t album) {
        return source.albumAfter(album);
    }
};

struct LXArtistGroups {
    using Source = LXArtistSource;

    static std::optional<std::int64_t> starting(const Source &source) { return source.startingArtist(); }
    static std::optional<std::int64_t> first(const Source &source) { return source.firstArtist(); }
    static std::int64_t at(const Source &source, std::int64_t position) { return source.artist(position); }
    static std::optional<std::int64_t> before(const Source &source, std::int64_t artist) {
        return source.artistBefore(artist);
    }
    static std::optional<std::int64_t> after(const Source &source, std::int64_t artist) {
        return source.artistAfter(artist);
    }
};
