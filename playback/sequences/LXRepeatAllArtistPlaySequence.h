#pragma once

#include "playback/sequences/LXGroupPlaySequence.h"

// Walks an artist source artist after artist, the first again after the last, each artist's tracks in their order.
class LXRepeatAllArtistPlaySequence final : public LXRepeatAllGroupPlaySequence<LXArtistGroups> {
public:
    using LXRepeatAllGroupPlaySequence::LXRepeatAllGroupPlaySequence;
};
