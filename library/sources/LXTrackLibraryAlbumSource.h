#pragma once

#include "library/sources/LXArrayAlbumSource.h"
#include "library/sources/LXSourceLoading.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The albums of the window's track list, in the order their tracks first appear there.
class LXTrackLibraryAlbumSource final : public LXArrayAlbumSource {
public:
    // Loads the list and, with a starting track, the track's album to start in, in one synchronous call on
    // the window library's queue; throws the database's error.
    LXTrackLibraryAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                              std::optional<std::int64_t> startingTrack);

    // A source with its list and start already known.
    LXTrackLibraryAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue, std::vector<std::int64_t> albums,
                              std::optional<std::int64_t> startingAlbum, std::optional<std::int64_t> startingTrack);

    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::unique_ptr<LXTrackSource> trackSource(std::int64_t album) const override;

private:
    LXTrackLibraryAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue, LXLoadedIDs loaded,
                              std::optional<std::int64_t> startingTrack);

    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::optional<std::int64_t> startingTrack_;
};
