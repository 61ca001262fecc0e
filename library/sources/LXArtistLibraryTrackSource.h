#pragma once

#include "library/sources/LXTrackArrayTrackSource.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Every track that passes the window's filter, artist by artist in the window's artist order, each artist
// by album title, disc, number, title and file.
class LXArtistLibraryTrackSource final : public LXTrackArrayTrackSource {
public:
    LXArtistLibraryTrackSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue, std::vector<std::int64_t> tracks,
                               std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static LXArtistLibraryTrackSource load(vantordb::Database &db,
                                           std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                           std::optional<std::int64_t> startingTrack);

    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }

private:
    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
};
