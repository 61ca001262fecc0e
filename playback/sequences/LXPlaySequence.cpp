/*
 * Gives the base sequence its default neighbour tests, which simply call the moving methods, and
 * the shared way into a track source: the request's starting item when there is one, else the
 * first item.
 */
#include "playback/sequences/LXPlaySequence.h"

#include "library/sources/LXTrackSource.h"

bool LXPlaySequence::hasItemBefore(const LXPlayableItem &item) {
    return itemBefore(item).has_value();
}

bool LXPlaySequence::hasItemAfter(const LXPlayableItem &item) {
    return itemAfter(item).has_value();
}

std::optional<LXPlayableItem> LXPlaySequence::initialItemOf(const LXTrackSource *trackSource) {
    if (trackSource == nullptr) {
        return std::nullopt;
    }
    if (std::optional<LXPlayableItem> starting = trackSource->startingItem()) {
        return starting;
    }
    return trackSource->firstItem();
}
