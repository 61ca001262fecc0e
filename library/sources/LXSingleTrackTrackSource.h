#pragma once

#include "library/sources/LXTrackSource.h"

#include <cstdint>
#include <optional>

// A source of one item, played as it is (its container included). It names no starting item, so a
// sequence starts at its first item, which is the item.
class LXSingleTrackTrackSource final : public LXTrackSource {
public:
    explicit LXSingleTrackTrackSource(const LXPlayableItem &track) : track_(track) {}

    const LXPlayableItem &track() const noexcept { return track_; }

    std::int64_t count() const override { return 1; }
    std::optional<LXPlayableItem> startingItem() const override { return std::nullopt; }
    // Position 0 only; any other stops the process.
    LXPlayableItem item(std::int64_t position) const override;
    std::optional<std::int64_t> index(const LXPlayableItem &item) const override;

private:
    LXPlayableItem track_;
};
