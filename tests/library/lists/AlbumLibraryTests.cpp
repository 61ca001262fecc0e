/*
 * Tests the album list that a window library keeps sorted over the collection: its order for each
 * sort column and direction, its count, index and position reads, and which collection changes
 * make it read albums again or rebuild. Each test sets a sort order, filter or rows on the
 * library, waits through settle or the library's change notification, and then reads through
 * onLibrary, which hands the window's database to sortedAlbums and the positional reads. The
 * largest test merges many changes into the kept list and compares it each time with the rows of
 * the statement that builds the table from scratch.
 */
#include "tests/library/lists/ListsFixture.h"

#include "library/LXAlbumLibrary.h"

#include "platform/log/Logger.h"

#include <sqlite3.h>

#include <numeric>
#include <tuple>

using vantordb::Database;

class AlbumLibraryTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        // Five tracks make four albums: Middle by Zed, Zenith by Abel with two tracks, an untitled
        // album by Moss, and Alpine with no artist; albumOf returns the album id of the track just
        // added.
        middle = albumOf(addTrack({.url = "file:///1", .title = "Bravo", .artist = "Zed", .albumTitle = "Middle"}));
        zenith = albumOf(addTrack({.url = "file:///2", .title = "alpha", .artist = "Abel", .albumTitle = "Zenith"}));
        addTrack({.url = "file:///3", .title = "Charlie", .artist = "Abel", .albumTitle = "Zenith"});
        untitled = albumOf(addTrack({.url = "file:///4", .title = "Delta", .artist = "Moss"}));
        alpine = albumOf(addTrack({.url = "file:///5", .title = "Echo", .albumTitle = "Alpine"}));
        // The importer copies the album artist's name into the album; a nameless artist has none.
        change("UPDATE album SET artist_name = (SELECT iif(length(name) == 0, NULL, name) FROM artist "
               "WHERE artist.id = album.artist_id);");
        // The library and its album list are made only after every row is written, and settle lets
        // the queued first build finish before any test reads.
        library = makeLibrary();
        albums = std::make_shared<LXAlbumLibrary>(library);
        settle(*library);
    }

    // Reads the whole list in display order, on the library's own database.
    std::vector<std::int64_t> sorted() {
        return onLibrary(*library, [&](Database &db) { return albums->sortedAlbums(db); });
    }

    std::int64_t middle = 0, zenith = 0, untitled = 0, alpine = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXAlbumLibrary> albums;
};

// Untitled albums and albums of nameless artists come last in both directions.
TEST_F(AlbumLibraryTest, EveryColumnAndDirectionGivesTheDisplayOrder) {
    // Under the artist column the untitled album sorts by its artist Moss, between Abel's Zenith
    // and Zed's Middle, while Alpine, whose artist name the SetUp update left NULL, stays last in
    // both directions.
    const std::vector<std::tuple<LXAlbumSortColumn, bool, std::vector<std::int64_t>>> cases{
        {LXAlbumSortColumn::title, true, {alpine, middle, zenith, untitled}},
        {LXAlbumSortColumn::title, false, {zenith, middle, alpine, untitled}},
        {LXAlbumSortColumn::artist, true, {zenith, untitled, middle, alpine}},
        {LXAlbumSortColumn::artist, false, {middle, untitled, zenith, alpine}},
    };
    for (const auto &[column, ascending, expected] : cases) {
        // Names the case in any failure message, since every case shares one assertion.
        SCOPED_TRACE(std::string(LXAlbumSortColumnRawValue(column)) + (ascending ? " ASC" : " DESC"));
        // settle lets the re-sort queued by the new order run before the read.
        library->setAlbumSortOrder({column, ascending});
        settle(*library);
        EXPECT_EQ(sorted(), expected);
    }
}

TEST_F(AlbumLibraryTest, PositionalReadsCountEachAlbumOnce) {
    library->setAlbumSortOrder({LXAlbumSortColumn::title, true});
    settle(*library);
    oslog::CaptureSink sink;
    onLibrary(*library, [&](Database &db) {
        // Positions count from zero: in title order alpine is 0, middle 1, zenith 2, and untitled,
        // last of four, is 3.
        EXPECT_EQ(albums->sortedAlbumCount(db), 4);
        EXPECT_EQ(albums->sortedAlbum(2, db), zenith);
        EXPECT_EQ(albums->indexOfSortedAlbum(untitled, db), 3);
        // An unknown id gives nullopt and logs nothing, as the empty sink on the next line shows.
        EXPECT_EQ(albums->indexOfSortedAlbum(9999, db), std::nullopt);
        EXPECT_TRUE(sink.messages().empty());
        // One past the end returns 0 and logs the single error checked after the read.
        EXPECT_EQ(albums->sortedAlbum(4, db), 0);
    });
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_NE(sink.messages()[0].find("Error retrieving sorted album at index 4: "), std::string::npos);
}

// An album retitled behind the window's back, through a connection of its own that announces nothing, moves
// in the list only when a change of the albums names it: a change of one of its tracks that leaves the track
// in it reads no album again.
TEST_F(AlbumLibraryTest, OnlyChangesThatNameAnAlbumOrMoveItsTracksReadItAgain) {
    library->setAlbumSortOrder({LXAlbumSortColumn::title, true});
    settle(*library);
    ASSERT_EQ(sorted(), (std::vector<std::int64_t>{alpine, middle, zenith, untitled}));
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(libraryURL().path().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const std::string retitle = "UPDATE album SET title = 'Zzz' WHERE id = " + std::to_string(alpine) + ";";
    EXPECT_EQ(sqlite3_exec(raw, retitle.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(raw);
    // Echo is alpine's only track; its id is posted below as a track change that leaves the track
    // in its album.
    const std::int64_t echo =
        ids(*library, "SELECT track_id FROM filtered_collection WHERE album_id = " + std::to_string(alpine) + ";")
            .at(0);
    // Each case posts an update of one row of one table; only the last names alpine in the album
    // table, and it comes last because once alpine has moved every later case would see the new
    // order. Zzz sorts after Zenith, so alpine moves to third, just before the untitled album.
    const std::vector<std::tuple<std::string, std::int64_t, bool>> cases{
        {"artist", alpine, false}, {"playlist", alpine, false}, {"artwork", alpine, false},
        {"track", echo, false},    {"album", middle, false},    {"album", alpine, true}};
    for (const auto &[table, rowid, moves] : cases) {
        SCOPED_TRACE(table + " " + std::to_string(rowid));
        // Posting waits for the rebuilds it queued, so the read that follows sees their result.
        postCollectionChanges(*library, {{table, {{RowChangeType::update, {rowid}}}}});
        EXPECT_EQ(sorted(), moves ? (std::vector<std::int64_t>{middle, zenith, alpine, untitled})
                                  : (std::vector<std::int64_t>{alpine, middle, zenith, untitled}));
    }
}

// Under a filter a track edit changes which albums match, though no album row changes.
TEST_F(AlbumLibraryTest, ATrackEditUnderAFilterRebuildsTheList) {
    // Only track 3, Charlie, matches, so only its album zenith is listed.
    library->setFilter("Charlie");
    settle(*library);
    ASSERT_EQ(sorted(), (std::vector<std::int64_t>{zenith}));

    NotificationLog log(library.get(), {LXLibraryChanged()});
    // No album row changes, yet the list empties because zenith no longer has a matching track;
    // waitFor holds the read until the library announces the change.
    change("UPDATE track SET title = 'Foxtrot' WHERE title = 'Charlie';");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    EXPECT_TRUE(sorted().empty());
}

TEST_F(AlbumLibraryTest, TwoWindowsSortIndependently) {
    // A second library over the same collection keeps its own list and order: one sorts ascending,
    // the other descending, over the same albums.
    const std::shared_ptr<LXLibrary> other = makeLibrary();
    const auto otherAlbums = std::make_shared<LXAlbumLibrary>(other);
    library->setAlbumSortOrder({LXAlbumSortColumn::title, true});
    other->setAlbumSortOrder({LXAlbumSortColumn::title, false});
    settle(*library);
    settle(*other);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{alpine, middle, zenith, untitled}));
    EXPECT_EQ(onLibrary(*other, [&](Database &db) { return otherAlbums->sortedAlbums(db); }),
              (std::vector<std::int64_t>{zenith, middle, alpine, untitled}));
}

// Changes of a few tracks, albums and artists through the collection are merged into the list kept: albums
// that tracks leave or join, albums whose last track goes, new albums, retitled albums and artists, tracks
// that enter and leave the filter. After each, in every order, the list, the positional reads and the table
// that the play sources' statements read equal the statement that made the table before.
TEST_F(AlbumLibraryTest, ChangesOfSomeTracksMergeIntoTheListInTheStatementsOrder) {
    // The generated tracks copy composer and genre from the first track of the filtered
    // collection.
    addGroupedTracks(*library, ids(*library, "SELECT min(track_id) FROM filtered_collection;").at(0));
    const auto check = [&](const LXAlbumSortOrder &order) {
        // The expected order comes from running only the SELECT part of the statement that builds
        // the table, cut at its first SELECT, so the kept list is compared with a fresh build.
        const std::string create = LXAlbumLibrary::createSortedAlbumsSQL(order);
        const std::vector<std::int64_t> expected = ids(*library, create.substr(create.find("SELECT")));
        // More than 20 albums keeps the comparison from passing on two nearly empty lists.
        ASSERT_GT(expected.size(), 20u);
        ASSERT_TRUE(sorted() == expected);
        // The table's rowids must stay 1 to n with no gaps after merges, as in a fresh build.
        std::vector<std::int64_t> rowids(expected.size());
        std::iota(rowids.begin(), rowids.end(), 1);
        EXPECT_TRUE(ids(*library, "SELECT rowid FROM sorted_album ORDER BY rowid;") == rowids);
        onLibrary(*library, [&](Database &db) {
            EXPECT_EQ(albums->sortedAlbumCount(db), static_cast<std::int64_t>(expected.size()));
            // Every seventh position is checked both ways: the id at the position, and the
            // position of that id.
            for (std::size_t position = 0; position < expected.size(); position += 7) {
                EXPECT_EQ(albums->sortedAlbum(static_cast<std::int64_t>(position), db), expected[position]);
                EXPECT_EQ(albums->indexOfSortedAlbum(expected[position], db),
                          std::optional<std::int64_t>(static_cast<std::int64_t>(position)));
            }
        });
    };
    // pass grows before each group of changes, so each sort order and the filtered run change
    // different rows.
    int pass = 0;
    for (const LXAlbumSortOrder &order :
         {LXAlbumSortOrder{LXAlbumSortColumn::title, true}, LXAlbumSortOrder{LXAlbumSortColumn::title, false},
          LXAlbumSortOrder{LXAlbumSortColumn::artist, true}, LXAlbumSortOrder{LXAlbumSortColumn::artist, false}}) {
        SCOPED_TRACE(std::string(LXAlbumSortColumnRawValue(order.sortColumn)) + (order.ascending ? " ASC" : " DESC"));
        library->setAlbumSortOrder(order);
        settle(*library);
        check(order);
        // Each group runs in one transaction, settles, and is checked before the next.
        for (const std::vector<std::string> &statements : groupChanges(++pass)) {
            SCOPED_TRACE(statements.front());
            changeAndSettle(*library, statements);
            check(order);
        }
    }
    const LXAlbumSortOrder order{LXAlbumSortColumn::title, false};
    library->setAlbumSortOrder(order);
    // The order switches to title descending, the order of the last loop pass, and the filter
    // "same" limits the list to albums that filtered tracks keep.
    library->setFilter("same");
    settle(*library);
    check(order);
    // The first statement brings tracks into the filter and the second takes some out; then come
    // moved tracks, a new album and artist, and retitled albums, all with pass 5, because ++pass
    // in the braced list runs before the later groupChanges(pass) calls.
    for (const std::vector<std::string> &statements :
         {std::vector<std::string>{"UPDATE track SET title = 'same' WHERE id % 53 = 2;"},
          std::vector<std::string>{"UPDATE track SET title = 'other' WHERE title = 'same' AND id % 3 = 0;"},
          groupChanges(++pass)[0], groupChanges(pass)[2], groupChanges(pass)[3]}) {
        SCOPED_TRACE(statements.front());
        changeAndSettle(*library, statements);
        check(order);
    }
}
