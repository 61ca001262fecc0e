#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks that pass the window's filter on the albums of one album artist, by album title, then by disc,
// number, title and file.
class LXAlbumLibraryArtistTrackSource final : public LXTrackArrayTrackSource {
public:
    LXAlbumLibraryArtistTrackSource(std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXAlbumLibraryArtistTrackSource load(vantordb::Database &db, std::int64_t artist,
                                                std::optional<std::int64_t> startingTrack);
};
