#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"
#include "library/LXTrackSortOrder.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of a smart playlist that pass the window's filter and have one apparent artist, ordered as
// the smart playlist's own list.
class LXSmartPlaylistSingleArtistTrackSource final : public LXTrackArrayTrackSource {
public:
    LXSmartPlaylistSingleArtistTrackSource(std::int64_t smartPlaylist, std::int64_t artist,
                                           std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXSmartPlaylistSingleArtistTrackSource load(vantordb::Database &db,
                                                       const std::optional<LXTrackSortOrder> &sortOrder,
                                                       std::int64_t smartPlaylist, std::int64_t artist,
                                                       std::optional<std::int64_t> startingTrack);

    std::int64_t smartPlaylist() const noexcept { return smartPlaylist_; }
    std::int64_t artist() const noexcept { return artist_; }

private:
    std::int64_t smartPlaylist_;
    std::int64_t artist_;
};
