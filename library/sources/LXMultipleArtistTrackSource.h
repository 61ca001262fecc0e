#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of several apparent artists that pass the window's filter, artist by artist in the order
// given, each by album title, disc, number, title and file. An artist given twice plays twice.
class LXMultipleArtistTrackSource final : public LXTrackArrayTrackSource {
public:
    LXMultipleArtistTrackSource(std::vector<std::int64_t> artists, std::vector<std::int64_t> tracks,
                                std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXMultipleArtistTrackSource load(vantordb::Database &db, std::vector<std::int64_t> artists,
                                            std::optional<std::int64_t> startingTrack);

    const std::vector<std::int64_t> &artists() const noexcept { return artists_; }

private:
    std::vector<std::int64_t> artists_;
};
