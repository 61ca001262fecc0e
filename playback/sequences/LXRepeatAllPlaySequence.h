#pragma once

#include "playback/sequences/LXTrackSourcePlaySequence.h"

#include <optional>

// Plays a track source in its order and starts again at the other end: the neighbour past either end, or of an
// item not in the source, is the source's first (going forward) or last (going back) item.
class LXRepeatAllPlaySequence final : public LXTrackSourcePlaySequence {
public:
    using LXTrackSourcePlaySequence::LXTrackSourcePlaySequence;

    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override;
    bool hasItemBefore(const LXPlayableItem &) override { return true; }
    bool hasItemAfter(const LXPlayableItem &) override { return true; }
};
