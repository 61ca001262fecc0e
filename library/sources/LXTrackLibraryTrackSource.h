#pragma once

#include "library/sources/LXTrackSource.h"

#include "library/LXTrackLibrary.h"

#include "database/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>

// The window's track list as it stands at each call: every answer is a query of the track library on the
// window library's queue, so the source follows filter and sort changes at once. A failed query is logged
// by the track library and answered with 0 or none.
class LXTrackLibraryTrackSource final : public LXTrackSource {
public:
    // The track library's window library must be alive; the source keeps its database queue.
    LXTrackLibraryTrackSource(std::shared_ptr<LXTrackLibrary> trackLibrary, std::optional<std::int64_t> startingTrack);

    const std::shared_ptr<LXTrackLibrary> &trackLibrary() const noexcept { return trackLibrary_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::int64_t count() const override;
    std::optional<LXPlayableItem> startingItem() const override;
    LXPlayableItem item(std::int64_t position) const override;
    // Found by the item's track alone.
    std::optional<std::int64_t> index(const LXPlayableItem &item) const override;

private:
    std::shared_ptr<LXTrackLibrary> trackLibrary_;
    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue_;
    std::optional<std::int64_t> startingTrack_;
};
