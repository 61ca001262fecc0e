#pragma once

#include "playback/sequences/LXPlaySequence.h"
#include "playback/sequences/LXPlaySequenceGroups.h"
#include "playback/sequences/LXPseudoRandomSequence.h"
#include "playback/sequences/LXWalkDirection.h"

#include "library/sources/LXTrackSource.h"

#include "playback/drbg/Xoshiro256.h"

#include <cstdint>
#include <memory>
#include <optional>

// Plays the groups of a source (albums or artists: `Groups` is LXAlbumGroups or LXArtistGroups) once each,
// in an order drawn when the sequence is made with the request's starting group first, and each group's
// tracks in their own order. The walk keeps its position in the order and the held group's track source;
// the ends are final. Until initialItem() has loaded the first group no track source is held, so the item
// after any item is the entry item of the group at position 1.
template <class Groups>
class LXGroupShufflePlaySequence : public LXPlaySequence {
public:
    using Source = typename Groups::Source;

    // Draws the order at once, as LXPseudoRandomSequence does.
    explicit LXGroupShufflePlaySequence(std::unique_ptr<Source> source,
                                        std::optional<drbg::Xoshiro256PlusPlus> generator = std::nullopt);

    std::optional<LXPlayableItem> initialItem() final;
    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) final;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) final;
    bool hasItemBefore(const LXPlayableItem &item) final;
    bool hasItemAfter(const LXPlayableItem &item) final;

private:
    // The item's neighbour in the held track source; else the walk moves to the next position of the order
    // and answers the entry item of its group (none for a group without tracks, which is not skipped).
    std::optional<LXPlayableItem> step(const LXPlayableItem &item, LXWalkDirection direction);
    // Whether step() answers an item; changes nothing.
    bool canStep(const LXPlayableItem &item, LXWalkDirection direction) const;
    // The position next to the walk's in that direction, when the order has one.
    std::optional<std::int64_t> neighbourPos(LXWalkDirection direction) const;
    std::unique_ptr<LXTrackSource> trackSourceAt(std::int64_t pos) const;

    std::unique_ptr<Source> source_;
    std::unique_ptr<LXTrackSource> trackSource_;
    LXPseudoRandomSequence pseudoRandomSequence_;
};

extern template class LXGroupShufflePlaySequence<LXAlbumGroups>;
extern template class LXGroupShufflePlaySequence<LXArtistGroups>;
