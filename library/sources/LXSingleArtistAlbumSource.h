#pragma once

#include "library/sources/LXArrayAlbumSource.h"
#include "library/sources/LXSourceLoading.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The albums on which one apparent artist has tracks that pass the window's filter, by title and artist.
class LXSingleArtistAlbumSource final : public LXArrayAlbumSource {
public:
    // Loads the list and, with a starting track, the track's album to start in, in one synchronous call on
    // the window library's queue; throws the database's error.
    LXSingleArtistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue, std::int64_t artist,
                              std::optional<std::int64_t> startingTrack);

    // A source with its list and start already known.
    LXSingleArtistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue, std::int64_t artist,
                              std::vector<std::int64_t> albums, std::optional<std::int64_t> startingAlbum,
                              std::optional<std::int64_t> startingTrack);

    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    std::int64_t artist() const noexcept { return artist_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::unique_ptr<LXTrackSource> trackSource(std::int64_t album) const override;

private:
    LXSingleArtistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue, std::int64_t artist,
                              LXLoadedIDs loaded, std::optional<std::int64_t> startingTrack);

    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::int64_t artist_;
    std::optional<std::int64_t> startingTrack_;
};
