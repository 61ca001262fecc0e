#pragma once

#include "engine/decoding/KMRAudioDecoding.h"

#include "library/LXPlayableItem.h"

#include <memory>
#include <optional>

// What the application's player needs of its window's player controller. The player never holds the play
// sequence itself: each question about it is one call here, which the controller answers under its own
// lock, so that the main thread and the player's threads can ask at the same time.
class LXTrackProviding {
public:
    virtual ~LXTrackProviding() = default;

    // Rebuilds a sequence that a change marked, from the item now playing.
    virtual void updatePlaySequence() = 0;
    // The neighbours of an item in the current sequence; none without a sequence.
    virtual std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) = 0;
    virtual std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) = 0;
    // The item to queue after the one whose decoding completed. A sequence that a change marked, or that
    // updatePlaySequence() rebuilt from another item since, is first rebuilt from this item, in the same
    // step: decoding runs ahead of what is heard, and a walk rebuilt from an earlier item could come to
    // this item again. When there is none, playback ends with that item, and the controller remembers it
    // to drop the sequence once it has been heard.
    virtual std::optional<LXPlayableItem> nextItemAfter(const LXPlayableItem &item) = 0;
    virtual bool hasItemBefore(const LXPlayableItem &item) = 0;
    virtual bool hasItemAfter(const LXPlayableItem &item) = 0;

    // A decoder for the item, ready to be handed to the engine; throws what the library, the file or the
    // decoder failed with.
    virtual std::shared_ptr<KMRPCMDecoding> makeDecoder(const LXPlayableItem &item) = 0;
    // The linear gain to play the item at; throws the database's error.
    virtual float replayGainLinearGain(const LXPlayableItem &item) = 0;

protected:
    LXTrackProviding() = default;
    LXTrackProviding(const LXTrackProviding &) = default;
    LXTrackProviding &operator=(const LXTrackProviding &) = default;
};
