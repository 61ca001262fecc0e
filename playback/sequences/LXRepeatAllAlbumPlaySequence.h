#pragma once

#include "playback/sequences/LXGroupPlaySequence.h"

// Walks an album source album after album, the first again after the last, each album's tracks in their order.
class LXRepeatAllAlbumPlaySequence final : public LXRepeatAllGroupPlaySequence<LXAlbumGroups> {
public:
    using LXRepeatAllGroupPlaySequence::LXRepeatAllGroupPlaySequence;
};
