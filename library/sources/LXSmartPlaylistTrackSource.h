#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"
#include "library/LXTrackSortOrder.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The tracks of a smart playlist that pass the window's filter, in the smart-playlist sort order, else in
// the order its entries were stored.
class LXSmartPlaylistTrackSource final : public LXTrackArrayTrackSource {
public:
    LXSmartPlaylistTrackSource(std::int64_t smartPlaylist, std::vector<std::int64_t> tracks,
                               std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXSmartPlaylistTrackSource load(vantordb::Database &db, const std::optional<LXTrackSortOrder> &sortOrder,
                                           std::int64_t smartPlaylist, std::optional<std::int64_t> startingTrack);

    std::int64_t smartPlaylist() const noexcept { return smartPlaylist_; }

private:
    std::int64_t smartPlaylist_;
};
