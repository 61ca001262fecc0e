#pragma once

#include "library/sources/LXArrayArtistSource.h"
#include "library/sources/LXSourceLoading.h"

#include "database/Database.h"
#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The apparent artists of several albums' tracks that pass the window's filter, by name.
class LXMultipleAlbumArtistSource final : public LXArrayArtistSource {
public:
    // Loads the list and, with a starting track, the artist to start in, in one synchronous call on the
    // window library's queue; throws the database's error. The start is the track's apparent artist, the
    // kind of artist that the list holds, so that an artist-level walk finds it there.
    LXMultipleAlbumArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                std::vector<std::int64_t> albums, std::optional<std::int64_t> startingTrack);

    // A source with its list and start already known.
    LXMultipleAlbumArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                std::vector<std::int64_t> albums, std::vector<std::int64_t> artists,
                                std::optional<std::int64_t> startingArtist, std::optional<std::int64_t> startingTrack);

    const std::shared_ptr<vantordb::DatabaseQueue> &databaseQueue() const noexcept { return databaseQueue_; }
    const std::vector<std::int64_t> &albums() const noexcept { return albums_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::unique_ptr<LXTrackSource> trackSource(std::int64_t artist) const override;

private:
    LXMultipleAlbumArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                std::vector<std::int64_t> albums, LXLoadedIDs loaded,
                                std::optional<std::int64_t> startingTrack);

    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::vector<std::int64_t> albums_;
    std::optional<std::int64_t> startingTrack_;
};
