#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of one apparent artist on one album that pass the window's filter, by disc, number, title and
// file.
class LXSingleAlbumSingleArtistTrackSource final : public LXTrackArrayTrackSource {
public:
    LXSingleAlbumSingleArtistTrackSource(std::int64_t album, std::int64_t artist, std::vector<std::int64_t> tracks,
                                         std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXSingleAlbumSingleArtistTrackSource load(vantordb::Database &db, std::int64_t album, std::int64_t artist,
                                                     std::optional<std::int64_t> startingTrack);

    std::int64_t album() const noexcept { return album_; }
    std::int64_t artist() const noexcept { return artist_; }

private:
    std::int64_t album_;
    std::int64_t artist_;
};
