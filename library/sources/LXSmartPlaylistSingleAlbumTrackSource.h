#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"
#include "library/LXTrackSortOrder.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of a smart playlist that pass the window's filter and lie on one album, ordered as the smart
// playlist's own list.
class LXSmartPlaylistSingleAlbumTrackSource final : public LXTrackArrayTrackSource {
public:
    LXSmartPlaylistSingleAlbumTrackSource(std::int64_t smartPlaylist, std::int64_t album,
                                          std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXSmartPlaylistSingleAlbumTrackSource load(vantordb::Database &db,
                                                      const std::optional<LXTrackSortOrder> &sortOrder,
                                                      std::int64_t smartPlaylist, std::int64_t album,
                                                      std::optional<std::int64_t> startingTrack);

    std::int64_t smartPlaylist() const noexcept { return smartPlaylist_; }
    std::int64_t album() const noexcept { return album_; }

private:
    std::int64_t smartPlaylist_;
    std::int64_t album_;
};
