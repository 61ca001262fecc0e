/*
 * Checks LXTrackLibrary, a window's sorted track list, against the order that LXTrackSortOrder's
 * own ORDER BY clause gives when read straight from filtered_collection. Tests change the sort
 * order or filter through the library and settle before reading. They cover positional reads and
 * their logging, which table changes rebuild the list, that a failed rebuild keeps the last good
 * order and that the list recovers afterwards, and that two windows sort apart. Two tests generate
 * thousands of tracks with tied and mixed-type keys: one compares every order, and the other
 * merges small changes into the kept list and checks that the sorted_track table's rowids act as
 * positions.
 */
#include "tests/library/lists/ListsFixture.h"

#include "library/LXTrackLibrary.h"

#include "platform/log/Logger.h"

#include <sqlite3.h>

#include <algorithm>
#include <tuple>

using vantordb::Database;

class TrackLibraryTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        bravo = addTrack({.url = "file:///1", .title = "Bravo", .artist = "Zed", .albumTitle = "Middle"});
        alpha = addTrack({.url = "file:///2", .title = "alpha", .artist = "Abel", .albumTitle = "Zenith"});
        // This track is added without a title, and 'alpha' is the only title in lower case.
        untitled = addTrack({.url = "file:///3", .artist = "Moss", .albumTitle = "Alpine"});
        charlie = addTrack({.url = "file:///4", .title = "Charlie", .artist = "Abel", .albumTitle = "Zenith"});
        library = makeLibrary();
        tracks = std::make_shared<LXTrackLibrary>(library);
        settle(*library);
    }

    std::vector<std::int64_t> sorted(LXLibrary &window, const LXTrackLibrary &list) {
        return onLibrary(window, [&](Database &db) { return list.sortedTracks(db); });
    }
    std::vector<std::int64_t> sorted() { return sorted(*library, *tracks); }

    void sortBy(LXTrackSortColumn column, bool ascending) {
        library->setTrackSortOrder({column, ascending});
        settle(*library);
    }

    // The order that the sort order's own clause gives, read straight from the collection.
    std::vector<std::int64_t> orderOfClause(const LXTrackSortOrder &order) {
        // The reference order joins the filtered tracks to track and applies the clause that the
        // sort order builds, with no list involved.
        return ids(*library, "SELECT track_id FROM filtered_collection JOIN track ON track_id = track.id\n" +
                                 order.orderByClause() + ";");
    }

    std::int64_t bravo = 0, alpha = 0, untitled = 0, charlie = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXTrackLibrary> tracks;
};

TEST_F(TrackLibraryTest, TitleOrderPutsUntitledTracksLastInBothDirections) {
    sortBy(LXTrackSortColumn::title, true);
    // 'Bravo' and 'Charlie' come before 'alpha', so capitals sort before lower case here.
    // Descending reverses the titled tracks but still puts untitled last.
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{bravo, charlie, alpha, untitled}));
    sortBy(LXTrackSortColumn::title, false);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{alpha, charlie, bravo, untitled}));
}

// Every column that a window's track list can be sorted by, in both directions, lists every track once in
// the order of its clause.
TEST_F(TrackLibraryTest, EveryColumnAndDirectionListsEveryTrackInTheClausesOrder) {
    // Walks raw values 0 through skipCount, covering each column whose raw value lies in that
    // range.
    for (int raw = 0; raw <= static_cast<int>(LXTrackSortColumn::skipCount); ++raw) {
        for (bool ascending : {true, false}) {
            const LXTrackSortOrder order{static_cast<LXTrackSortColumn>(raw), ascending};
            sortBy(order.sortColumn, order.ascending);
            SCOPED_TRACE(std::string(LXTrackSortColumnRawValue(order.sortColumn)) + (ascending ? " ASC" : " DESC"));
            std::vector<std::int64_t> expected = orderOfClause(order);
            EXPECT_EQ(sorted(), expected);
            // The sorted ids must be exactly the four tracks, each once. The literal lists them in
            // the order they were added, which the test takes to be ascending id order.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, (std::vector<std::int64_t>{bravo, alpha, untitled, charlie}));
        }
    }
}

TEST_F(TrackLibraryTest, PositionalReadsAnswerByDisplayPositionAndNothingPastTheEnd) {
    // In ascending title order the positions are bravo 0, charlie 1, alpha 2 and untitled 3.
    sortBy(LXTrackSortColumn::title, true);
    oslog::CaptureSink sink;
    onLibrary(*library, [&](Database &db) {
        EXPECT_EQ(tracks->sortedTrackCount(db), 4);
        EXPECT_EQ(tracks->sortedTrack(0, db), bravo);
        EXPECT_EQ(tracks->sortedTrack(3, db), untitled);
        EXPECT_EQ(tracks->indexOfSortedTrack(alpha, db), 2);
        // An unknown id yields nullopt without logging, and this is checked before the read past
        // the end.
        EXPECT_EQ(tracks->indexOfSortedTrack(9999, db), std::nullopt);
        EXPECT_TRUE(sink.messages().empty());
        // Index 4 lies past the last of four tracks, so the read returns 0 and logs one message
        // that names the index and the empty result.
        EXPECT_EQ(tracks->sortedTrack(4, db), 0);
    });
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_NE(sink.messages()[0].find("Error retrieving sorted track at index 4: "), std::string::npos);
    EXPECT_NE(sink.messages()[0].find("Statement returned no rows"), std::string::npos);
}

TEST_F(TrackLibraryTest, AFilterThatMatchesNothingEmptiesTheList) {
    library->setFilter("nothing matches this");
    settle(*library);
    onLibrary(*library, [&](Database &db) {
        EXPECT_TRUE(tracks->sortedTracks(db).empty());
        EXPECT_EQ(tracks->sortedTrackCount(db), 0);
        EXPECT_EQ(tracks->sortedTrack(0, db), 0);
        EXPECT_EQ(tracks->indexOfSortedTrack(alpha, db), std::nullopt);
    });
}

// A track retitled behind the window's back, through a connection of its own that announces nothing, moves
// in the list only when a change of the tracks names it.
TEST_F(TrackLibraryTest, OnlyChangesOfTracksRebuildTheList) {
    sortBy(LXTrackSortColumn::title, true);
    // A separate sqlite connection retitles alpha to 'Aardvark' without the library hearing of it,
    // so the list can move alpha only in response to a posted change.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(libraryURL().path().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const std::string retitle = "UPDATE track SET title = 'Aardvark' WHERE id = " + std::to_string(alpha) + ";";
    EXPECT_EQ(sqlite3_exec(raw, retitle.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(raw);
    // The track table comes last because once it rebuilds the list, the new order would hide
    // whether a later case also rebuilt it.
    const std::vector<std::tuple<std::string, bool>> cases{
        {"album", false}, {"artist", false}, {"playlist", false}, {"playlist_entry", false}, {"track", true}};
    for (const auto &[table, rebuilds] : cases) {
        SCOPED_TRACE(table);
        postCollectionChanges(*library, {{table, {{RowChangeType::update, {alpha}}}}});
        // Until the track change, alpha keeps its old third place; after it, 'Aardvark' sorts
        // first.
        EXPECT_EQ(sorted(), rebuilds ? (std::vector<std::int64_t>{alpha, bravo, charlie, untitled})
                                     : (std::vector<std::int64_t>{bravo, charlie, alpha, untitled}));
    }
}

TEST_F(TrackLibraryTest, ACollectionChangeReachesTheListBeforeTheLibraryAnnouncesIt) {
    // Once LXLibraryChanged is seen, the list already holds the new track, so its index is found
    // with no settle in between.
    NotificationLog log(library.get(), {LXLibraryChanged()});
    const std::int64_t added = addTrack({.url = "file:///5", .title = "aardvark"});
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return tracks->indexOfSortedTrack(added, db); }),
              std::optional<std::int64_t>(4));
}

TEST_F(TrackLibraryTest, AFailedRebuildKeepsThePreviousOrder) {
    sortBy(LXTrackSortColumn::title, true);
    const std::vector<std::int64_t> before = sorted();
    oslog::CaptureSink sink;
    // The playlist order names playlist_entry, which a window's track list does not join.
    sortBy(LXTrackSortColumn::playlist, true);
    // The list and its positional reads still answer in title order, with charlie at position 1,
    // and the failure is logged.
    EXPECT_EQ(sorted(), before);
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return tracks->sortedTrack(1, db); }), charlie);
    bool logged = false;
    for (const std::string &message : sink.messages()) {
        logged = logged || message.find("Error creating sorted track table: ") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// The statements are prepared after the first rebuild; when it failed they are prepared after the next
// successful one.
TEST_F(TrackLibraryTest, AListWhoseFirstRebuildFailedRecoversWithTheNextOne) {
    // This window sorts by playlist before the list exists, so the list's first build fails and it
    // counts nothing.
    const std::shared_ptr<LXLibrary> window = makeLibrary();
    window->setTrackSortOrder({LXTrackSortColumn::playlist, true});
    settle(*window);
    const auto list = std::make_shared<LXTrackLibrary>(window);
    settle(*window);
    EXPECT_EQ(onLibrary(*window, [&](Database &db) { return list->sortedTrackCount(db); }), 0);

    // Changing to a working order rebuilds the list, and after that the full list, the count and
    // both positional reads all work.
    window->setTrackSortOrder({LXTrackSortColumn::title, false});
    settle(*window);
    onLibrary(*window, [&](Database &db) {
        EXPECT_EQ(list->sortedTracks(db), (std::vector<std::int64_t>{alpha, charlie, bravo, untitled}));
        EXPECT_EQ(list->sortedTrackCount(db), 4);
        EXPECT_EQ(list->sortedTrack(2, db), bravo);
        EXPECT_EQ(list->indexOfSortedTrack(charlie, db), 1);
    });
}

TEST_F(TrackLibraryTest, TwoWindowsSortIndependently) {
    // A second window with its own list; its sort order and filter do not reach the first window's
    // list.
    const std::shared_ptr<LXLibrary> other = makeLibrary();
    const auto otherTracks = std::make_shared<LXTrackLibrary>(other);
    sortBy(LXTrackSortColumn::title, true);
    other->setTrackSortOrder({LXTrackSortColumn::title, false});
    settle(*other);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{bravo, charlie, alpha, untitled}));
    EXPECT_EQ(sorted(*other, *otherTracks), (std::vector<std::int64_t>{alpha, charlie, bravo, untitled}));

    other->setFilter("Charlie");
    settle(*other);
    EXPECT_EQ(sorted(*other, *otherTracks), (std::vector<std::int64_t>{charlie}));
    EXPECT_EQ(sorted().size(), 4u);
}

// 11,000 generated tracks whose keys tie often and mix what a column can hold: NULL and empty names, NFC and
// NFD spellings, sort names, compilations, integers, reals, -0.0, integers past 2^53 and texts in numeric
// columns, 10,000 of them by one artist, their files in another order than their ids. In every order and
// direction, also under a filter, the window lists exactly the rows of the clause's own statement.
TEST_F(TrackLibraryTest, AGeneratedLibraryListsAsTheClausesStatementInEveryOrder) {
    // Every generated row copies alpha's artist, album, album artist, composer and genre ids from
    // the one-row subquery on ?1. The url multiplier 7919 shares no factor with 11000, so the
    // 11,000 urls are all distinct while their order differs from the ids'.
    write([&](Database &db) {
        db.execute(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 11000)
INSERT INTO track (url, title, sort_title, artist_name, artist_sort_name, album_title, album_sort_title,
                   album_artist_name, album_artist_sort_name, part_of_compilation, composer_name,
                   composer_sort_name, genre_name, genre_sort_name, track_number, disc_number, beats_per_minute,
                   duration, format_name, channel_count, bit_depth, sample_rate, bitrate, rating, date_added,
                   first_played, last_played, play_count, last_skipped, skip_count, artist_id, album_id,
                   album_artist_id, composer_id, genre_id)
SELECT 'file:///generated/' || (i * 7919 % 11000),
       CASE i % 9 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'caf' || char(233) WHEN 3 THEN 'cafe' || char(769)
                  WHEN 4 THEN 'Same' WHEN 5 THEN 'same' ELSE 'T' || (i % 50) END,
       CASE WHEN i % 13 = 0 THEN 'Sorted ' || (i % 3) END,
       CASE WHEN i <= 10000 THEN 'Solo' WHEN i % 5 = 0 THEN NULL WHEN i % 5 = 1 THEN '' ELSE 'Artist ' || (i % 7) END,
       CASE WHEN i % 17 = 0 THEN 'Solo, The' END,
       CASE i % 11 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'Album ' || char(233) ELSE 'Album ' || (i % 40) END,
       CASE WHEN i % 19 = 0 THEN '' END,
       CASE i % 6 WHEN 0 THEN 'Various' WHEN 1 THEN NULL ELSE 'Owner ' || (i % 4) END,
       CASE WHEN i % 23 = 0 THEN 'zz' END,
       CASE WHEN i % 29 = 0 THEN NULL ELSE i % 6 = 0 END,
       CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE 'Composer ' || (i % 3) END,
       CASE WHEN i % 31 = 0 THEN 'Anon' END,
       CASE i % 5 WHEN 0 THEN NULL ELSE 'Genre ' || (i % 4) END,
       CASE WHEN i % 37 = 0 THEN '' END,
       CASE i % 10 WHEN 0 THEN NULL WHEN 1 THEN 2.5 WHEN 2 THEN 'x' ELSE i % 20 END,
       CASE i % 8 WHEN 0 THEN NULL ELSE i % 3 END,
       CASE WHEN i % 4 = 0 THEN NULL ELSE i % 5 * 30 END,
       CASE i % 5 WHEN 0 THEN NULL WHEN 1 THEN -0.0 WHEN 2 THEN 0 ELSE (i % 100) / 3.0 END,
       CASE i % 4 WHEN 0 THEN 'FLAC' WHEN 1 THEN 'MP3' WHEN 2 THEN NULL ELSE '' END,
       CASE WHEN i % 7 = 0 THEN NULL ELSE 1 + i % 2 END,
       CASE WHEN i % 9 = 0 THEN NULL ELSE 16 + 8 * (i % 2) END,
       CASE i % 3 WHEN 0 THEN 44100 WHEN 1 THEN 48000.0 ELSE NULL END,
       CASE i % 6 WHEN 0 THEN 9007199254740993 WHEN 1 THEN 9007199254740992 WHEN 2 THEN 1.5 WHEN 3 THEN NULL
                  ELSE i % 3 END,
       CASE i % 3 WHEN 0 THEN NULL ELSE i % 6 * 20 END,
       i % 30 * 86400.0,
       CASE WHEN i % 2 = 0 THEN NULL ELSE i % 40 * 3600.5 END,
       CASE WHEN i % 3 = 0 THEN NULL ELSE i % 40 * 3600.5 END,
       i % 4,
       CASE WHEN i % 5 = 0 THEN i % 11 END,
       i % 3,
       a.artist_id, a.album_id, a.album_artist_id, a.composer_id, a.genre_id
  FROM n, (SELECT * FROM track WHERE id = ?1) a;
)sql",
                   {vantordb::DatabaseValue(alpha)});
    });
    // The collection announces the change after a short delay.
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            // Waits for the library's queued work, then counts the filtered tracks until the four
            // fixture tracks plus the 11,000 generated ones, 11,004, are present, giving up after
            // 20 seconds.
            library->dispatchGroup()->wait();
            return filteredTracks(*library).size() == 11004u;
        },
        dispatch::DispatchTimeInterval::seconds(20)));
    // Compares with EXPECT_TRUE instead of EXPECT_EQ so that a failure does not print two vectors
    // of over 11,000 ids.
    const auto check = [&](const LXTrackSortOrder &order) {
        sortBy(order.sortColumn, order.ascending);
        SCOPED_TRACE(std::string(LXTrackSortColumnRawValue(order.sortColumn)) + (order.ascending ? " ASC" : " DESC"));
        const std::vector<std::int64_t> expected = orderOfClause(order);
        EXPECT_TRUE(sorted() == expected);
    };
    for (int raw = 0; raw <= static_cast<int>(LXTrackSortColumn::skipCount); ++raw) {
        for (bool ascending : {true, false}) {
            check({static_cast<LXTrackSortColumn>(raw), ascending});
        }
    }
    // The assertion makes sure the filter still leaves more than a thousand tracks, so the three
    // descending orders are checked on a large set full of ties.
    library->setFilter("same");
    settle(*library);
    ASSERT_GT(filteredTracks(*library).size(), 1000u);
    for (LXTrackSortColumn column : {LXTrackSortColumn::title, LXTrackSortColumn::album, LXTrackSortColumn::duration}) {
        check({column, false});
    }
}

// Changes of a few tracks through the collection are merged into the list kept: retitles that move rows
// across ties, NULL, empty and NFD titles, tracks removed and added, tracks leaving and entering the filter.
// After each, in orders whose keys tie, the list, the positional reads and the table that the play sources'
// statements read equal the clause's own statement.
TEST_F(TrackLibraryTest, ChangesOfSomeTracksMergeIntoTheListInTheClausesOrder) {
    // Adds 3,000 generated tracks with a smaller mix of keys, again copying alpha's related ids.
    write([&](Database &db) {
        db.execute(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO track (url, title, sort_title, artist_name, duration, play_count, artist_id, album_id, album_artist_id,
                   composer_id, genre_id)
SELECT 'file:///generated/' || (i * 7919 % 3000),
       CASE i % 7 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'caf' || char(233) WHEN 3 THEN 'same'
                  ELSE 'T' || (i % 40) END,
       CASE WHEN i % 13 = 0 THEN 'Sorted ' || (i % 3) END,
       CASE i % 5 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE 'Artist ' || (i % 4) END,
       CASE i % 4 WHEN 0 THEN NULL ELSE i % 9 * 30.5 END,
       i % 3,
       a.artist_id, a.album_id, a.album_artist_id, a.composer_id, a.genre_id
  FROM n, (SELECT * FROM track WHERE id = ?1) a;
)sql",
                   {vantordb::DatabaseValue(alpha)});
    });
    ASSERT_TRUE(dispatch::runMainQueueUntil(
        [&] {
            library->dispatchGroup()->wait();
            return filteredTracks(*library).size() == 3004u;
        },
        dispatch::DispatchTimeInterval::seconds(20)));

    // Besides the list itself, sorted_track must give the same order by rowid in both directions,
    // and every 37th position is sampled. At each sampled position the row's rowid must be the
    // position plus one, and both positional reads must agree with it.
    const auto check = [&](const LXTrackSortOrder &order) {
        const std::vector<std::int64_t> expected = orderOfClause(order);
        ASSERT_TRUE(sorted() == expected);
        EXPECT_TRUE(ids(*library, "SELECT track_id FROM sorted_track ORDER BY rowid;") == expected);
        std::vector<std::int64_t> reversed(expected.rbegin(), expected.rend());
        EXPECT_TRUE(ids(*library, "SELECT track_id FROM sorted_track ORDER BY rowid DESC;") == reversed);
        onLibrary(*library, [&](Database &db) {
            EXPECT_EQ(tracks->sortedTrackCount(db), static_cast<std::int64_t>(expected.size()));
            for (std::size_t position = 0; position < expected.size(); position += 37) {
                EXPECT_EQ(tracks->sortedTrack(static_cast<std::int64_t>(position), db), expected[position]);
                EXPECT_EQ(tracks->indexOfSortedTrack(expected[position], db),
                          std::optional<std::int64_t>(static_cast<std::int64_t>(position)));
                const std::shared_ptr<vantordb::Statement> row =
                    db.prepare("SELECT rowid FROM sorted_track WHERE track_id = ?1;");
                row->bind(expected[position], 1);
                EXPECT_EQ(row->front<std::int64_t>(), static_cast<std::int64_t>(position) + 1);
            }
        });
    };
    // Runs one statement through the collection, waits for the library's change notification and
    // then settles, so check reads the list after the change is merged.
    const auto apply = [&](const std::string &sql) {
        NotificationLog log(library.get(), {LXLibraryChanged()});
        change(sql);
        ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
        settle(*library);
    };
    // Each pass changes other tracks, so that every statement changes some.
    const auto changes = [](int pass) {
        // Rows are chosen where the id modulo 97, 89, 83 or 101 equals the pass number, which runs
        // from 1 to 5, so each pass touches other ids. The insert appends '#' and the current
        // highest id to each copied url, so the copies' urls differ from their sources.
        const std::string p = std::to_string(pass);
        return std::vector<std::string>{
            "UPDATE track SET title = CASE id % 3 WHEN 0 THEN NULL WHEN 1 THEN '' ELSE 'cafe' || char(769) END, "
            "duration = 61 WHERE id % 97 = " +
                p + ";",
            "DELETE FROM track WHERE id % 89 = " + p + ";",
            "INSERT INTO track (url, title, duration, play_count, artist_name, artist_id, album_id, album_artist_id, "
            "composer_id, genre_id) SELECT url || '#' || (SELECT max(id) FROM track), 'same', duration, play_count, "
            "artist_name, artist_id, album_id, album_artist_id, composer_id, genre_id FROM track WHERE id % 83 = " +
                p + ";",
            "UPDATE track SET title = 'T1', sort_title = NULL, play_count = play_count + 1 WHERE id % 101 = " + p + ";",
        };
    };
    // pass keeps counting across orders, so each order gets its own set of changes.
    int pass = 0;
    for (const LXTrackSortOrder &order :
         {LXTrackSortOrder{LXTrackSortColumn::title, true}, LXTrackSortOrder{LXTrackSortColumn::title, false},
          LXTrackSortOrder{LXTrackSortColumn::duration, true}, LXTrackSortOrder{LXTrackSortColumn::artist, false},
          LXTrackSortOrder{LXTrackSortColumn::playCount, true}}) {
        SCOPED_TRACE(std::string(LXTrackSortColumnRawValue(order.sortColumn)) + (order.ascending ? " ASC" : " DESC"));
        sortBy(order.sortColumn, order.ascending);
        // Each order stays fixed through all four of its changes, and the list is checked after
        // each one.
        for (const std::string &sql : changes(++pass)) {
            SCOPED_TRACE(sql);
            apply(sql);
            check(order);
        }
    }
    // Under the filter, the first update brings tracks in by retitling them 'same' and the second
    // takes some out by retitling them 'other', each checked in play count order.
    library->setFilter("same");
    settle(*library);
    check({LXTrackSortColumn::playCount, true});
    for (const char *sql : {"UPDATE track SET title = 'same' WHERE id % 53 = 2;",
                            "UPDATE track SET title = 'other' WHERE title = 'same' AND id % 5 = 0;"}) {
        SCOPED_TRACE(sql);
        apply(sql);
        check({LXTrackSortColumn::playCount, true});
    }
}
