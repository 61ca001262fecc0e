#pragma once

#include "library/sources/LXTrackSource.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// A track source over a stored list of playable items, found by track and container together: the same
// track at two places of a playlist is two items.
class LXPlayableItemArrayTrackSource : public LXTrackSource {
public:
    const std::vector<LXPlayableItem> &items() const noexcept { return items_; }

    std::int64_t count() const final;
    std::optional<LXPlayableItem> startingItem() const final { return startingItem_; }
    LXPlayableItem item(std::int64_t position) const final;
    std::optional<std::int64_t> index(const LXPlayableItem &item) const final;

protected:
    LXPlayableItemArrayTrackSource(std::vector<LXPlayableItem> items, std::optional<LXPlayableItem> startingItem)
        : items_(std::move(items)), startingItem_(startingItem) {}

private:
    std::vector<LXPlayableItem> items_;
    std::optional<LXPlayableItem> startingItem_;
};
