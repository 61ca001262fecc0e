#pragma once

#include "playback/sequences/LXPlaySequence.h"
#include "playback/sequences/LXPlaySequenceGroups.h"
#include "playback/sequences/LXWalkDirection.h"

#include "library/sources/LXTrackSource.h"

#include <cstdint>
#include <memory>
#include <optional>

// A walk group by group (album by album, or artist by artist: `Groups` is LXAlbumGroups or LXArtistGroups)
// and, inside each group, track by track through the group's track source. The walk stands in one group:
// `current` with its track source, loaded when the walk enters it. A group without a track source is
// walked as a group without tracks: entering it answers none, it is not skipped.
template <class Groups>
class LXGroupPlaySequence : public LXPlaySequence {
public:
    using Source = typename Groups::Source;

    // Stands in the start group at once, so that the item after the one playing is found without a call
    // of initialItem().
    explicit LXGroupPlaySequence(std::unique_ptr<Source> source);

    // Puts the walk back into the start group (the source's starting group, else its first) and answers
    // where its track source starts; changes nothing for an empty source.
    std::optional<LXPlayableItem> initialItem() final;

protected:
    // The item's neighbour in the held track source; else the walk enters the neighbouring group and
    // answers its entry item. The item need not belong to the current group: one that is not in its track
    // source moves the walk on. Where no group lies beyond, the walk ends (no group is current, the track
    // source stays held, so it still moves inside it) or, with `wrap`, enters the group at the other end.
    std::optional<LXPlayableItem> step(const LXPlayableItem &item, LXWalkDirection direction, bool wrap);
    // Whether step() without `wrap` answers an item; changes nothing (the neighbouring group's track
    // source is loaded for the test and dropped).
    bool canStep(const LXPlayableItem &item, LXWalkDirection direction) const;
    // The item's neighbour in the held track source, else the entry item of its other end; the walk
    // never leaves the current group.
    std::optional<LXPlayableItem> stepWithin(const LXPlayableItem &item, LXWalkDirection direction) const;

private:
    std::optional<std::int64_t> startGroup() const;
    std::optional<std::int64_t> neighbourGroup(std::int64_t group, LXWalkDirection direction) const;
    // The group a wrapping walk enters: the first going forward, the last going back.
    std::optional<std::int64_t> endGroup(LXWalkDirection direction) const;
    void enter(std::int64_t group);

    std::unique_ptr<Source> source_;
    std::unique_ptr<LXTrackSource> trackSource_;
    std::optional<std::int64_t> current_;
};

// Off: the walk ends after the last group (and before the first).
template <class Groups>
class LXSequentialGroupPlaySequence : public LXGroupPlaySequence<Groups> {
public:
    using LXGroupPlaySequence<Groups>::LXGroupPlaySequence;

    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override;
    bool hasItemBefore(const LXPlayableItem &item) override;
    bool hasItemAfter(const LXPlayableItem &item) override;
};

// One: the current group plays again and again.
template <class Groups>
class LXRepeatOneGroupPlaySequence : public LXGroupPlaySequence<Groups> {
public:
    using LXGroupPlaySequence<Groups>::LXGroupPlaySequence;

    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override;
    bool hasItemBefore(const LXPlayableItem &) override { return true; }
    bool hasItemAfter(const LXPlayableItem &) override { return true; }
};

// All: after the last group comes the first again, before the first the last.
template <class Groups>
class LXRepeatAllGroupPlaySequence : public LXGroupPlaySequence<Groups> {
public:
    using LXGroupPlaySequence<Groups>::LXGroupPlaySequence;

    std::optional<LXPlayableItem> itemBefore(const LXPlayableItem &item) override;
    std::optional<LXPlayableItem> itemAfter(const LXPlayableItem &item) override;
    bool hasItemBefore(const LXPlayableItem &) override { return true; }
    bool hasItemAfter(const LXPlayableItem &) override { return true; }
};

extern template class LXGroupPlaySequence<LXAlbumGroups>;
extern template class LXGroupPlaySequence<LXArtistGroups>;
extern template class LXSequentialGroupPlaySequence<LXAlbumGroups>;
extern template class LXSequentialGroupPlaySequence<LXArtistGroups>;
extern template class LXRepeatOneGroupPlaySequence<LXAlbumGroups>;
extern template class LXRepeatOneGroupPlaySequence<LXArtistGroups>;
extern template class LXRepeatAllGroupPlaySequence<LXAlbumGroups>;
extern template class LXRepeatAllGroupPlaySequence<LXArtistGroups>;
