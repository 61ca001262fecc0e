#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// Every track that passes the window's filter, album by album in the window's album order, each album by
// disc, number, title and file.
class LXAlbumLibraryTrackSource final : public LXTrackArrayTrackSource {
public:
    LXAlbumLibraryTrackSource(std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXAlbumLibraryTrackSource load(vantordb::Database &db, std::optional<std::int64_t> startingTrack);
};
