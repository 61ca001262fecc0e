#pragma once

#include "playback/sequences/LXTrackSourcePlaySequence.h"

#include <optional>

// Plays one item again and again: every neighbour of an item is the item itself, whatever the source holds.
class LXRepeatOnePlaySequence final : public LXTrackSourcePlaySequence {
public:
    using LXTrackSourcePlaySequence::LXTrackSourcePlaySequence;

    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override;
    bool hasItemBefore(const LXPlayableItem &) override { return true; }
    bool hasItemAfter(const LXPlayableItem &) override { return true; }
};
