#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of several albums that pass the window's filter, album by album in the order given, each album
// by disc, number, title and file. An album given twice plays twice.
class LXMultipleAlbumTrackSource final : public LXTrackArrayTrackSource {
public:
    LXMultipleAlbumTrackSource(std::vector<std::int64_t> albums, std::vector<std::int64_t> tracks,
                               std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXMultipleAlbumTrackSource load(vantordb::Database &db, std::vector<std::int64_t> albums,
                                           std::optional<std::int64_t> startingTrack);

    const std::vector<std::int64_t> &albums() const noexcept { return albums_; }

private:
    std::vector<std::int64_t> albums_;
};
