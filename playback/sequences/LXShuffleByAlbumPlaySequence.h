#pragma once

#include "playback/sequences/LXGroupShufflePlaySequence.h"

// Plays the albums of an album source in a shuffled order, each album's tracks in their order.
class LXShuffleByAlbumPlaySequence final : public LXGroupShufflePlaySequence<LXAlbumGroups> {
public:
    using LXGroupShufflePlaySequence::LXGroupShufflePlaySequence;
};
