#pragma once

#include "library/sources/LXAlbumSource.h"

#include "library/LXAlbumLibrary.h"

#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>

// The window's album list as it stands at each call: every answer is a query of the album library on the
// window library's queue, so the source follows filter and sort changes at once. A failed query is logged
// by the album library and answered with 0 or none.
class LXAlbumLibraryAlbumSource final : public LXAlbumSource {
public:
    // The album library's window library must be alive; the source keeps its database queue.
    LXAlbumLibraryAlbumSource(std::shared_ptr<LXAlbumLibrary> albumLibrary, std::optional<std::int64_t> startingAlbum,
                              std::optional<std::int64_t> startingTrack);

    const std::shared_ptr<LXAlbumLibrary> &albumLibrary() const noexcept { return albumLibrary_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::int64_t count() const override;
    std::optional<std::int64_t> startingAlbum() const override { return startingAlbum_; }
    std::int64_t album(std::int64_t position) const override;
    std::optional<std::int64_t> index(std::int64_t album) const override;
    // The album's tracks that pass the window's filter, as LXSingleAlbumTrackSource loads them.
    std::unique_ptr<LXTrackSource> trackSource(std::int64_t album) const override;

private:
    std::shared_ptr<LXAlbumLibrary> albumLibrary_;
    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::optional<std::int64_t> startingAlbum_;
    std::optional<std::int64_t> startingTrack_;
};
