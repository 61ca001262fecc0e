/*
 * Both neighbours pass the source's own answer straight through, so an end or an unknown item
 * yields none.
 */
#include "playback/sequences/LXSequentialPlaySequence.h"

std::optional<LXPlayableItem> LXSequentialPlaySequence::itemBefore(const LXPlayableItem &item) {
    return trackSource().itemBefore(item);
}

std::optional<LXPlayableItem> LXSequentialPlaySequence::itemAfter(const LXPlayableItem &item) {
    return trackSource().itemAfter(item);
}
