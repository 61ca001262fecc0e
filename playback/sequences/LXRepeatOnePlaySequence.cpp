/*
 * Both neighbours return the given item itself, never asking the source.
 */
#include "playback/sequences/LXRepeatOnePlaySequence.h"

std::optional<LXPlayableItem> LXRepeatOnePlaySequence::itemBefore(const LXPlayableItem &item) {
    return item;
}

std::optional<LXPlayableItem> LXRepeatOnePlaySequence::itemAfter(const LXPlayableItem &item) {
    return item;
}
