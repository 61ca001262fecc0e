#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of one apparent artist that pass the window's filter, by album title, disc, number, title and
// file.
class LXSingleArtistTrackSource final : public LXTrackArrayTrackSource {
public:
    LXSingleArtistTrackSource(std::int64_t artist, std::vector<std::int64_t> tracks,
                              std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXSingleArtistTrackSource load(vantordb::Database &db, std::int64_t artist,
                                          std::optional<std::int64_t> startingTrack);

    std::int64_t artist() const noexcept { return artist_; }

private:
    std::int64_t artist_;
};
