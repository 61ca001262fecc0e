#pragma once

#include "playback/sequences/LXGroupPlaySequence.h"

// Walks an artist source once through, artist after artist, each artist's tracks in their order.
class LXSequentialArtistPlaySequence final : public LXSequentialGroupPlaySequence<LXArtistGroups> {
public:
    using LXSequentialGroupPlaySequence::LXSequentialGroupPlaySequence;
};
