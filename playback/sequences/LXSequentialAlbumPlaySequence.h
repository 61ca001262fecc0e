#pragma once

#include "playback/sequences/LXGroupPlaySequence.h"

// Walks an album source once through, album after album, each album's tracks in their order.
class LXSequentialAlbumPlaySequence final : public LXSequentialGroupPlaySequence<LXAlbumGroups> {
public:
    using LXSequentialGroupPlaySequence::LXSequentialGroupPlaySequence;
};
