#include "tests/playback/sequences/SequenceFixtures.h"

#include "playback/sequences/LXRepeatAllAlbumPlaySequence.h"
#include "playback/sequences/LXRepeatAllArtistPlaySequence.h"
#include "playback/sequences/LXRepeatOneAlbumPlaySequence.h"
#include "playback/sequences/LXRepeatOneArtistPlaySequence.h"
#include "playback/sequences/LXSequentialAlbumPlaySequence.h"
#include "playback/sequences/LXSequentialArtistPlaySequence.h"

using namespace sequences_test;

namespace {

enum class Mode { sequential, repeatOne, repeatAll };

struct Albums {
    using Source = TestAlbumSource;
    using Sequential = LXSequentialAlbumPlaySequence;
    using RepeatOne = LXRepeatOneAlbumPlaySequence;
    using RepeatAll = LXRepeatAllAlbumPlaySequence;
};

struct Artists {
    using Source = TestArtistSource;
    using Sequential = LXSequentialArtistPlaySequence;
    using RepeatOne = LXRepeatOneArtistPlaySequence;
    using RepeatAll = LXRepeatAllArtistPlaySequence;
};

// A walk over a source, in one mode, with the answers expected call after call.
struct Script {
    std::string description;
    Mode mode;
    GroupsSpec source;
    std::vector<Step> steps;
};

const GroupsSpec twoGroups{.groups = {A, B}, .tracks = {{A, {a1, a2}}, {B, {b1, b2}}}};

} // namespace

// The album and artist twins run the same scripts: they differ only in the source operations they call.
template <class Family>
class GroupSequenceTest : public testing::Test {
protected:
    static std::unique_ptr<LXPlaySequence> make(Mode mode, const GroupsSpec &spec) {
        auto source = std::make_unique<typename Family::Source>(spec);
        switch (mode) {
        case Mode::sequential: return std::make_unique<typename Family::Sequential>(std::move(source));
        case Mode::repeatOne: return std::make_unique<typename Family::RepeatOne>(std::move(source));
        case Mode::repeatAll: return std::make_unique<typename Family::RepeatAll>(std::move(source));
        }
        return nullptr;
    }

    static void run(const std::vector<Script> &scripts) {
        for (const Script &script : scripts) {
            SCOPED_TRACE(script.description);
            const std::unique_ptr<LXPlaySequence> sequence = make(script.mode, script.source);
            walk(*sequence, script.steps);
        }
    }
};

using Families = testing::Types<Albums, Artists>;
TYPED_TEST_SUITE(GroupSequenceTest, Families);

// Each step after the move checks the group the walk stands in: a neighbour inside the held track source,
// or else the entry into the next group.
TYPED_TEST(GroupSequenceTest, WalksTrackByTrackAndGroupByGroup) {
    TestFixture::run({
        {"sequential",
         Mode::sequential,
         twoGroups,
         {{initial(), "a1"},
          {after(a1), "a2"},
          {hasAfter(a2), "true"},
          {after(a2), "b1"},
          {after(b1), "b2"},
          {before(b1), "a2"},
          {before(a2), "a1"},
          {hasBefore(a1), "false"},
          {after(a2), "b1"},
          {hasAfter(b2), "false"},
          {after(b2), "none"},
          // Ended: the walk still moves inside the last group's tracks but no longer knows its group.
          {before(b2), "b1"},
          {hasBefore(b1), "false"},
          {before(b1), "none"},
          {after(b2), "none"},
          // initialItem puts the walk back into the start group.
          {initial(), "a1"},
          {after(a2), "b1"},
          {after(b1), "b2"}}},
        {"sequential off the front",
         Mode::sequential,
         twoGroups,
         {{before(a1), "none"}, {after(a1), "a2"}, {after(a2), "none"}, {initial(), "a1"}, {after(a2), "b1"}}},
        {"repeat one",
         Mode::repeatOne,
         twoGroups,
         {{initial(), "a1"},
          {after(a1), "a2"},
          {after(a2), "a1"},
          {before(a1), "a2"},
          {before(a2), "a1"},
          {hasAfter(a2), "true"},
          {hasBefore(a1), "true"}}},
        {"repeat all",
         Mode::repeatAll,
         twoGroups,
         {{initial(), "a1"},
          {after(a1), "a2"},
          {after(a2), "b1"},
          {after(b1), "b2"},
          {after(b2), "a1"},
          {after(a1), "a2"},
          {before(a1), "b2"},
          {before(b2), "b1"},
          {before(b1), "a2"},
          {hasAfter(b2), "true"},
          {hasBefore(a1), "true"}}},
        {"repeat all over one group",
         Mode::repeatAll,
         {.groups = {A}, .tracks = {{A, {a1, a2}}}},
         {{after(a2), "a1"}, {after(a1), "a2"}, {before(a1), "a2"}, {before(a2), "a1"}}},
    });
}

// An item outside the held track source moves the walk on (sequential, repeat all) or back to the
// group's other end (repeat one).
TYPED_TEST(GroupSequenceTest, AnItemOutsideTheCurrentGroupMovesTheWalk) {
    TestFixture::run({
        {"sequential", Mode::sequential, twoGroups, {{after(z), "b1"}, {after(z), "none"}}},
        {"sequential back", Mode::sequential, twoGroups, {{after(z), "b1"}, {before(z), "a2"}}},
        {"repeat one", Mode::repeatOne, twoGroups, {{after(z), "a1"}, {before(z), "a2"}, {after(b1), "a1"}}},
        {"repeat all", Mode::repeatAll, twoGroups, {{after(z), "b1"}, {after(z), "a1"}, {before(z), "b2"}}},
    });
}

// A group whose track source is empty or missing is entered like any other: the step into it answers
// none and the next step leaves it.
TYPED_TEST(GroupSequenceTest, AGroupWithoutTracksIsNotSkipped) {
    for (const std::int64_t middle : {E, M}) {
        const GroupsSpec spec{.groups = {A, middle, B}, .tracks = {{A, {a1, a2}}, {E, {}}, {B, {b1, b2}}}};
        TestFixture::run({
            {"sequential",
             Mode::sequential,
             spec,
             {{hasAfter(a2), "false"},
              {after(a2), "none"},
              {hasAfter(a2), "true"},
              {after(a2), "b1"},
              {hasBefore(b1), "false"},
              {before(b1), "none"},
              {before(b1), "a2"}}},
            {"repeat all", Mode::repeatAll, spec, {{after(a2), "none"}, {after(a2), "b1"}}},
        });
    }
}

TYPED_TEST(GroupSequenceTest, StartsInTheStartingGroupAtTheStartingTrack) {
    TestFixture::run({
        {"starting group and track",
         Mode::sequential,
         {.groups = {A, B}, .tracks = twoGroups.tracks, .startingGroup = B, .startingTrack = b2},
         {{initial(), "b2"}, {after(b2), "none"}}},
        {"starting group alone",
         Mode::repeatOne,
         {.groups = {A, B}, .tracks = twoGroups.tracks, .startingGroup = B},
         {{initial(), "b1"}, {after(b2), "b1"}}},
        // Made standing in the start group: the item after the one playing comes without initialItem().
        {"no initialItem",
         Mode::repeatAll,
         {.groups = {A, B}, .tracks = twoGroups.tracks, .startingGroup = B},
         {{after(b1), "b2"}, {after(b2), "a1"}}},
        {"starting group without tracks",
         Mode::sequential,
         {.groups = {A, B}, .tracks = {{A, {a1, a2}}}, .startingGroup = B},
         {{initial(), "none"}, {before(z), "a2"}}},
    });
}

TYPED_TEST(GroupSequenceTest, AnEmptySourceAnswersNothingButRepeatsStillSayYes) {
    const GroupsSpec empty{};
    TestFixture::run({
        {"sequential",
         Mode::sequential,
         empty,
         {{initial(), "none"},
          {after(z), "none"},
          {before(z), "none"},
          {hasAfter(z), "false"},
          {hasBefore(z), "false"}}},
        {"repeat one",
         Mode::repeatOne,
         empty,
         {{initial(), "none"}, {after(z), "none"}, {before(z), "none"}, {hasAfter(z), "true"}, {hasBefore(z), "true"}}},
        {"repeat all",
         Mode::repeatAll,
         empty,
         {{initial(), "none"}, {after(z), "none"}, {before(z), "none"}, {hasAfter(z), "true"}, {hasBefore(z), "true"}}},
    });
}
