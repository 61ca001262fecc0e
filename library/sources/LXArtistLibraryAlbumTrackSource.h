#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of one album that pass the window's filter, by disc, number, title and file.
class LXArtistLibraryAlbumTrackSource final : public LXTrackArrayTrackSource {
public:
    LXArtistLibraryAlbumTrackSource(std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXArtistLibraryAlbumTrackSource load(vantordb::Database &db, std::int64_t album,
                                                std::optional<std::int64_t> startingTrack);
};
