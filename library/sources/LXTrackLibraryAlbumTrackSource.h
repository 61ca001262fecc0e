#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of one album in the window's track order.
class LXTrackLibraryAlbumTrackSource final : public LXTrackArrayTrackSource {
public:
    LXTrackLibraryAlbumTrackSource(std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXTrackLibraryAlbumTrackSource load(vantordb::Database &db, std::int64_t album,
                                               std::optional<std::int64_t> startingTrack);
};
