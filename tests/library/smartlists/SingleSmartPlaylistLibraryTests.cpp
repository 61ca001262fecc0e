/*
 * Tests LXSingleSmartPlaylistLibrary, which keeps a table of the sorted, filtered tracks of one
 * smart playlist within a library. The fixture fills a library with seven tracks and two smart
 * playlists, builds the list for "Picks", and waits for the library to settle before each test.
 * Tests cover ordering under the smart-playlist sort order and the filter, reads by position
 * grouped into ranges, which change notifications rebuild the table, isolation from another
 * library, and recovery from failed builds. SmartPlaylistUpdateTest adds evaluation with
 * updateAsync, driven by the needs_update flag and by force.
 */
#include "tests/library/smartlists/SmartListsFixture.h"

#include "library/LXSingleSmartPlaylistLibrary.h"

#include <set>
#include <tuple>

using vantordb::Database;

// The entries list Charlie, Alpha, Echo, Bravo, Alpha, Delta, Foxtrot, Golf in that order (Alpha twice);
// another smart playlist holds Bravo.
class SingleSmartPlaylistLibraryTest : public SmartListsTest {
protected:
    void SetUp() override {
        SmartListsTest::SetUp();
        for (const char *title : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"}) {
            // Tracks are added in alphabetical title order, so tracks[0] is Alpha through
            // tracks[6] Golf.
            tracks.push_back(addTrack({.url = std::string("file:///") + title, .title = title}));
        }
        // tracks[4] is Echo, tracks[3] Delta, tracks[5] Foxtrot and tracks[6] Golf, giving the
        // order described above.
        entryOrder = {charlie(), alpha(), tracks[4], bravo(), alpha(), tracks[3], tracks[5], tracks[6]};
        picks = addSmartPlaylist("Picks");
        addEntries(picks, entryOrder);
        other = addSmartPlaylist("Other");
        addEntries(other, {bravo()});
        // The list is created after both playlists have entries, and settle waits until its first
        // build has finished.
        library = makeLibrary();
        smartPlaylist = std::make_shared<LXSingleSmartPlaylistLibrary>(library, picks);
        settle(*library);
    }

    std::int64_t alpha() const { return tracks[0]; }
    std::int64_t bravo() const { return tracks[1]; }
    std::int64_t charlie() const { return tracks[2]; }

    // Reads the list's tracks on the library's database.
    std::vector<std::int64_t> listed(const LXSingleSmartPlaylistLibrary &list) {
        return onLibrary(*library, [&](Database &db) { return list.tracks(db); });
    }
    std::vector<std::int64_t> listed() { return listed(*smartPlaylist); }

    // Adds a row for the track -1 to the table by hand: a rebuild removes it again.
    void mark() {
        // The row for track -1 lasts only until the next rebuild, so isMarked tells whether a
        // rebuild happened.
        onLibrary(*library,
                  [&](Database &db) { db.execute("INSERT INTO " + smartPlaylist->tableName + " VALUES (-1);"); });
    }
    bool isMarked() {
        return !ids(*library, "SELECT rowid FROM " + smartPlaylist->tableName + " WHERE track_id = -1;").empty();
    }

    std::vector<std::int64_t> tracks;
    std::vector<std::int64_t> entryOrder;
    std::int64_t picks = 0, other = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXSingleSmartPlaylistLibrary> smartPlaylist;
};

TEST_F(SingleSmartPlaylistLibraryTest, TracksComeInEntryOrderUnderTheSmartPlaylistTrackSortOrder) {
    // The table name embeds the smart playlist's id, so each smart playlist gets its own table.
    EXPECT_EQ(smartPlaylist->tableName, "smart_playlist_" + std::to_string(picks) + "_sorted_track");
    EXPECT_EQ(listed(), entryOrder);

    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::smartPlaylist, false});
    settle(*library);
    // Descending by smart-playlist order reverses the entry order exactly.
    EXPECT_EQ(listed(), std::vector<std::int64_t>(entryOrder.rbegin(), entryOrder.rend()));

    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::title, true});
    settle(*library);
    // By title ascending, both Alpha entries come first, followed by the rest alphabetically.
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{alpha(), alpha(), bravo(), charlie(), tracks[3], tracks[4],
                                                   tracks[5], tracks[6]}));
}

TEST_F(SingleSmartPlaylistLibraryTest, TheFilterNarrowsTheListAndCanEmptyIt) {
    library->setFilter("Alpha");
    settle(*library);
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{alpha(), alpha()}));
    library->setFilter("nothing matches this");
    settle(*library);
    EXPECT_TRUE(listed().empty());
    // Reading positions 0 and 1 from an emptied list must give nothing.
    EXPECT_TRUE(onLibrary(*library, [&](Database &db) { return smartPlaylist->tracks({0, 1}, db); }).empty());
}

TEST_F(SingleSmartPlaylistLibraryTest, TracksAtPositionsReadOneRangePerRun) {
    // Each case gives positions, the tracks expected and how many times the range statement must
    // run: {0, 1, 5, 6, 7} forms runs 0–1 and 5–7, so 2; positions past the eighth entry give no
    // tracks; {2, 4, 20} is three separate runs; for {-3, 0} only 0 is expected to cost a read.
    const std::vector<std::tuple<std::set<std::int64_t>, std::vector<std::int64_t>, std::int64_t>> cases{
        {{}, {}, 0},
        {{0, 1, 5, 6, 7}, {entryOrder[0], entryOrder[1], entryOrder[5], entryOrder[6], entryOrder[7]}, 2},
        {{6, 7, 8, 9}, {entryOrder[6], entryOrder[7]}, 1},
        {{2, 4, 20}, {entryOrder[2], entryOrder[4]}, 3},
        {{-3, 0}, {entryOrder[0]}, 1},
    };
    for (const auto &[positions, expected, ranges] : cases) {
        SCOPED_TRACE(testing::PrintToString(positions));
        onLibrary(*library, [&](Database &db) {
            const std::shared_ptr<vantordb::Statement> range =
                db.preparedStatement(smartPlaylist->selectTrackRangeSQLKey);
            range->count(vantordb::Statement::Counter::run, true);
            EXPECT_EQ(smartPlaylist->tracks(positions, db), expected);
            // The count is the number of runs of the prepared range statement during this case's
            // call.
            EXPECT_EQ(range->count(vantordb::Statement::Counter::run), ranges);
        });
    }
}

TEST_F(SingleSmartPlaylistLibraryTest, UpdatedSmartPlaylistsAndTrackChangesRebuildTheList) {
    // Each case posts a change for the other smart playlist's id, with whether it must rebuild
    // this list: updates of smart_playlist rows and updates or deletes of track rows rebuild even
    // for another playlist's id, while the other changes shown do not.
    const std::vector<std::tuple<std::string, RowChangeType, bool>> cases{
        {"smart_playlist", RowChangeType::insert, false},
        {"smart_playlist", RowChangeType::delete_, false},
        {"smart_playlist_entry", RowChangeType::insert, false},
        {"playlist", RowChangeType::update, false},
        {"smart_playlist", RowChangeType::update, true},
        {"track", RowChangeType::update, true},
        {"track", RowChangeType::delete_, true},
    };
    for (const auto &[table, kind, rebuilds] : cases) {
        SCOPED_TRACE(table + " " + std::string(LXChangeKindKey(kind)));
        // The mark is reset before each case so every case is judged on its own.
        mark();
        postCollectionChanges(*library, {{table, {{kind, {other}}}}});
        EXPECT_EQ(isMarked(), !rebuilds);
    }
}

TEST_F(SingleSmartPlaylistLibraryTest, NotificationsOfAnotherWindowDoNotReachTheList) {
    // A second library acts as another window with its own notifications and sort order.
    const std::shared_ptr<LXLibrary> otherWindow = makeLibrary();
    settle(*otherWindow);
    mark();
    postCollectionChanges(*otherWindow, {{"smart_playlist", {{RowChangeType::update, {picks}}}}});
    otherWindow->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::title, false});
    settle(*otherWindow);
    // Waiting on the first library's dispatch group lets any work it might have queued finish
    // before the mark is checked.
    library->dispatchGroup()->wait();
    EXPECT_TRUE(isMarked());
}

// No smart playlist updates automatically, so no smart_playlist row changes: the track change alone must
// rebuild the list that the filter narrows.
TEST_F(SingleSmartPlaylistLibraryTest, ATrackEditUnderAFilterRebuildsTheList) {
    library->setFilter("Alpha");
    settle(*library);
    ASSERT_EQ(listed().size(), 2u);
    NotificationLog log(library.get(), {LXLibraryChanged()});
    // After the rename no title matches the filter "Alpha", so the rebuilt list is empty, while
    // the smart playlist's entries stay as they were.
    change("UPDATE track SET title = 'Zulu' WHERE title = 'Alpha';");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(entryTracks(picks), entryOrder);
}

TEST_F(SingleSmartPlaylistLibraryTest, AFailedRebuildRollsBackAndKeepsThePreviousList) {
    // Blocking the table's index makes the rebuild for the filter fail.
    blockIndex(*library, smartPlaylist->tableName + "_track_index");
    oslog::CaptureSink sink;
    library->setFilter("Alpha");
    settle(*library);
    // The list keeps the unfiltered entry order, showing that the failed rebuild was rolled back.
    EXPECT_EQ(listed(), entryOrder);
    EXPECT_TRUE(logged(sink, "Error retrieving tracks for smart playlist " + std::to_string(picks) + ": "));
}

// Without filtered_collection the first build and the preparation fail; the next build prepares them.
TEST_F(SingleSmartPlaylistLibraryTest, AListWhoseFirstBuildFailedRecoversWithTheNextOne) {
    // Without filtered_collection the new list's first build and its statement preparation fail
    // and are logged.
    onLibrary(*library, [](Database &db) { db.execute("DROP TABLE filtered_collection;"); });
    oslog::CaptureSink sink;
    const auto recovering = std::make_shared<LXSingleSmartPlaylistLibrary>(library, other);
    settle(*library);
    EXPECT_TRUE(logged(sink, "Error retrieving tracks for smart playlist " + std::to_string(other) + ": "));
    EXPECT_TRUE(logged(sink, "Error preparing smart playlist library statements: "));
    // Reads from the broken list must return nothing and log an error instead of failing.
    EXPECT_TRUE(listed(*recovering).empty());
    EXPECT_TRUE(logged(sink, "Error retrieving smart playlist tracks: "));
    EXPECT_TRUE(onLibrary(*library, [&](Database &db) { return recovering->tracks({0}, db); }).empty());
    EXPECT_TRUE(logged(sink, "Error retrieving smart playlist entries at [number of indexes: 1 (in 1 range), "
                             "indexes: (0)]: "));

    // Setting a filter triggers the next build, which is expected to succeed and to prepare the
    // statements.
    library->setFilter("Bravo");
    settle(*library);
    EXPECT_EQ(listed(*recovering), (std::vector<std::int64_t>{bravo()}));
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return recovering->tracks({0}, db); }),
              (std::vector<std::int64_t>{bravo()}));
}

// Evaluation by title with a maximum of 100 keeps every track, in title order.
class SmartPlaylistUpdateTest : public SingleSmartPlaylistLibraryTest {
protected:
    void setNeedsUpdate(std::int64_t smartPlaylist, bool needsUpdate) {
        // Writes the needs_update flag of the given smart playlist.
        write([&](Database &db) {
            db.execute("UPDATE smart_playlist SET needs_update = ?1 WHERE id = ?2;",
                       {vantordb::DatabaseValue(needsUpdate), vantordb::DatabaseValue(smartPlaylist)});
        });
    }

    bool needsUpdate(std::int64_t smartPlaylist) {
        return sync([&](Database &db) {
            const std::shared_ptr<vantordb::Statement> select =
                db.prepare("SELECT needs_update FROM smart_playlist WHERE id = ?1;");
            select->bind(smartPlaylist, 1);
            return select->front<bool>();
        });
    }

    // Waits for the update and for the notifications that it causes.
    void update(bool force) {
        // Waits for the evaluation on the library's dispatch group, then drains the collection so
        // the notifications it caused have been delivered.
        smartPlaylist->updateAsync(force);
        library->dispatchGroup()->wait();
        drainCollection();
    }

    // Evaluation keeps every track once in title order, and the tracks were added in that order,
    // so the track list is the expected result.
    std::vector<std::int64_t> byTitle() const { return tracks; }
};

TEST_F(SmartPlaylistUpdateTest, WithoutForceOnlyASmartPlaylistThatNeedsItIsEvaluated) {
    // Without force and with needs_update false the entries stay in their original order.
    update(false);
    EXPECT_EQ(entryTracks(picks), entryOrder);

    setNeedsUpdate(picks, true);
    NotificationLog log(library.get(), {LXLibraryChanged()});
    update(false);
    EXPECT_EQ(entryTracks(picks), byTitle());
    EXPECT_FALSE(needsUpdate(picks));
    // The evaluation's write is announced, and the list follows the new entries.
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    bool announced = false;
    // Each logged change info is searched for an update of smart_playlist that includes this smart
    // playlist's id.
    for (const NotificationLog::Entry &entry : log.entries()) {
        ASSERT_TRUE(entry.userInfo);
        const std::optional<LXChangeInfo> changeInfo = changeInfoFromUserInfo(*entry.userInfo);
        ASSERT_TRUE(changeInfo);
        const auto smartPlaylists = changeInfo->find("smart_playlist");
        announced = announced ||
                    (smartPlaylists != changeInfo->end() && smartPlaylists->second.contains(RowChangeType::update) &&
                     smartPlaylists->second.at(RowChangeType::update).contains(picks));
    }
    EXPECT_TRUE(announced);
    // The flag's own write is announced too and may be the change seen above: the list follows the new
    // entries once the evaluation's announcement has been processed.
    EXPECT_TRUE(dispatch::runMainQueueUntil([&] { return listed() == byTitle(); },
                                            dispatch::DispatchTimeInterval::seconds(10)));
    EXPECT_EQ(listed(), byTitle());
    // The other smart playlist, which was never flagged, keeps its single entry.
    EXPECT_EQ(entryTracks(other), (std::vector<std::int64_t>{bravo()}));
}

TEST_F(SmartPlaylistUpdateTest, ForceEvaluatesASmartPlaylistThatDoesNotNeedIt) {
    ASSERT_FALSE(needsUpdate(picks));
    update(true);
    EXPECT_EQ(entryTracks(picks), byTitle());
}

TEST_F(SmartPlaylistUpdateTest, AFailedEvaluationRollsBackKeepsTheEntriesAndLogsBothMessages) {
    // The trigger makes every insert into smart_playlist_entry abort, so the evaluation's write
    // fails.
    write([](Database &db) {
        db.execute("CREATE TRIGGER refuse_entries BEFORE INSERT ON smart_playlist_entry "
                   "BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    });
    setNeedsUpdate(picks, true);
    oslog::CaptureSink sink;
    update(true);
    EXPECT_EQ(entryTracks(picks), entryOrder);
    // The rollback also keeps the needs_update flag set.
    EXPECT_TRUE(needsUpdate(picks));
    const std::vector<std::string> messages = sink.messages();
    // Exactly two messages are expected, the transaction error first and then the update error
    // carrying the trigger's message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("Error performing asynchronous transaction: "), std::string::npos);
    EXPECT_NE(messages[1].find("Error updating smart playlist: "), std::string::npos);
    EXPECT_NE(messages[1].find("injected"), std::string::npos);
}
