/*
 * Tests LXPseudoRandomSequence and the track, album and artist shuffles that walk orders drawn
 * from a generator. Most tests pass seeded(), so the drawn order is known in advance, and the
 * track shuffle's order over tenTracks() is the order LXPseudoRandomSequence draws for ten
 * positions, plus 100. Whole play-throughs are compared with playThrough(), and step-by-step
 * answers are checked with walk() from SequenceFixtures.h. The album and artist tests are typed
 * tests: one body runs once with an album source and shuffle and once with an artist source and
 * shuffle.
 */
#include "tests/playback/sequences/SequenceFixtures.h"

#include "playback/sequences/LXPseudoRandomSequence.h"
#include "playback/sequences/LXShuffleByAlbumPlaySequence.h"
#include "playback/sequences/LXShuffleByArtistPlaySequence.h"
#include "playback/sequences/LXShuffleByTrackPlaySequence.h"

#include "playback/drbg/SplitMix64.h"
#include "playback/drbg/Xoshiro256.h"

using namespace sequences_test;

namespace {

// A generator with a fixed state, so every call returns an equal generator and every sequence
// built from one draws the same order; the generator test below relies on that equality.
drbg::Xoshiro256PlusPlus seeded() {
    return drbg::Xoshiro256PlusPlus({1, 2, 3, 4});
}

// Ten tracks 100 to 109, so that the track at source position i is 100 + i.
IDs tenTracks() {
    IDs tracks;
    for (std::int64_t i = 0; i < 10; ++i) {
        tracks.push_back(100 + i);
    }
    return tracks;
}

// The order that the seeded generator draws for ten positions, as tracks of tenTracks().
const IDs seededOrder{100, 101, 102, 103, 107, 104, 109, 106, 105, 108};

// A live list that the test shortens, as the window's sorted list follows its filter. Like the library's
// live sources it answers a position it no longer holds with track 0.
class ShrinkingTrackSource final : public LXTrackSource {
public:
    // The list is shared, so the test keeps a handle to it and can shorten it after the sequence
    // has taken ownership of the source.
    explicit ShrinkingTrackSource(std::shared_ptr<IDs> tracks) : tracks_(std::move(tracks)) {}

    std::int64_t count() const override { return static_cast<std::int64_t>(tracks_->size()); }
    std::optional<LXPlayableItem> startingItem() const override { return std::nullopt; }
    LXPlayableItem item(std::int64_t position) const override {
        // A position at or past the current count answers track 0 instead of indexing past the
        // vector; after resize(4), item(7) gives 0.
        return sequences_test::item(position < count() ? (*tracks_)[static_cast<std::size_t>(position)] : 0);
    }
    // A linear search that gives the position of the first equal track, or nullopt when the list
    // no longer holds it.
    std::optional<std::int64_t> index(const LXPlayableItem &item) const override {
        const auto found = std::find(tracks_->begin(), tracks_->end(), item.track);
        return found != tracks_->end() ? std::optional<std::int64_t>(found - tracks_->begin()) : std::nullopt;
    }

private:
    std::shared_ptr<IDs> tracks_;
};

} // namespace

// Moving a start to the front keeps the others in drawn order: with start 7, {0, 1, 2, 3, 7, 4,
// ...} becomes {7, 0, 1, 2, 3, 4, ...}. A start of 10 lies outside the ten positions and leaves
// the order as drawn. pos() is 0 in every case.
TEST(PseudoRandomSequenceTest, ShufflesFrontToBackAndMovesTheStartToTheFront) {
    const struct {
        std::string description;
        std::function<drbg::Xoshiro256PlusPlus()> generator;
        std::optional<std::int64_t> start;
        IDs expected;
    } cases[] = {
        {"seeded", seeded, std::nullopt, {0, 1, 2, 3, 7, 4, 9, 6, 5, 8}},
        {"seeded, starting at 7", seeded, 7, {7, 0, 1, 2, 3, 4, 9, 6, 5, 8}},
        {"seeded, starting at 3", seeded, 3, {3, 0, 1, 2, 7, 4, 9, 6, 5, 8}},
        {"seeded, starting outside", seeded, 10, {0, 1, 2, 3, 7, 4, 9, 6, 5, 8}},
        {"seeded from SplitMix64 of state 0",
         [] {
             // SplitMix64 with state 0 fills the Xoshiro state through drbg::fromGenerator, which
             // draws an order different from seeded().
             drbg::SplitMix64 parent({0});
             return drbg::Xoshiro256PlusPlus(drbg::fromGenerator, parent);
         },
         std::nullopt,
         {3, 4, 1, 0, 6, 5, 9, 2, 8, 7}},
    };
    for (const auto &testCase : cases) {
        // Each case calls its generator factory afresh, so no case sees draws left by another.
        LXPseudoRandomSequence sequence(10, testCase.generator());
        if (testCase.start) {
            sequence.moveToFront(*testCase.start);
        }
        EXPECT_EQ(IDs(sequence.begin(), sequence.end()), testCase.expected) << testCase.description;
        EXPECT_EQ(sequence.pos(), 0) << testCase.description;
    }
}

// The generator is compared after the shuffle: zero or one positions leave it untouched, while
// three positions advance it by exactly two next() calls.
TEST(PseudoRandomSequenceTest, KeepsTheGeneratorAsTheShuffleLeavesIt) {
    for (const std::int64_t count : {0, 1}) {
        const LXPseudoRandomSequence sequence(count, seeded());
        EXPECT_EQ(sequence.count(), count);
        EXPECT_EQ(sequence.drbg(), seeded()) << count << " positions draw nothing";
    }
    drbg::Xoshiro256PlusPlus afterTwoDraws = seeded();
    afterTwoDraws.next();
    afterTwoDraws.next();
    const LXPseudoRandomSequence three(3, seeded());
    EXPECT_EQ(three.drbg(), afterTwoDraws);
}

// Start 107 is source position 7, so the order matches the moveToFront(7) case above, plus 100. z
// is in no source, so its start is ignored and the plain seeded order plays.
TEST(ShuffleByTrackTest, PlaysEveryTrackOnceInTheDrawnOrderFromTheStartingTrack) {
    const struct {
        std::optional<std::int64_t> start;
        IDs expected;
    } cases[] = {
        {std::nullopt, seededOrder},
        {107, {107, 100, 101, 102, 103, 104, 109, 106, 105, 108}},
        {103, {103, 100, 101, 102, 107, 104, 109, 106, 105, 108}},
        {z, seededOrder},
    };
    for (const auto &testCase : cases) {
        LXShuffleByTrackPlaySequence sequence(tracks(tenTracks(), testCase.start), seeded());
        // value_or(0) only labels the case; name(0) prints "0".
        EXPECT_EQ(playThrough(sequence), testCase.expected) << name(testCase.start.value_or(0));
    }
}

// The walk ignores the item it is given and stops at both ends of the order, where it stays.
TEST(ShuffleByTrackTest, WalksTheOrderWithStickyEnds) {
    LXShuffleByTrackPlaySequence sequence(tracks(tenTracks()), seeded());
    // At the front, itemBefore answers none and the walk stays put, so the first itemAfter still
    // reaches 101, the order's second track.
    walk(sequence, {{initial(), "100"},
                    {hasBefore(z), "false"},
                    {before(z), "none"},
                    {before(z), "none"},
                    {hasAfter(z), "true"},
                    {after(z), "101"},
                    {before(z), "100"},
                    {after(a), "101"}});
    // Seven more steps from order position 1 leave the walk at position 8 (track 105), so the next
    // step reaches the last track, 108.
    for (int i = 0; i < 7; ++i) {
        sequence.itemAfter(item(z));
    }
    // Past the end, itemAfter answers none twice while the walk stays on 108, so itemBefore gives
    // 105; initialItem still gives the first of the order.
    walk(sequence, {{after(z), "108"},
                    {hasAfter(z), "false"},
                    {after(z), "none"},
                    {after(z), "none"},
                    {before(z), "105"},
                    {initial(), "100"}});

    // With one track both neighbours are missing, and with no tracks every call answers none or
    // false.
    LXShuffleByTrackPlaySequence single(tracks({a}), seeded());
    walk(single,
         {{initial(), "a"}, {after(a), "none"}, {before(a), "none"}, {hasAfter(a), "false"}, {hasBefore(a), "false"}});
    LXShuffleByTrackPlaySequence empty(tracks({}), seeded());
    walk(empty, {{initial(), "none"},
                 {after(z), "none"},
                 {before(z), "none"},
                 {hasAfter(z), "false"},
                 {hasBefore(z), "false"}});
}

// The order holds positions of the source as it was; only the hasItem tests look at its count now.
TEST(ShuffleByTrackTest, HasItemLooksAtWhatALiveSourceStillHolds) {
    const auto list = std::make_shared<IDs>(tenTracks());
    LXShuffleByTrackPlaySequence sequence(std::make_unique<ShrinkingTrackSource>(list), seeded());
    walk(sequence, {{initial(), "100"}, {after(z), "101"}, {after(z), "102"}, {after(z), "103"}});
    // The count becomes 4: source position 2 still exists but 7 does not, so only hasItemBefore
    // holds.
    list->resize(4);
    // The source positions next to the walk's are 2 and 7.
    walk(sequence, {{hasBefore(z), "true"}, {hasAfter(z), "false"}});
    // With two tracks left, position 2 is out of range too, so both answers are false.
    list->resize(2);
    walk(sequence, {{hasBefore(z), "false"}, {hasAfter(z), "false"}});
}

// Two sequences made without a generator each get their own order. The inequality check relies on
// two such orders of twenty tracks almost never coinciding, and the permutation check shows each
// still plays every track once.
TEST(ShuffleByTrackTest, SequencesMadeWithoutAGeneratorDiffer) {
    IDs twenty;
    for (std::int64_t track = 1; track <= 20; ++track) {
        twenty.push_back(track);
    }
    LXShuffleByTrackPlaySequence first(tracks(twenty));
    LXShuffleByTrackPlaySequence second(tracks(twenty));
    const IDs firstOrder = playThrough(first);
    const IDs secondOrder = playThrough(second);
    EXPECT_NE(firstOrder, secondOrder);
    EXPECT_TRUE(std::is_permutation(firstOrder.begin(), firstOrder.end(), twenty.begin(), twenty.end()));
}

namespace {

// The album case for the typed tests: the source class that GroupShuffleTest::make builds and the
// shuffle class it wraps in.
struct Albums {
    using Source = TestAlbumSource;
    using Shuffle = LXShuffleByAlbumPlaySequence;
};

struct Artists {
    using Source = TestArtistSource;
    using Shuffle = LXShuffleByArtistPlaySequence;
};

// Ten groups 500 to 509, group i holding the tracks 10i + 1 and 10i + 2, and group 7 a third, 73.
GroupsSpec tenGroups() {
    // Group 507 gets a third track, so a group is not assumed to hold two.
    GroupsSpec spec;
    for (std::int64_t i = 0; i < 10; ++i) {
        spec.groups.push_back(500 + i);
        spec.tracks[500 + i] = {10 * i + 1, 10 * i + 2};
    }
    spec.tracks[507].push_back(73);
    return spec;
}

} // namespace

// The album and artist shuffles are one walk over two kinds of source.
template <class Family>
class GroupShuffleTest : public testing::Test {
protected:
    // With seeded(), groups play in the drawn position order 0, 1, 2, 3, 7, 4, 9, 6, 5, 8, that is
    // 500, 501, 502, 503, 507, 504, ... and last 508.
    static typename Family::Shuffle make(const GroupsSpec &spec) {
        return typename Family::Shuffle(std::make_unique<typename Family::Source>(spec), seeded());
    }
};

using Families = testing::Types<Albums, Artists>;
TYPED_TEST_SUITE(GroupShuffleTest, Families);

// Starting track 72 in group 507 plays from 72, skipping 71, and 507 is not played again later. A
// starting group without a track plays that whole group first: 31, 32.
TYPED_TEST(GroupShuffleTest, PlaysEachGroupOnceWithItsTracksInOrderFromTheStart) {
    GroupsSpec startingTrack = tenGroups();
    startingTrack.startingGroup = 507;
    startingTrack.startingTrack = 72;
    GroupsSpec startingGroup = tenGroups();
    startingGroup.startingGroup = 503;
    const struct {
        std::string description;
        GroupsSpec spec;
        IDs expected;
    } cases[] = {
        {"no start", tenGroups(), {1, 2, 11, 12, 21, 22, 31, 32, 71, 72, 73, 41, 42, 91, 92, 61, 62, 51, 52, 81, 82}},
        {"starting track", startingTrack, {72, 73, 1,  2,  11, 12, 21, 22, 31, 32,
                                           41, 42, 91, 92, 61, 62, 51, 52, 81, 82}},
        {"starting group", startingGroup, {31, 32, 1,  2,  11, 12, 21, 22, 71, 72, 73,
                                           41, 42, 91, 92, 61, 62, 51, 52, 81, 82}},
    };
    for (const auto &testCase : cases) {
        auto sequence = TestFixture::make(testCase.spec);
        EXPECT_EQ(playThrough(sequence), testCase.expected) << testCase.description;
    }
}

TYPED_TEST(GroupShuffleTest, WalksBothWaysAndStopsAtTheEnds) {
    auto sequence = TestFixture::make(tenGroups());
    walk(sequence, {{initial(), "1"},
                    {hasBefore(1), "false"},
                    {before(1), "none"},
                    {hasAfter(2), "true"},
                    {after(2), "11"},
                    {hasBefore(11), "true"},
                    {before(11), "2"},
                    {before(2), "1"},
                    {after(2), "11"},
                    {after(11), "12"}});
    LXPlayableItem current = item(12);
    // Steps forward until itemAfter answers none; current then holds the last track of the last
    // group, 508.
    while (const std::optional<LXPlayableItem> next = sequence.itemAfter(current)) {
        current = *next;
    }
    EXPECT_EQ(current, item(82));
    // 81 still has 82 after it inside its group, and the track before 81 is 52, the end of group
    // 505, which the drawn order places before 508.
    walk(sequence, {{hasAfter(81), "true"}, {hasAfter(82), "false"}, {after(82), "none"}, {before(81), "52"}});
}

// Before initialItem() no group's tracks are held: the item after any item enters the group at position 1.
TYPED_TEST(GroupShuffleTest, WithoutInitialItemTheWalkEntersTheSecondGroup) {
    auto sequence = TestFixture::make(tenGroups());
    // itemBefore(11) then gives 2, the last track of group 500, so the walk sits in group 501.
    walk(sequence, {{hasAfter(1), "true"}, {after(1), "11"}, {before(11), "2"}});
}

TYPED_TEST(GroupShuffleTest, AGroupWithoutTracksIsNotSkipped) {
    for (const bool missing : {false, true}) {
        GroupsSpec spec = tenGroups();
        if (missing) {
            spec.tracks.erase(503);
        } else {
            spec.tracks[503].clear();
        }
        auto sequence = TestFixture::make(spec);
        // Play stops after 22 because group 503, next in the drawn order, yields no track. The
        // answers that follow show the walk sits on 503: itemAfter reaches 71 in group 507, and
        // from 71 stepping back meets 503 and answers none.
        EXPECT_EQ(playThrough(sequence), (IDs{1, 2, 11, 12, 21, 22})) << (missing ? "missing" : "empty");
        walk(sequence, {{hasAfter(22), "true"}, {after(22), "71"}, {hasBefore(71), "false"}, {before(71), "none"}});
    }
}

TYPED_TEST(GroupShuffleTest, AnEmptySourceAnswersNothing) {
    // A GroupsSpec with no groups, no tracks and no start.
    auto sequence = TestFixture::make({});
    walk(sequence, {{initial(), "none"},
                    {after(z), "none"},
                    {before(z), "none"},
                    {hasAfter(z), "false"},
                    {hasBefore(z), "false"}});
}
