#pragma once

#include "playback/sequences/LXTrackSourcePlaySequence.h"

#include <optional>

// Plays a track source once through, in its order: no neighbour at either end or of an item not in it.
class LXSequentialPlaySequence final : public LXTrackSourcePlaySequence {
public:
    using LXTrackSourcePlaySequence::LXTrackSourcePlaySequence;

    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override;
};
