#pragma once

#include "library/sources/LXArrayAlbumSource.h"

#include "library/LXPlayableItem.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The albums of a playlist's entries that pass the window's filter, in the order of their first entries.
class LXPlaylistAlbumSource final : public LXArrayAlbumSource {
public:
    LXPlaylistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue, std::int64_t playlist,
                          std::vector<std::int64_t> albums, std::optional<std::int64_t> startingAlbum,
                          std::optional<LXPlayableItem> startingItem);

    // Loads the list on the window library's connection; throws the database's error.
    static std::vector<std::int64_t> load(vantordb::Database &db, std::int64_t playlist);

    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    std::int64_t playlist() const noexcept { return playlist_; }
    const std::optional<LXPlayableItem> &startingItem() const noexcept { return startingItem_; }

    std::unique_ptr<LXTrackSource> trackSource(std::int64_t album) const override;

private:
    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::int64_t playlist_;
    std::optional<LXPlayableItem> startingItem_;
};
