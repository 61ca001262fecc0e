#pragma once

#include "playback/sequences/LXGroupPlaySequence.h"

// Walks an artist source repeating the current artist, each artist's tracks in their order.
class LXRepeatOneArtistPlaySequence final : public LXRepeatOneGroupPlaySequence<LXArtistGroups> {
public:
    using LXRepeatOneGroupPlaySequence::LXRepeatOneGroupPlaySequence;
};
