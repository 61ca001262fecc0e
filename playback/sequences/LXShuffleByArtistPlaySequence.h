#pragma once

#include "playback/sequences/LXGroupShufflePlaySequence.h"

// Plays the artists of an artist source in a shuffled order, each artist's tracks in their order.
class LXShuffleByArtistPlaySequence final : public LXGroupShufflePlaySequence<LXArtistGroups> {
public:
    using LXGroupShufflePlaySequence::LXGroupShufflePlaySequence;
};
