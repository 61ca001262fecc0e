/*
 * Checks LXSinglePlaylistLibrary, the per-window list of one playlist's entries, on a fixture of
 * two playlists over three tracks. Each test changes state through the library (filter, selection,
 * collection changes) and calls settle before reading back through onLibrary. The tests cover
 * table names per instance, entry order by position with repeated tracks, reads of index ranges,
 * replacing a selection and what a failed replacement leaves behind, which table changes rebuild
 * the list, and recovery after a failed build.
 */
#include "tests/library/lists/ListsFixture.h"

#include "library/LXSinglePlaylistLibrary.h"

#include "platform/log/Logger.h"

#include <algorithm>
#include <set>
#include <tuple>

using vantordb::Database;

class SinglePlaylistLibraryTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        // Mix ends up with entries at positions bravo, alpha, charlie, bravo, alpha, charlie. The
        // six inserts give alpha position 0 and bravo position 1. The vector swap and the two
        // updates below then exchange those positions, so entries stays in position order while
        // its ids are not ascending.
        alpha = addTrack({.url = "file:///1", .title = "Alpha"});
        bravo = addTrack({.url = "file:///2", .title = "Bravo"});
        charlie = addTrack({.url = "file:///3", .title = "Charlie"});
        write([&](Database &db) {
            db.execute("INSERT INTO playlist (title) VALUES ('Mix');");
            mix = *db.lastInsertRowid();
            db.execute("INSERT INTO playlist (title) VALUES ('Other');");
            other = *db.lastInsertRowid();
        });
        // Positions out of insertion order, and bravo twice.
        entries = {addEntry(mix, alpha, 0), addEntry(mix, bravo, 1), addEntry(mix, charlie, 2),
                   addEntry(mix, bravo, 3), addEntry(mix, alpha, 4), addEntry(mix, charlie, 5)};
        // After the swap entries[0] holds the id of the first bravo entry, which the next update
        // moves to position 0, and entries[1] holds the first alpha entry, which moves to position
        // 1.
        std::swap(entries[0], entries[1]);
        write([&](Database &db) {
            db.execute("UPDATE playlist_entry SET position = 0 WHERE id = ?1;", {vantordb::DatabaseValue(entries[0])});
            db.execute("UPDATE playlist_entry SET position = 1 WHERE id = ?1;", {vantordb::DatabaseValue(entries[1])});
        });
        // Charlie also sits in the other playlist, and the list of mix must not show that entry.
        addEntry(other, charlie, 0);
        library = makeLibrary();
        playlist = std::make_shared<LXSinglePlaylistLibrary>(library, mix);
        settle(*library);
    }

    // Returns the new entry's rowid, read inside the same write as its insert.
    std::int64_t addEntry(std::int64_t list, std::int64_t track, std::int64_t position) {
        std::int64_t id = 0;
        write([&](Database &db) {
            db.execute(
                "INSERT INTO playlist_entry (playlist_id, track_id, position) VALUES (?1, ?2, ?3);",
                {vantordb::DatabaseValue(list), vantordb::DatabaseValue(track), vantordb::DatabaseValue(position)});
            id = *db.lastInsertRowid();
        });
        return id;
    }

    std::vector<std::int64_t> listed() {
        return onLibrary(*library, [&](Database &db) { return playlist->playlistEntries(db); });
    }
    // Sorted so that comparisons ignore the order in which the selection comes back; repeated ids
    // survive the sort.
    std::vector<std::int64_t> selected() {
        std::vector<std::int64_t> ids;
        onLibrary(*library, [&](Database &db) { playlist->selectedPlaylistEntries(ids, db); });
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::int64_t alpha = 0, bravo = 0, charlie = 0, mix = 0, other = 0;
    std::vector<std::int64_t> entries;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXSinglePlaylistLibrary> playlist;
};

TEST_F(SinglePlaylistLibraryTest, TablesAreNamedByPlaylistAndInstance) {
    // Table names carry the playlist id and a 12-character per-instance identifier, so a second
    // list of mix gets tables of its own and a selection made in one list is not seen in the
    // other.
    EXPECT_EQ(playlist->shortIdentifier.size(), 12u);
    EXPECT_EQ(playlist->playlistEntryTable,
              "playlist_" + std::to_string(mix) + "_sorted_playlist_entry_" + playlist->shortIdentifier);
    EXPECT_EQ(playlist->selectionTable, "selection_" + playlist->shortIdentifier);
    const auto second = std::make_shared<LXSinglePlaylistLibrary>(library, mix);
    settle(*library);
    EXPECT_NE(second->playlistEntryTable, playlist->playlistEntryTable);
    EXPECT_NE(second->selectionTable, playlist->selectionTable);
    playlist->selectPlaylistEntries({entries[0]});
    settle(*library);
    std::vector<std::int64_t> secondSelection;
    onLibrary(*library, [&](Database &db) { second->selectedPlaylistEntries(secondSelection, db); });
    EXPECT_TRUE(secondSelection.empty());
    EXPECT_EQ(selected(), (std::vector<std::int64_t>{entries[0]}));
}

TEST_F(SinglePlaylistLibraryTest, EntriesComeInPlaylistOrderAndRepeatedTracksRepeat) {
    EXPECT_EQ(listed(), entries);
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return playlist->tracks(db); }),
              (std::vector<std::int64_t>{bravo, alpha, charlie, bravo, alpha, charlie}));

    library->setFilter("Bravo");
    settle(*library);
    // The filter keeps both entries of bravo, entries[0] and entries[3], because both point at the
    // same track.
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{entries[0], entries[3]}));
    library->setFilter("nothing matches this");
    settle(*library);
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(onLibrary(*library, [&](Database &db) { return playlist->tracks(db); }).empty());
}

TEST_F(SinglePlaylistLibraryTest, EntriesAtIndexesReadOneRangePerRun) {
    // Each case holds the indexes asked for, the entries expected and the number of times the
    // range statement runs, which is one per run of consecutive indexes. For {0, 1, 2, 5} the runs
    // are 0 to 2 and 5, so two; for {1, 3, 9} there are three, and 9 lies past the sixth entry and
    // yields nothing; for {-1, 0} there is one run whose -1 yields nothing; the empty set runs
    // nothing.
    const std::vector<std::tuple<std::set<std::int64_t>, std::vector<std::int64_t>, std::int64_t>> cases{
        {{}, {}, 0},
        {{0, 1, 2, 5}, {entries[0], entries[1], entries[2], entries[5]}, 2},
        {{4, 5, 6, 7}, {entries[4], entries[5]}, 1},
        {{1, 3, 9}, {entries[1], entries[3]}, 3},
        {{-1, 0}, {entries[0]}, 1},
    };
    for (const auto &[indexes, expected, ranges] : cases) {
        SCOPED_TRACE(testing::PrintToString(indexes));
        onLibrary(*library, [&](Database &db) {
            const std::shared_ptr<vantordb::Statement> range =
                db.preparedStatement(playlist->selectPlaylistEntryRangeSQLKey);
            // Reading the count with true before each case resets it, because the loop shares one
            // prepared statement and the expected counts do not add up across cases.
            range->count(vantordb::Statement::Counter::run, true);
            EXPECT_EQ(playlist->playlistEntries(indexes, db), expected);
            EXPECT_EQ(range->count(vantordb::Statement::Counter::run), ranges);
        });
    }
}

TEST_F(SinglePlaylistLibraryTest, ASelectionReplacesTheLastAndKeepsRepeatedIDs) {
    playlist->selectPlaylistEntries({entries[0], entries[2]});
    settle(*library);
    EXPECT_EQ(selected(), (std::vector<std::int64_t>{entries[0], entries[2]}));
    // Selecting entries[1] twice gives two rows, so the selection does not remove duplicates.
    playlist->selectPlaylistEntries({entries[1], entries[1]});
    settle(*library);
    EXPECT_EQ(selected(), (std::vector<std::int64_t>{entries[1], entries[1]}));
    playlist->selectPlaylistEntries({});
    settle(*library);
    EXPECT_TRUE(selected().empty());
    // A clearSelection queued right behind an unsettled select still empties the selection, so the
    // two calls take effect in call order.
    playlist->selectPlaylistEntries({entries[3]});
    playlist->clearSelection();
    settle(*library);
    EXPECT_TRUE(selected().empty());
}

// A failed replacement commits nothing, and the stale selection answers nothing until a replacement works.
TEST_F(SinglePlaylistLibraryTest, AFailedReplacementLeavesTheSelectionStaleUntilTheNextOneWorks) {
    playlist->selectPlaylistEntries({entries[0]});
    settle(*library);
    // A trigger that aborts every insert into the selection table makes the next replacement fail.
    const std::string trigger = "fail_" + playlist->selectionTable;
    onLibrary(*library, [&](Database &db) {
        db.execute("CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + playlist->selectionTable +
                   " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    });
    oslog::CaptureSink sink;
    playlist->selectPlaylistEntries({entries[1]});
    settle(*library);
    // The raw table still holds entries[0], so the failed replacement was rolled back as a whole.
    // selectedPlaylistEntries nevertheless reports nothing, because the selection is now stale.
    EXPECT_EQ(ids(*library, "SELECT playlist_entry_id FROM " + playlist->selectionTable + ";"),
              (std::vector<std::int64_t>{entries[0]}));
    EXPECT_TRUE(selected().empty());
    const std::vector<std::string> messages = sink.messages();
    // Exactly three messages arrive, in this order: the failed insert, the select that wrapped it,
    // and the read that refused the stale selection.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("Error inserting playlist entry selection: "), std::string::npos);
    EXPECT_NE(messages[1].find("Error selecting playlist entries: "), std::string::npos);
    EXPECT_NE(messages[2].find("Error retrieving selected playlist entries: the selection is stale"),
              std::string::npos);

    // With the trigger dropped, the next replacement succeeds and the selection answers again.
    onLibrary(*library, [&](Database &db) { db.execute("DROP TRIGGER " + trigger + ";"); });
    playlist->selectPlaylistEntries({entries[2]});
    settle(*library);
    EXPECT_EQ(selected(), (std::vector<std::int64_t>{entries[2]}));
}

TEST_F(SinglePlaylistLibraryTest, EntryAndTrackChangesRebuildTheListPlaylistChangesDoNot) {
    const std::vector<std::tuple<std::string, bool>> cases{
        {"playlist", false}, {"album", false}, {"playlist_entry", true}, {"track", true}};
    for (const auto &[table, rebuilds] : cases) {
        SCOPED_TRACE(table);
        // The check looks for a row with playlist_entry_id -1 that mark is expected to leave in
        // the list's table. A rebuild replaces the rows, so the marker surviving means no rebuild
        // happened: changes to playlist and album keep it, while changes to playlist_entry and
        // track remove it.
        mark(*library, playlist->playlistEntryTable);
        postCollectionChanges(*library, {{table, {{RowChangeType::update, {1}}}}});
        EXPECT_EQ(!ids(*library, "SELECT rowid FROM " + playlist->playlistEntryTable + " WHERE playlist_entry_id = -1;")
                       .empty(),
                  !rebuilds);
    }
}

// Under a filter a track edit changes which entries match, though no entry row changes.
TEST_F(SinglePlaylistLibraryTest, ATrackEditUnderAFilterRebuildsTheList) {
    library->setFilter("Bravo");
    settle(*library);
    ASSERT_EQ(listed().size(), 2u);
    NotificationLog log(library.get(), {LXLibraryChanged()});
    // Both Bravo entries share one track, so a single title update takes both out of the filtered
    // list.
    change("UPDATE track SET title = 'Delta' WHERE title = 'Bravo';");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    EXPECT_TRUE(listed().empty());
}

TEST_F(SinglePlaylistLibraryTest, AFailedRebuildRollsBackAndKeepsThePreviousList) {
    // The index is replaced by a table with the same name, so the rebuild started by the filter
    // change cannot create its index and fails. The list keeps all six entries unfiltered, and the
    // logged error names the playlist id.
    const std::string index = playlist->playlistEntryTable + "_playlist_entry_index";
    onLibrary(*library, [&](Database &db) {
        db.execute("DROP INDEX " + index + ";");
        db.execute("CREATE TABLE " + index + " (x);");
    });
    oslog::CaptureSink sink;
    library->setFilter("Bravo");
    settle(*library);
    EXPECT_EQ(listed(), entries);
    bool logged = false;
    for (const std::string &message : sink.messages()) {
        logged = logged || message.find("Error retrieving playlist entries for playlist " + std::to_string(mix) +
                                        ": ") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// Without filtered_collection the first build and the preparation fail; the next build prepares them.
TEST_F(SinglePlaylistLibraryTest, AListWhoseFirstBuildFailedRecoversWithTheNextOne) {
    // filtered_collection is dropped before the new list exists, so the list's first build fails
    // and it lists nothing.
    onLibrary(*library, [](Database &db) { db.execute("DROP TABLE filtered_collection;"); });
    const auto recovering = std::make_shared<LXSinglePlaylistLibrary>(library, mix);
    settle(*library);
    EXPECT_TRUE(onLibrary(*library, [&](Database &db) { return recovering->playlistEntries(db); }).empty());

    // The filter change starts a build that succeeds, and afterwards both listing and selection
    // work, so the failed first build blocks nothing later.
    library->setFilter("Bravo");
    settle(*library);
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return recovering->playlistEntries(db); }),
              (std::vector<std::int64_t>{entries[0], entries[3]}));
    recovering->selectPlaylistEntries({entries[3]});
    settle(*library);
    std::vector<std::int64_t> chosen;
    onLibrary(*library, [&](Database &db) { recovering->selectedPlaylistEntries(chosen, db); });
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{entries[3]}));
}
