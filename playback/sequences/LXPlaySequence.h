#pragma once

#include "library/LXPlayableItem.h"

#include "platform/foundation/Assertion.h"

#include <memory>
#include <optional>

class LXTrackSource;

// What the player asks of the current play request: the item playback starts with and the neighbours of
// an item. The absence of an item is an answer, never an error. A sequence may keep a position that the
// walk moves, so it is not safe for concurrent use: its one owner serialises every call.
class LXPlaySequence {
public:
    virtual ~LXPlaySequence() = default;
    LXPlaySequence(const LXPlaySequence &) = delete;
    LXPlaySequence &operator=(const LXPlaySequence &) = delete;

    virtual std::optional<LXPlayableItem> initialItem() = 0;
    virtual std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) = 0;
    virtual std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) = 0;
    // By default whether itemBefore() or itemAfter() answers an item; right only for a sequence whose walk
    // keeps no position, since those calls would otherwise move it.
    virtual bool hasItemBefore(const LXPlayableItem &item);
    virtual bool hasItemAfter(const LXPlayableItem &item);

protected:
    LXPlaySequence() = default;

    // The source a sequence walks; a sequence is never made without one.
    template <class Source>
    static const Source &requireSource(const std::unique_ptr<Source> &source) {
        NSParameterAssert(source != nullptr);
        return *source;
    }

    // Where playback enters a track source: the item the request named, else its first item; none without
    // a source.
    static std::optional<LXPlayableItem> initialItemOf(const LXTrackSource *trackSource);
};
