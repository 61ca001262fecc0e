/*
 * Holds the one track source, asserting on construction that one was given. It enters that source
 * by the base class's shared rule.
 */
#include "playback/sequences/LXTrackSourcePlaySequence.h"

#include <utility>

LXTrackSourcePlaySequence::LXTrackSourcePlaySequence(std::unique_ptr<LXTrackSource> trackSource)
    : trackSource_(std::move(trackSource)) {
    requireSource(trackSource_);
}

std::optional<LXPlayableItem> LXTrackSourcePlaySequence::initialItem() {
    return initialItemOf(trackSource_.get());
}
