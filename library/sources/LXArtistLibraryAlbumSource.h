#pragma once

#include "library/sources/LXArrayAlbumSource.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The albums of the window's artist list, artist by artist in the window's artist order, each artist's
// albums by title.
class LXArtistLibraryAlbumSource final : public LXArrayAlbumSource {
public:
    LXArtistLibraryAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue, std::vector<std::int64_t> albums,
                               std::optional<std::int64_t> startingAlbum, std::optional<std::int64_t> startingTrack);

    // Loads the list on the window library's connection; throws the database's error.
    static std::vector<std::int64_t> load(vantordb::Database &db);

    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::unique_ptr<LXTrackSource> trackSource(std::int64_t album) const override;

private:
    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::optional<std::int64_t> startingTrack_;
};
