#pragma once

#include "library/LXPlayableItem.h"

#include <cstdint>
#include <optional>

// An ordered list of playable items that a play sequence walks, with the item the play request named.
// Sources are immutable once made, so copies may be used on different threads; the live ones query the
// window library on its database queue and must not be used from that queue.
class LXTrackSource {
public:
    virtual ~LXTrackSource() = default;

    virtual std::int64_t count() const = 0;
    // The item the request named, or none; it need not be in the list.
    virtual std::optional<LXPlayableItem> startingItem() const = 0;
    // The position must lie in 0 to count() - 1; any other stops the process.
    virtual LXPlayableItem item(std::int64_t position) const = 0;
    // The position of the first entry that matches the item.
    virtual std::optional<std::int64_t> index(const LXPlayableItem &item) const = 0;

    std::optional<LXPlayableItem> firstItem() const;
    std::optional<LXPlayableItem> lastItem() const;
    // The neighbours of an item's first occurrence; none at either end (nothing wraps around) and for an
    // item not in the list.
    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) const;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) const;

protected:
    LXTrackSource() = default;
    LXTrackSource(const LXTrackSource &) = default;
    LXTrackSource &operator=(const LXTrackSource &) = default;
};
