#pragma once

#include "library/sources/LXArtistSource.h"

#include "library/LXArtistLibrary.h"

#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>

// The window's artist list as it stands at each call: every answer is a query of the artist library on the
// window library's queue, so the source follows filter and sort changes at once. A failed query is logged
// by the artist library and answered with 0 or none.
class LXArtistLibraryArtistSource final : public LXArtistSource {
public:
    // The artist library's window library must be alive; the source keeps its database queue.
    LXArtistLibraryArtistSource(std::shared_ptr<LXArtistLibrary> artistLibrary,
                                std::optional<std::int64_t> startingArtist, std::optional<std::int64_t> startingTrack);

    const std::shared_ptr<LXArtistLibrary> &artistLibrary() const noexcept { return artistLibrary_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::int64_t count() const override;
    std::optional<std::int64_t> startingArtist() const override { return startingArtist_; }
    std::int64_t artist(std::int64_t position) const override;
    std::optional<std::int64_t> index(std::int64_t artist) const override;
    // The artist's tracks that pass the window's filter, as LXSingleArtistTrackSource loads them.
    std::unique_ptr<LXTrackSource> trackSource(std::int64_t artist) const override;

private:
    std::shared_ptr<LXArtistLibrary> artistLibrary_;
    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::optional<std::int64_t> startingArtist_;
    std::optional<std::int64_t> startingTrack_;
};
