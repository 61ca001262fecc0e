#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of several apparent artists on one album that pass the window's filter, by artist, disc,
// number, title and file.
class LXMultipleArtistSingleAlbumTrackSource final : public LXTrackArrayTrackSource {
public:
    LXMultipleArtistSingleAlbumTrackSource(std::vector<std::int64_t> artists, std::int64_t album,
                                           std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXMultipleArtistSingleAlbumTrackSource load(vantordb::Database &db, std::vector<std::int64_t> artists,
                                                       std::int64_t album, std::optional<std::int64_t> startingTrack);

    const std::vector<std::int64_t> &artists() const noexcept { return artists_; }
    std::int64_t album() const noexcept { return album_; }

private:
    std::vector<std::int64_t> artists_;
    std::int64_t album_;
};
