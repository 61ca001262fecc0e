#pragma once

#include "library/sources/LXTrackSource.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// A track source over a stored list of track ids. Its items carry no container, and an item is found by
// its track alone, whatever container it names.
class LXTrackArrayTrackSource : public LXTrackSource {
public:
    const std::vector<std::int64_t> &tracks() const noexcept { return tracks_; }
    std::optional<std::int64_t> startingTrack() const noexcept { return startingTrack_; }

    std::int64_t count() const final;
    std::optional<LXPlayableItem> startingItem() const final;
    LXPlayableItem item(std::int64_t position) const final;
    std::optional<std::int64_t> index(const LXPlayableItem &item) const final;

protected:
    LXTrackArrayTrackSource(std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack)
        : tracks_(std::move(tracks)), startingTrack_(startingTrack) {}

private:
    std::vector<std::int64_t> tracks_;
    std::optional<std::int64_t> startingTrack_;
};
