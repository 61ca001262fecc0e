#pragma once

#include "playback/sequences/LXPlaySequence.h"
#include "playback/sequences/LXPseudoRandomSequence.h"

#include "library/sources/LXTrackSource.h"

#include "playback/drbg/Xoshiro256.h"

#include <memory>
#include <optional>

// Plays every item of a track source once, in an order drawn when the sequence is made, the request's
// starting item first. The walk keeps its position and ignores the items it is given; the ends are final:
// nothing wraps and nothing is reshuffled.
class LXShuffleByTrackPlaySequence final : public LXPlaySequence {
public:
    // Draws the order at once, as LXPseudoRandomSequence does.
    explicit LXShuffleByTrackPlaySequence(std::unique_ptr<LXTrackSource> trackSource,
                                          std::optional<drbg::Xoshiro256PlusPlus> generator = std::nullopt);

    std::optional<LXPlayableItem> initialItem() override;
    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override;
    // Whether the walk has a position that way whose source position a live source still holds; the
    // only answers that look at the source's count now.
    bool hasItemBefore(const LXPlayableItem &item) override;
    bool hasItemAfter(const LXPlayableItem &item) override;

private:
    std::optional<LXPlayableItem> moveTo(std::int64_t pos);
    bool isPlayable(std::int64_t pos) const;

    std::unique_ptr<LXTrackSource> trackSource_;
    LXPseudoRandomSequence pseudoRandomSequence_;
};
