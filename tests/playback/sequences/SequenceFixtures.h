#pragma once

#include "playback/sequences/LXPlaySequence.h"

#include "library/sources/LXArrayAlbumSource.h"
#include "library/sources/LXArrayArtistSource.h"
#include "library/sources/LXTrackArrayTrackSource.h"

#include "library/LXPlayableItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Small in-memory sources and a way to write a walk as a table of calls and the answers expected.

namespace sequences_test {

using IDs = std::vector<std::int64_t>;

// Tracks and groups (albums or artists) with the names the tables use: a group A holds a1 and a2, B holds
// b1 and b2, E holds nothing and M has no track source at all; z is in no source.
inline constexpr std::int64_t a = 9001, b = 9002, c = 9003, z = 9026;
inline constexpr std::int64_t a1 = 9101, a2 = 9102, b1 = 9201, b2 = 9202;
inline constexpr std::int64_t A = 1000, B = 2000, E = 3000, M = 4000;

inline LXPlayableItem item(std::int64_t track) {
    return {track, LXTrackContainerType::none()};
}

inline std::string name(std::int64_t track) {
    static const std::map<std::int64_t, std::string> names{{a, "a"},   {b, "b"},   {c, "c"},   {z, "z"},
                                                           {a1, "a1"}, {a2, "a2"}, {b1, "b1"}, {b2, "b2"}};
    const auto found = names.find(track);
    return found != names.end() ? found->second : std::to_string(track);
}

inline std::string name(const std::optional<LXPlayableItem> &item) {
    return item ? name(item->track) : "none";
}

class TestTrackSource final : public LXTrackArrayTrackSource {
public:
    explicit TestTrackSource(std::vector<std::int64_t> tracks, std::optional<std::int64_t> startingTrack = std::nullopt)
        : LXTrackArrayTrackSource(std::move(tracks), startingTrack) {}
};

inline std::unique_ptr<LXTrackSource> tracks(std::vector<std::int64_t> tracks,
                                             std::optional<std::int64_t> startingTrack = std::nullopt) {
    return std::make_unique<TestTrackSource>(std::move(tracks), startingTrack);
}

// What a test album or artist source holds: its groups in order, each group's tracks (a group without an
// entry has no track source, as when loading it fails), and the request's start.
struct GroupsSpec {
    std::vector<std::int64_t> groups;
    std::map<std::int64_t, std::vector<std::int64_t>> tracks;
    std::optional<std::int64_t> startingGroup = std::nullopt;
    std::optional<std::int64_t> startingTrack = std::nullopt;
};

// An album source (Base LXArrayAlbumSource) or artist source (LXArrayArtistSource) over a GroupsSpec,
// handing the starting track on to the starting group's track source only, as the library's sources do.
template <class Base>
class TestGroupSource final : public Base {
public:
    explicit TestGroupSource(GroupsSpec spec) : Base(spec.groups, spec.startingGroup), spec_(std::move(spec)) {}

    std::unique_ptr<LXTrackSource> trackSource(std::int64_t group) const override {
        const auto found = spec_.tracks.find(group);
        if (found == spec_.tracks.end()) {
            return nullptr;
        }
        return tracks(found->second, spec_.startingGroup == group ? spec_.startingTrack : std::nullopt);
    }

private:
    GroupsSpec spec_;
};

using TestAlbumSource = TestGroupSource<LXArrayAlbumSource>;
using TestArtistSource = TestGroupSource<LXArrayArtistSource>;

// One call on a sequence, answered as a track's name, "none", "true" or "false".
struct Call {
    std::string description;
    std::function<std::string(LXPlaySequence &)> run;
};

inline Call initial() {
    return {"initialItem", [](LXPlaySequence &sequence) { return name(sequence.initialItem()); }};
}

inline Call after(std::int64_t track) {
    return {"itemAfter " + name(track),
            [track](LXPlaySequence &sequence) { return name(sequence.itemAfter(item(track))); }};
}

inline Call before(std::int64_t track) {
    return {"itemBefore " + name(track),
            [track](LXPlaySequence &sequence) { return name(sequence.itemBefore(item(track))); }};
}

inline Call hasAfter(std::int64_t track) {
    return {"hasItemAfter " + name(track),
            [track](LXPlaySequence &sequence) { return sequence.hasItemAfter(item(track)) ? "true" : "false"; }};
}

inline Call hasBefore(std::int64_t track) {
    return {"hasItemBefore " + name(track),
            [track](LXPlaySequence &sequence) { return sequence.hasItemBefore(item(track)) ? "true" : "false"; }};
}

struct Step {
    Call call;
    std::string answer;
};

// Runs the steps in order on one sequence: each answer depends on where the steps before left the walk.
inline void walk(LXPlaySequence &sequence, const std::vector<Step> &steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].call.run(sequence), steps[i].answer)
            << "step " << i + 1 << ", " << steps[i].call.description;
    }
}

// The tracks from initialItem() on, through itemAfter() until it answers none; a walk that would never end
// stops after 1,000 tracks.
inline std::vector<std::int64_t> playThrough(LXPlaySequence &sequence) {
    std::vector<std::int64_t> played;
    for (std::optional<LXPlayableItem> current = sequence.initialItem(); current && played.size() < 1000;
         current = sequence.itemAfter(*current)) {
        played.push_back(current->track);
    }
    return played;
}

} // namespace sequences_test
