/*
 * Checks that LXMakePlaySequence picks the right sequence class, initial item and source items for
 * every origin under six shuffle and repeat settings, and that LXRowIDListDescription formats
 * lists of row IDs. The fixture builds on SourceTest and adds the sorted lists. For each case and
 * column, the test builds a sequence and checks its dynamic type and initial item. It then
 * compares the sorted set of items reachable by walking back and forward from the start with the
 * case's expected items, sorted the same way. Shuffle-off columns take their class from the repeat
 * mode, and shuffled columns take it from the case's own list.
 */
#include "playback/LXPlaySequenceSelection.h"

#include "playback/sequences/LXRepeatAllAlbumPlaySequence.h"
#include "playback/sequences/LXRepeatAllArtistPlaySequence.h"
#include "playback/sequences/LXRepeatAllPlaySequence.h"
#include "playback/sequences/LXRepeatOneAlbumPlaySequence.h"
#include "playback/sequences/LXRepeatOneArtistPlaySequence.h"
#include "playback/sequences/LXRepeatOnePlaySequence.h"
#include "playback/sequences/LXSequentialAlbumPlaySequence.h"
#include "playback/sequences/LXSequentialArtistPlaySequence.h"
#include "playback/sequences/LXSequentialPlaySequence.h"
#include "playback/sequences/LXShuffleByAlbumPlaySequence.h"
#include "playback/sequences/LXShuffleByArtistPlaySequence.h"
#include "playback/sequences/LXShuffleByTrackPlaySequence.h"

#include "tests/library/sources/SourceFixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using Kind = LXPlaySequenceOrigin::Kind;

// The columns of the selection: shuffle off with each repeat mode, then each shuffle mode.
const std::vector<LXPlaySequenceSettings> columns{
    {false, LXPlayerShuffleMode::byTrack, LXPlayerRepeatMode::off},
    {false, LXPlayerShuffleMode::byTrack, LXPlayerRepeatMode::one},
    {false, LXPlayerShuffleMode::byTrack, LXPlayerRepeatMode::all},
    // The repeat mode does not count once shuffling.
    {true, LXPlayerShuffleMode::byTrack, LXPlayerRepeatMode::one},
    {true, LXPlayerShuffleMode::byAlbum, LXPlayerRepeatMode::all},
    {true, LXPlayerShuffleMode::byArtist, LXPlayerRepeatMode::off},
};

// Indexed by columns 0 to 2, which hold repeat off, one and all with shuffling off; group-level
// origins replace these with their album or artist counterparts.
const std::vector<std::type_index> trackLevel{typeid(LXSequentialPlaySequence), typeid(LXRepeatOnePlaySequence),
                                              typeid(LXRepeatAllPlaySequence)};
// Used in a case's shuffled list where the test expects a shuffle mode to yield a plain sequential
// sequence, such as shuffling by album when the origin is a single album.
const std::type_index sequential = typeid(LXSequentialPlaySequence);
const std::type_index byTrack = typeid(LXShuffleByTrackPlaySequence);
const std::type_index byAlbum = typeid(LXShuffleByAlbumPlaySequence);
const std::type_index byArtist = typeid(LXShuffleByArtistPlaySequence);

// Items are compared through their debug text, so that lists can be sorted and a failing
// comparison prints readable values.
std::string describe(const LXPlayableItem &item) {
    return item.debugDescription();
}

class PlaySequenceSelectionTest : public SourceTest {
protected:
    // The base setup runs before the sorted lists are made.
    void SetUp() override {
        SourceTest::SetUp();
        makeSortedLists();
    }

    // Every item a sequence plays, in any order: walked back from its initial item in one sequence and on
    // from it in another (a walk keeps a position); a walk that comes back to an item it played ends there.
    static std::vector<std::string> walk(const std::function<std::unique_ptr<LXPlaySequence>()> &make) {
        // Holds descriptions, so membership and sorting work on strings; a description seen before
        // ends the current pass.
        std::vector<std::string> played;
        // Each pass builds a fresh sequence because walking moves a sequence's position. The
        // backward pass starts one before the initial item, and the forward pass records the
        // initial item itself. Example, album a1 to a4 starting at a1 with repeat off: back yields
        // nothing, forward yields a1, a2, a3, a4. With repeat all, back yields a4, a3, a2, a1 and
        // stops at a4 again, so the forward pass stops at once on a1.
        for (const bool forward : {false, true}) {
            const std::unique_ptr<LXPlaySequence> sequence = make();
            std::optional<LXPlayableItem> item = sequence->initialItem();
            if (item && !forward) {
                item = sequence->itemBefore(*item);
            }
            while (item && std::find(played.begin(), played.end(), describe(*item)) == played.end()) {
                played.push_back(describe(*item));
                item = forward ? sequence->itemAfter(*item) : sequence->itemBefore(*item);
            }
        }
        // Sorted so the result ignores play order and shuffle randomness, matching described.
        std::sort(played.begin(), played.end());
        return played;
    }

    // Turns an expected item list into the same sorted description form that walk returns.
    std::vector<std::string> described(const std::vector<LXPlayableItem> &items) {
        std::vector<std::string> texts;
        for (const LXPlayableItem &item : items) {
            texts.push_back(describe(item));
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    }
};

// Every case is tried with every column, giving ten cases times six columns, each traced by name
// and column index.
TEST_F(PlaySequenceSelectionTest, EachOriginAndSettingSelectsItsClassSourceAndStart) {
    struct Case {
        std::string name;
        LXPlaySequenceOrigin origin;
        LXPlaySequenceStart start;
        // Shuffle by track, by album and by artist.
        std::vector<std::type_index> shuffled;
        // True only for the sorted-albums and sorted-artists origins, whose start names a group
        // rather than a track.
        bool groupLevel;
        LXPlayableItem initial;
        std::vector<LXPlayableItem> items;
        // Where shuffling by album walks other items: the albums of the sorted artists are those of their
        // album artists, and the compilation's album artist is not in the list.
        std::optional<std::vector<LXPlayableItem>> byAlbumItems = std::nullopt;
    };
    // All nine fixture tracks, the source expected for each sorted-list origin.
    const std::vector<LXPlayableItem> everything{item(a1), item(a2), item(a3), item(a4), item(b1),
                                                 item(b2), item(c1), item(c2), item(g1)};
    const std::vector<Case> cases{
        {"track",
         LXPlaySequenceOrigin::track(a3),
         {},
         {sequential, sequential, sequential},
         false,
         item(a3),
         {item(a3)}},
        {"album",
         LXPlaySequenceOrigin::album(alpha),
         {.track = a1},
         {byTrack, sequential, byArtist},
         false,
         item(a1),
         {item(a1), item(a2), item(a3), item(a4)}},
        {"albums",
         LXPlaySequenceOrigin::albums({beta, alpha}),
         {.track = b2},
         {byTrack, sequential, byArtist},
         false,
         item(b2),
         {item(a1), item(a2), item(a3), item(a4), item(b1), item(b2)}},
        {"artist",
         LXPlaySequenceOrigin::artist(ann),
         {.track = a2},
         {byTrack, byAlbum, sequential},
         false,
         item(a2),
         {item(a1), item(a2), item(a3), item(a4), item(g1)}},
        {"artists",
         LXPlaySequenceOrigin::artists({bob, ann}),
         {.track = b2},
         {byTrack, byAlbum, sequential},
         false,
         item(b2),
         {item(a1), item(a2), item(a3), item(a4), item(b1), item(b2), item(g1)}},
        {"playlist",
         LXPlaySequenceOrigin::playlist(1),
         {.playlistEntry = e3},
         {byTrack, byAlbum, byArtist},
         false,
         entryItem(b1, e3),
         {entryItem(c2, e1), entryItem(a1, e2), entryItem(b1, e3), entryItem(a1, e4)}},
        {"smart playlist",
         LXPlaySequenceOrigin::smartPlaylist(1),
         {.track = c1},
         {byTrack, byAlbum, byArtist},
         false,
         item(c1),
         {item(b2), item(a3), item(c1), item(a1)}},
        {"sorted tracks",
         LXPlaySequenceOrigin::sortedTracks(),
         {.track = c1},
         {byTrack, byAlbum, byArtist},
         false,
         item(c1),
         everything},
        // A request names the album only: play starts at its first track.
        {"sorted albums",
         LXPlaySequenceOrigin::sortedAlbums(),
         {.group = comp},
         {byTrack, byAlbum, byArtist},
         true,
         item(c2),
         everything},
        {"sorted artists",
         LXPlaySequenceOrigin::sortedArtists(),
         {.group = bob},
         {byTrack, byAlbum, byArtist},
         true,
         item(b1),
         everything,
         std::vector<LXPlayableItem>{item(a1), item(a2), item(a3), item(a4), item(b1), item(b2), item(g1)}},
    };
    for (const Case &c : cases) {
        for (std::size_t column = 0; column < columns.size(); ++column) {
            SCOPED_TRACE(c.name + ", column " + std::to_string(column));
            std::unique_ptr<LXPlaySequence> sequence = LXMakePlaySequence(*library, c.origin, c.start, columns[column]);
            ASSERT_NE(sequence, nullptr);
            // Example: column 4, which shuffles by album, reads shuffled[1]. For the "album" case
            // that is sequential, and for "artist" it is byAlbum.
            std::type_index expected = column < 3 ? trackLevel[column] : c.shuffled[column - 3];
            if (c.groupLevel && column < 3) {
                // Only the two sorted-group origins set groupLevel, so anything that is not
                // sortedAlbums here is sortedArtists.
                const bool albums = c.origin.kind == Kind::sortedAlbums;
                const std::vector<std::type_index> groupLevel =
                    albums ? std::vector<std::type_index>{typeid(LXSequentialAlbumPlaySequence),
                                                          typeid(LXRepeatOneAlbumPlaySequence),
                                                          typeid(LXRepeatAllAlbumPlaySequence)}
                           : std::vector<std::type_index>{typeid(LXSequentialArtistPlaySequence),
                                                          typeid(LXRepeatOneArtistPlaySequence),
                                                          typeid(LXRepeatAllArtistPlaySequence)};
                expected = groupLevel[column];
            }
            EXPECT_EQ(std::type_index(typeid(*sequence)), expected);
            // Repeating one item walks nothing else; the other walks show the source.
            if (column == 1) {
                EXPECT_EQ(sequence->initialItem(), c.initial);
            } else {
                EXPECT_EQ(sequence->initialItem(), c.initial);
                // The lambda rebuilds the same sequence for each walk pass. Only the
                // sorted-artists case sets byAlbumItems, so under column 4 it expects seven items,
                // leaving out c1 and c2.
                EXPECT_EQ(walk([&] { return LXMakePlaySequence(*library, c.origin, c.start, columns[column]); }),
                          described(column == 4 && c.byAlbumItems ? *c.byAlbumItems : c.items));
            }
        }
    }
}

TEST_F(PlaySequenceSelectionTest, APlaylistStartWhoseEntryIsGoneStartsAtTheFirstItem) {
    // Entry 999 is not in playlist 1, so the start cannot be found; the test expects the sequence
    // to begin with a1 at entry e2 instead of failing.
    const std::unique_ptr<LXPlaySequence> sequence =
        LXMakePlaySequence(*library, LXPlaySequenceOrigin::playlist(1), {.playlistEntry = 999}, columns[0]);
    EXPECT_EQ(sequence->initialItem(), entryItem(a1, e2));
}

// An empty list renders as bare brackets, and elements are separated by a comma and a space.
TEST(PlaySequenceOriginTest, ListsOfRowIDsRenderAsInTheLog) {
    EXPECT_EQ(LXRowIDListDescription({}), "[]");
    EXPECT_EQ(LXRowIDListDescription({4}), "[4]");
    EXPECT_EQ(LXRowIDListDescription({1, 2, 3}), "[1, 2, 3]");
}

} // namespace
