#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of one apparent artist on several albums that pass the window's filter, by album title, disc,
// number, title and file.
class LXMultipleAlbumSingleArtistTrackSource final : public LXTrackArrayTrackSource {
public:
    LXMultipleAlbumSingleArtistTrackSource(std::vector<std::int64_t> albums, std::int64_t artist,
                                           std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXMultipleAlbumSingleArtistTrackSource load(vantordb::Database &db, std::vector<std::int64_t> albums,
                                                       std::int64_t artist, std::optional<std::int64_t> startingTrack);

    const std::vector<std::int64_t> &albums() const noexcept { return albums_; }
    std::int64_t artist() const noexcept { return artist_; }

private:
    std::vector<std::int64_t> albums_;
    std::int64_t artist_;
};
