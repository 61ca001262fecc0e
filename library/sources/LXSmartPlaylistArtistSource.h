#pragma once

#include "library/sources/LXArrayArtistSource.h"

#include "library/LXTrackSortOrder.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The apparent artists of a smart playlist's tracks that pass the window's filter, by name; the sort order
// orders only the tracks of each artist.
class LXSmartPlaylistArtistSource final : public LXArrayArtistSource {
public:
    LXSmartPlaylistArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue, std::int64_t smartPlaylist,
                                std::optional<LXTrackSortOrder> sortOrder, std::vector<std::int64_t> artists,
                                std::optional<std::int64_t> startingArtist, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static std::vector<std::int64_t> load(vantordb::Database &db, std::int64_t smartPlaylist);

    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    std::int64_t smartPlaylist() const noexcept { return smartPlaylist_; }
    const std::optional<LXTrackSortOrder> &sortOrder() const noexcept { return sortOrder_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::unique_ptr<LXTrackSource> trackSource(std::int64_t artist) const override;

private:
    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::int64_t smartPlaylist_;
    std::optional<LXTrackSortOrder> sortOrder_;
    std::optional<std::int64_t> startingTrack_;
};
