#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of one apparent artist in the window's track order.
class LXTrackLibraryArtistTrackSource final : public LXTrackArrayTrackSource {
public:
    LXTrackLibraryArtistTrackSource(std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXTrackLibraryArtistTrackSource load(vantordb::Database &db, std::int64_t artist,
                                                std::optional<std::int64_t> startingTrack);
};
