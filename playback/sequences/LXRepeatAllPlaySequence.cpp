/*
 * Wraps the source's own neighbours. When the source answers none, at an end or for an item it
 * lacks, going forward falls back to the first item and going back to the last.
 */
#include "playback/sequences/LXRepeatAllPlaySequence.h"

std::optional<LXPlayableItem> LXRepeatAllPlaySequence::itemBefore(const LXPlayableItem &item) {
    if (std::optional<LXPlayableItem> before = trackSource().itemBefore(item)) {
        return before;
    }
    return trackSource().lastItem();
}

std::optional<LXPlayableItem> LXRepeatAllPlaySequence::itemAfter(const LXPlayableItem &item) {
    if (std::optional<LXPlayableItem> after = trackSource().itemAfter(item)) {
        return after;
    }
    return trackSource().firstItem();
}
