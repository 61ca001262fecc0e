/*
 * Tests the artist list that a window library keeps sorted: its order by sort name, else name, in
 * both directions, its count, index and position reads, and which collection changes make it read
 * artists again or rebuild. Each test changes the order, filter or rows, waits through settle or
 * the library's change notification, and reads through onLibrary on the window's database. The
 * last test merges many changes into the kept list and compares it each time with the rows of the
 * statement that builds the table.
 */
#include "tests/library/lists/ListsFixture.h"

#include "library/LXArtistLibrary.h"

#include "platform/log/Logger.h"

#include <sqlite3.h>

#include <numeric>
#include <tuple>

using vantordb::Database;

class ArtistLibraryTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        // Six tracks give five artists: the track with no artist is listed under the artist whose
        // name is empty, and The Beatles get the sort name Beatles.
        addTrack({.url = "file:///1", .title = "Bravo", .artist = "Zed", .albumTitle = "Middle"});
        addTrack({.url = "file:///2", .title = "alpha", .artist = "Abel", .albumTitle = "Zenith"});
        addTrack({.url = "file:///3", .title = "Charlie", .artist = "Abel", .albumTitle = "Zenith"});
        addTrack({.url = "file:///4", .title = "Delta", .artist = "Moss"});
        addTrack({.url = "file:///5", .title = "Echo", .albumTitle = "Alpine"});
        addTrack({.url = "file:///6", .title = "Golf", .artist = "The Beatles"});
        // The sort name is set before the library is made, so the first build already uses it.
        change("UPDATE artist SET sort_name = 'Beatles' WHERE name = 'The Beatles';");
        zed = artistNamed("Zed");
        abel = artistNamed("Abel");
        moss = artistNamed("Moss");
        nameless = artistNamed("");
        beatles = artistNamed("The Beatles");
        library = makeLibrary();
        artists = std::make_shared<LXArtistLibrary>(library);
        settle(*library);
    }

    std::vector<std::int64_t> sorted() {
        return onLibrary(*library, [&](Database &db) { return artists->sortedArtists(db); });
    }

    std::int64_t zed = 0, abel = 0, moss = 0, nameless = 0, beatles = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXArtistLibrary> artists;
};

TEST_F(ArtistLibraryTest, BothDirectionsSortBySortNameElseNameWithNamelessArtistsLast) {
    // The Beatles sort as Beatles, between Abel and Moss; the nameless artist is last both ways.
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{abel, beatles, moss, zed, nameless}));
    library->setArtistSortOrder({LXArtistSortColumn::name, false});
    settle(*library);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{zed, moss, beatles, abel, nameless}));
}

TEST_F(ArtistLibraryTest, PositionalReadsCountEachArtistOnce) {
    oslog::CaptureSink sink;
    onLibrary(*library, [&](Database &db) {
        // Positions count from zero: abel is 0, zed 3 and nameless 4 of five.
        EXPECT_EQ(artists->sortedArtistCount(db), 5);
        EXPECT_EQ(artists->sortedArtist(0, db), abel);
        EXPECT_EQ(artists->sortedArtist(4, db), nameless);
        EXPECT_EQ(artists->indexOfSortedArtist(zed, db), 3);
        // An unknown id gives nullopt and logs nothing.
        EXPECT_EQ(artists->indexOfSortedArtist(9999, db), std::nullopt);
        EXPECT_TRUE(sink.messages().empty());
        // Index 5 is one past the end: it returns 0 and logs the one error checked after the read.
        EXPECT_EQ(artists->sortedArtist(5, db), 0);
    });
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_NE(sink.messages()[0].find("Error retrieving sorted artist at index 5: "), std::string::npos);
}

// An artist renamed behind the window's back, through a connection of its own that announces nothing, moves
// in the list only when a change of the artists names it: a change of one of its tracks that leaves the track
// with it reads no artist again.
TEST_F(ArtistLibraryTest, OnlyChangesThatNameAnArtistOrMoveItsTracksReadItAgain) {
    ASSERT_EQ(sorted(), (std::vector<std::int64_t>{abel, beatles, moss, zed, nameless}));
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(libraryURL().path().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Aardvark would put moss first, but the raw connection announces nothing, so the list keeps
    // moss third until an artist change names it.
    const std::string rename = "UPDATE artist SET sort_name = 'Aardvark' WHERE id = " + std::to_string(moss) + ";";
    EXPECT_EQ(sqlite3_exec(raw, rename.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(raw);
    // Delta is moss's track; posting it leaves the track with its artist.
    const std::int64_t delta =
        ids(*library, "SELECT track_id FROM filtered_collection WHERE artist_id = " + std::to_string(moss) + ";").at(0);
    // Every case posts a delete; the album, playlist and smart_playlist cases reuse moss's id as a
    // row id of those tables. Only the artist change for moss moves it, to the front, though its
    // row still exists; it comes last so earlier cases see the old order.
    const std::vector<std::tuple<std::string, std::int64_t, bool>> cases{
        {"album", moss, false},  {"playlist", moss, false}, {"smart_playlist", moss, false},
        {"track", delta, false}, {"artist", zed, false},    {"artist", moss, true}};
    for (const auto &[table, rowid, moves] : cases) {
        SCOPED_TRACE(table + " " + std::to_string(rowid));
        // Posting waits for the rebuilds it queued, so the read sees their result.
        postCollectionChanges(*library, {{table, {{RowChangeType::delete_, {rowid}}}}});
        EXPECT_EQ(sorted(), moves ? (std::vector<std::int64_t>{moss, abel, beatles, zed, nameless})
                                  : (std::vector<std::int64_t>{abel, beatles, moss, zed, nameless}));
    }
}

TEST_F(ArtistLibraryTest, ATrackEditUnderAFilterRebuildsTheList) {
    library->setFilter("Charlie");
    settle(*library);
    // Only Charlie matches, so only its artist Abel is listed; renaming the track leaves no match
    // and empties the list though no artist row changed.
    ASSERT_EQ(sorted(), (std::vector<std::int64_t>{abel}));

    NotificationLog log(library.get(), {LXLibraryChanged()});
    change("UPDATE track SET title = 'Foxtrot' WHERE title = 'Charlie';");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    EXPECT_TRUE(sorted().empty());
}

// Without a filter, a track edit can make an artist the apparent artist of a track though no artist row
// changes: the track of a compilation appears under its own artist.
TEST_F(ArtistLibraryTest, ATrackEditCanChangeTheApparentArtists) {
    NotificationLog log(library.get(), {LXLibraryChanged()});
    // The album artist Various joins the list between Moss and Zed, while Zed stays listed through
    // its own track.
    addTrack({.url = "file:///7", .title = "Hotel", .artist = "Zed", .albumArtist = "Various"});
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    const std::int64_t various = artistNamed("Various");
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{abel, beatles, moss, various, zed, nameless}));

    // Dropping the album artist name leaves the track under Zed alone, so Various leaves the list;
    // the log already holds the insert's notification, so the wait is for a second one.
    change("UPDATE track SET album_artist_name = NULL WHERE title = 'Hotel';");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged(), 2));
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{abel, beatles, moss, zed, nameless}));
}

TEST_F(ArtistLibraryTest, TwoWindowsSortIndependently) {
    // The second library sorts descending while the first keeps its default ascending order, as
    // the first read shows.
    const std::shared_ptr<LXLibrary> other = makeLibrary();
    const auto otherArtists = std::make_shared<LXArtistLibrary>(other);
    other->setArtistSortOrder({LXArtistSortColumn::name, false});
    settle(*other);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{abel, beatles, moss, zed, nameless}));
    EXPECT_EQ(onLibrary(*other, [&](Database &db) { return otherArtists->sortedArtists(db); }),
              (std::vector<std::int64_t>{zed, moss, beatles, abel, nameless}));
}

// Changes of a few tracks, albums and artists through the collection are merged into the list kept: artists
// that tracks leave or join, artists whose last track goes, new artists, renamed artists, tracks that enter
// and leave the filter. After each, in both directions, the list, the positional reads and the table that
// the play sources' statements read equal the statement that made the table before.
TEST_F(ArtistLibraryTest, ChangesOfSomeTracksMergeIntoTheListInTheStatementsOrder) {
    // The generated tracks copy composer and genre from the first track of the filtered
    // collection.
    addGroupedTracks(*library, ids(*library, "SELECT min(track_id) FROM filtered_collection;").at(0));
    const auto check = [&](bool ascending) {
        // The expected order comes from the SELECT part of the building statement for the
        // direction, so the kept list is compared with a fresh build.
        const std::string create = LXArtistLibrary::createSortedArtistsSQL(ascending);
        const std::vector<std::int64_t> expected = ids(*library, create.substr(create.find("SELECT")));
        // More than 20 artists keeps the comparison from passing on two nearly empty lists.
        ASSERT_GT(expected.size(), 20u);
        ASSERT_TRUE(sorted() == expected);
        // The table's rowids must stay 1 to n with no gaps after merges, as in a fresh build.
        std::vector<std::int64_t> rowids(expected.size());
        std::iota(rowids.begin(), rowids.end(), 1);
        EXPECT_TRUE(ids(*library, "SELECT rowid FROM sorted_artist ORDER BY rowid;") == rowids);
        onLibrary(*library, [&](Database &db) {
            EXPECT_EQ(artists->sortedArtistCount(db), static_cast<std::int64_t>(expected.size()));
            // Every third position is checked both ways: the id at the position, and the position
            // of that id.
            for (std::size_t position = 0; position < expected.size(); position += 3) {
                EXPECT_EQ(artists->sortedArtist(static_cast<std::int64_t>(position), db), expected[position]);
                EXPECT_EQ(artists->indexOfSortedArtist(expected[position], db),
                          std::optional<std::int64_t>(static_cast<std::int64_t>(position)));
            }
        });
    };
    int pass = 0;
    // Ascending comes back after a descending pass, so its changes merge into a list sorted again
    // in that direction.
    for (const bool ascending : {true, false, true}) {
        SCOPED_TRACE(ascending ? "ASC" : "DESC");
        library->setArtistSortOrder({LXArtistSortColumn::name, ascending});
        settle(*library);
        check(ascending);
        // pass grows before each group, so each pass changes different rows.
        for (const std::vector<std::string> &statements : groupChanges(++pass)) {
            SCOPED_TRACE(statements.front());
            changeAndSettle(*library, statements);
            check(ascending);
        }
    }
    // The filter comes on while the order is still ascending, the direction of the last loop pass
    // and of every check that follows.
    library->setFilter("same");
    settle(*library);
    check(true);
    // Brings tracks in, takes some out, then moved tracks, a new artist and album, and renamed
    // artists, all with pass 4.
    for (const std::vector<std::string> &statements :
         {std::vector<std::string>{"UPDATE track SET title = 'same' WHERE id % 53 = 2;"},
          std::vector<std::string>{"UPDATE track SET title = 'other' WHERE title = 'same' AND id % 3 = 0;"},
          groupChanges(++pass)[0], groupChanges(pass)[2], groupChanges(pass)[4]}) {
        SCOPED_TRACE(statements.front());
        changeAndSettle(*library, statements);
        check(true);
    }
}
