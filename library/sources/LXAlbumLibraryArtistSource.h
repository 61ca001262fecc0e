#pragma once

#include "library/sources/LXArrayArtistSource.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The album artists of the window's album list, in the window's album order.
class LXAlbumLibraryArtistSource final : public LXArrayArtistSource {
public:
    LXAlbumLibraryArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                               std::vector<std::int64_t> artists, std::optional<std::int64_t> startingArtist,
                               std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static std::vector<std::int64_t> load(vantordb::Database &db);

    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::unique_ptr<LXTrackSource> trackSource(std::int64_t artist) const override;

private:
    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::optional<std::int64_t> startingTrack_;
};
