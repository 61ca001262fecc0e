#pragma once

#include "playback/sequences/LXGroupPlaySequence.h"

// Walks an album source repeating the current album, each album's tracks in their order.
class LXRepeatOneAlbumPlaySequence final : public LXRepeatOneGroupPlaySequence<LXAlbumGroups> {
public:
    using LXRepeatOneGroupPlaySequence::LXRepeatOneGroupPlaySequence;
};
