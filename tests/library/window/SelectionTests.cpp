/*
 * Tests how LXLibrary keeps, reads and deletes a window's selection. SelectionTest adds four
 * tracks, two on one album by one artist and two on another album by another, then creates and
 * settles a library. Its helpers read a track's album and apparent artist ids through the
 * collection, flush work that passes between the library's and the collection's queues, and keep
 * the library's queue busy so a click lands behind a long rebuild. The tests cover the prepared
 * statement keys, the order of tracks on albums, playlist entry lookups, filters, and selection
 * writes racing deletes and reads. They also check that a failed or unreadable selection stops
 * deletion and reaches the runners' completions.
 */
#include "tests/library/window/WindowFixture.h"

#include "platform/log/Logger.h"

#include <atomic>
#include <set>

using vantordb::Database;

class SelectionTest : public WindowLibraryTest {
protected:
    void SetUp() override {
        WindowLibraryTest::SetUp();
        a1 = addTrack({.url = "file:///a1", .title = "Morning", .artist = "Ann", .albumTitle = "Days"});
        a2 = addTrack({.url = "file:///a2", .title = "Noon", .artist = "Ann", .albumTitle = "Days"});
        b1 = addTrack({.url = "file:///b1", .title = "Evening", .artist = "Bob", .albumTitle = "Nights"});
        b2 = addTrack({.url = "file:///b2", .title = "Midnight", .artist = "Bob", .albumTitle = "Nights"});
        library = LXLibrary::create(collection);
        settle(*library);
    }

    // Uses count to read a single integer: the track's album id.
    std::int64_t albumOf(std::int64_t track) {
        return sync([&](Database &db) {
            return count(db, "SELECT album_id FROM track WHERE id = " + std::to_string(track) + ";");
        });
    }
    // Reads apparent_artist_id, the column the artist checks below compare against.
    std::int64_t artistOf(std::int64_t track) {
        return sync([&](Database &db) {
            return count(db, "SELECT apparent_artist_id FROM track WHERE id = " + std::to_string(track) + ";");
        });
    }

    // Settles the library, then the collection's deletes and the selection writes queued from them.
    void settleDeletion() {
        settle(*library);
        drainCollection();
        settle(*library);
    }

    // Keeps the library's queue busy for a while, as a long rebuild would.
    void occupyQueue() {
        // Queued into the library's dispatch group, so settle waits out the 150 ms sleep and later
        // work queues behind it.
        library->databaseQueue()->async(
            library->dispatchGroup(), dispatch::DispatchQoS::default_,
            [](Database &) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); },
            [](const foundation::Result<void> &) {});
    }

    // Ids of the four tracks added in SetUp.
    std::int64_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    std::shared_ptr<LXLibrary> library;
};

TEST_F(SelectionTest, EveryStatementIsPreparedUnderItsOwnKey) {
    const std::vector<const foundation::UUID *> keys = {&library->selectPlaylistForPlaylistIDSQLKey,
                                                        &library->selectPlaylistsForPlaylistIDsSQLKey,
                                                        &library->selectSmartPlaylistForSmartPlaylistIDSQLKey,
                                                        &library->selectSmartPlaylistsForSmartPlaylistIDsSQLKey,
                                                        &library->selectArtworkThumbnailsForAlbumIDSQLKey,
                                                        &library->selectArtworkThumbnailsForArtistIDSQLKey,
                                                        &library->selectAlbumSummaryForAlbumIDSQLKey,
                                                        &library->selectAlbumSummariesForAlbumIDsSQLKey,
                                                        &library->selectArtistSummaryForArtistIDSQLKey,
                                                        &library->selectArtistSummariesForArtistIDsSQLKey,
                                                        &library->selectTrackSummaryForTrackIDSQLKey,
                                                        &library->selectTrackSummariesForTrackIDsSQLKey,
                                                        &library->selectTracksOnAlbumsSQLKey,
                                                        &library->selectAlbumsAndTracksForArtistsSQLKey,
                                                        &library->selectTrackIDForPlaylistEntryIDSQLKey,
                                                        &library->selectPlaylistIDForPlaylistEntryIDSQLKey,
                                                        &library->selectArtworkThumbnailsForTrackIDSQLKey,
                                                        &library->insertTracksInSelectionSQLKey,
                                                        &library->deleteTracksFromSelectionSQLKey,
                                                        &library->deleteSelectionSQLKey,
                                                        &library->insertTracksForPlaylistEntriesInSelectionSQLKey,
                                                        &library->deleteTracksForPlaylistEntriesFromSelectionSQLKey,
                                                        &library->deleteTracksForAlbumsFromSelectionSQLKey,
                                                        &library->insertTracksForArtistsInSelectionSQLKey,
                                                        &library->deleteTracksForArtistsFromSelectionSQLKey,
                                                        &library->findSelectedAlbumsSQLKey,
                                                        &library->findSelectedArtistsSQLKey,
                                                        &library->findSelectedTracksSQLKey};
    // A set of the UUID values: 28 distinct entries means no two of the 28 keys share a value.
    std::set<foundation::UUID> distinct;
    onLibrary(*library, [&](Database &db) {
        for (const foundation::UUID *key : keys) {
            distinct.insert(*key);
            // Every key has a prepared statement on the library's connection after settle.
            EXPECT_NE(db.preparedStatement(*key), nullptr) << key->uuidString();
        }
    });
    EXPECT_EQ(distinct.size(), 28u);
}

TEST_F(SelectionTest, TracksOnAlbumsComeInTheOrderOfTheGivenAlbums) {
    // The later album is passed first, so the result shows the order follows the bound array.
    const std::int64_t nights = albumOf(b1), days = albumOf(a1);
    const auto rows = onLibrary(*library, [&](Database &db) {
        return db.withPreparedStatement(library->selectTracksOnAlbumsSQLKey, [&](vantordb::Statement &statement) {
            // Binds both album ids as one array parameter at position 1.
            statement.bindArray(std::vector<std::int64_t>{nights, days}, 1);
            return statement.column<std::int64_t>(1);
        });
    });
    EXPECT_EQ(rows, (std::vector<std::int64_t>{b1, b2, a1, a2}));
}

TEST_F(SelectionTest, PlaylistEntryLookUpsAnswerNothingForAMissingEntryWithoutLogging) {
    std::int64_t entry = 0, playlist = 0;
    write([&](Database &db) {
        db.execute("INSERT INTO playlist (title) VALUES ('P');");
        playlist = *db.lastInsertRowid();
        db.execute("INSERT INTO playlist_entry (track_id, playlist_id) VALUES (?1, ?2);",
                   {vantordb::DatabaseValue(b2), vantordb::DatabaseValue(playlist)});
        entry = *db.lastInsertRowid();
    });
    oslog::CaptureSink sink;
    onLibrary(*library, [&](Database &db) {
        EXPECT_EQ(library->trackID(entry, db), b2);
        EXPECT_EQ(library->playlistID(entry, db), playlist);
        // An entry id 100 past the last one does not exist, so both lookups answer nullopt, and no
        // error is logged.
        EXPECT_EQ(library->trackID(entry + 100, db), std::nullopt);
        EXPECT_EQ(library->playlistID(entry + 100, db), std::nullopt);
    });
    EXPECT_FALSE(sink.contains(oslog::Level::error, "Error retrieving"));

    // Two entries of one track select it twice; its album and artist once.
    std::int64_t second = 0;
    write([&](Database &db) {
        db.execute("INSERT INTO playlist_entry (track_id, playlist_id) VALUES (?1, ?2);",
                   {vantordb::DatabaseValue(b2), vantordb::DatabaseValue(playlist)});
        second = *db.lastInsertRowid();
    });
    library->selectTracksForPlaylistEntries({entry, second});
    // Two entries of b2 give b2 twice among tracks; albums and artists are deduplicated to one
    // each.
    EXPECT_EQ(library->selectedTracks(), (std::vector<std::int64_t>{b2, b2}));
    EXPECT_EQ(library->selectedAlbums(), std::vector<std::int64_t>{albumOf(b2)});
    EXPECT_EQ(library->selectedArtists(), std::vector<std::int64_t>{artistOf(b2)});
}

TEST_F(SelectionTest, DeletingAlbumsUnderAFilterDeletesOnlyTheVisibleTracksAndDeselectsThem) {
    library->selectTracks({a1, a2, b1});
    library->setFilter("Morning");
    library->selectTracks({a1, b1});
    // Under the filter only a1 of its album is visible, so a2 survives the deletion.
    library->deleteAlbums({albumOf(a1)});
    settleDeletion();
    EXPECT_EQ(allTracks(), (std::vector<std::int64_t>{a2, b1, b2}));
    // a1 is deleted and deselected; b1, hidden by the filter, stays selected.
    EXPECT_EQ(library->selectedTracks(), std::vector<std::int64_t>{b1});

    library->setFilter(std::nullopt);
    // With no filter, both of that artist's tracks are deleted and b1 leaves the selection.
    library->deleteArtists({artistOf(b1)});
    settleDeletion();
    EXPECT_EQ(allTracks(), std::vector<std::int64_t>{a2});
    EXPECT_EQ(library->selectedTracks(), std::vector<std::int64_t>{});
}

TEST_F(SelectionTest, ATrackOutsideTheFilterStaysSelectedButCountsForNoAlbumOrArtist) {
    library->setFilter("Morning");
    // a2 is hidden by the filter yet can still be selected.
    library->selectTracks({a1, a2});
    EXPECT_EQ(library->selectedTracks(), (std::vector<std::int64_t>{a1, a2}));
    EXPECT_EQ(library->selectedAlbums(), std::vector<std::int64_t>{albumOf(a1)});
    EXPECT_EQ(library->selectedArtists(), std::vector<std::int64_t>{artistOf(a1)});

    // Deselecting by album removes only the visible a1, so a2 stays and no album counts as
    // selected.
    library->deselectTracksForAlbums({albumOf(a1)});
    EXPECT_EQ(library->selectedTracks(), std::vector<std::int64_t>{a2});
    EXPECT_EQ(library->selectedAlbums(), std::vector<std::int64_t>{});

    // An empty list clears the selection.
    library->selectTracks({});
    EXPECT_EQ(library->selectedTracks(), std::vector<std::int64_t>{});
    settle(*library);
}

// The selection is replaced while the library's queue is still busy; the deletion must act on the new one,
// not on the one last committed.
TEST_F(SelectionTest, DeletingTheSelectionRightAfterANewSelectionDeletesExactlyTheNewOne) {
    library->selectTracks({a1, a2});
    settle(*library);
    occupyQueue();
    // This selection and the deletion below queue behind the busy queue.
    library->selectTracks({b1});
    library->deleteSelectedTracks();
    settleDeletion();
    // Only b1 is deleted, not the earlier a1 and a2.
    EXPECT_EQ(allTracks(), (std::vector<std::int64_t>{a1, a2, b2}));
    EXPECT_EQ(library->selectedTracks(), std::vector<std::int64_t>{});

    // An empty selection deletes nothing and still ends empty.
    library->deleteSelectedTracks();
    settleDeletion();
    EXPECT_EQ(allTracks().size(), 3u);
}

// A replacement whose emptying fails must not commit its insert (the old and the new tracks would both be
// selected), and no later deletion may act on a selection the user did not make.
TEST_F(SelectionTest, AFailedSelectionWriteMarksTheSelectionStaleSoNothingIsDeleted) {
    library->selectTracks({a1});
    settle(*library);
    onLibrary(*library, [](Database &db) {
        // The trigger aborts every delete from selection, so emptying it before a replacement
        // fails.
        db.execute(
            "CREATE TRIGGER refuse_emptying BEFORE DELETE ON selection BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    });
    oslog::CaptureSink sink;
    // The replacement fails; a1 stays selected, and the deletion that follows must remove nothing.
    library->selectTracks({b1});
    library->deleteSelectedTracks();
    std::atomic<bool> ran = false;
    // The runners' callers wait for their completion: it comes once, empty, on the collection's queue.
    std::atomic<int> completions = 0;
    std::atomic<bool> emptyOnCollectionQueue = false;
    // Records whether the latest result was an empty success delivered on the collection's queue.
    const auto complete = [&](const auto &result) {
        emptyOnCollectionQueue = result.isSuccess() && result.get().empty() &&
                                 dispatch::currentThreadHolds(*collection->databaseQueue()->queue());
        ++completions;
    };
    // The body must not run while the selection cannot be trusted.
    library->metadataForSelectedTracks<std::string>(
        [&](const std::string &, Database &) {
            ran = true;
            return std::string("ran");
        },
        complete);
    settleDeletion();
    EXPECT_EQ(completions.load(), 1);
    EXPECT_TRUE(emptyOnCollectionQueue.load());
    library->reloadMetadataForSelectedTracks<std::vector<foundation::URL>>(
        [&](const std::string &, Database &) {
            ran = true;
            return std::vector<foundation::URL>{foundation::URL::fileURL("/a")};
        },
        complete);
    settleDeletion();
    EXPECT_EQ(completions.load(), 2);
    EXPECT_TRUE(emptyOnCollectionQueue.load());
    EXPECT_EQ(allTracks(), (std::vector<std::int64_t>{a1, a2, b1, b2}));
    // The old selection is intact and b1's insert was not committed.
    EXPECT_EQ(library->selectedTracks(), std::vector<std::int64_t>{a1});
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error reading selected tracks: the selection is stale"));
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error deleting selection: "));
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error selecting tracks: "));

    // A successful replacement makes the selection trustworthy again.
    onLibrary(*library, [](Database &db) { db.execute("DROP TRIGGER refuse_emptying;"); });
    library->selectTracks({b1});
    library->deleteSelectedTracks();
    settleDeletion();
    // Once the replacement succeeds, deleting the selection removes b1.
    EXPECT_EQ(allTracks(), (std::vector<std::int64_t>{a1, a2, b2}));
}

TEST_F(SelectionTest, TheSelectedTracksReachTheCollectionsQueueAfterPendingWrites) {
    library->selectTracks({a1});
    settle(*library);
    occupyQueue();
    // The new selection is queued behind the busy queue; the runners below must see b2 and a2, not
    // a1.
    library->selectTracks({b2, a2});

    std::mutex mutex;
    std::optional<std::int64_t> total;
    std::atomic<bool> done = false;
    library->metadataForSelectedTracks<std::int64_t>(
        [](const std::string &trackIDs, Database &db) {
            // trackIDs is spliced into an IN list, so the sum covers every selected id.
            return count(db, "SELECT sum(id) FROM track WHERE id IN (" + trackIDs + ");");
        },
        [&](const foundation::Result<std::int64_t> &result) {
            std::lock_guard guard(mutex);
            total = result.get();
            done = true;
        });
    std::atomic<bool> failed = false;
    library->reloadMetadataForSelectedTracks<int>(
        [](const std::string &trackIDs, Database &db) -> int {
            // Selecting a column that does not exist makes execute fail, and that failure must
            // reach the completion.
            db.execute("SELECT nothing FROM track WHERE id IN (" + trackIDs + ");");
            return 0;
        },
        [&](const foundation::Result<int> &result) { failed = result.isFailure(); });
    settleDeletion();
    ASSERT_TRUE(done.load());
    // The sum matches the new selection, b2 plus a2.
    EXPECT_EQ(total, b2 + a2);
    EXPECT_TRUE(failed.load());
}

TEST_F(SelectionTest, ASelectionThatCannotBeReadReachesTheRunnersCompletionAsItsError) {
    // Dropping the selection table makes reading it fail; the failure must reach the completion on
    // the collection's queue and be logged.
    onLibrary(*library, [](Database &db) { db.execute("DROP TABLE selection;"); });
    oslog::CaptureSink sink;
    std::atomic<bool> failedOnCollectionQueue = false;
    library->metadataForSelectedTracks<int>([](const std::string &, Database &) { return 1; },
                                            [&](const foundation::Result<int> &result) {
                                                failedOnCollectionQueue =
                                                    result.isFailure() &&
                                                    dispatch::currentThreadHolds(*collection->databaseQueue()->queue());
                                            });
    settleDeletion();
    EXPECT_TRUE(failedOnCollectionQueue.load());
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error retrieving selected tracks: "));
}

// A command that reads the selection on the collection's queue, as the playlist commands do, submitted right
// after a click whose write still waits behind a long rebuild, reads the clicked rows.
TEST_F(SelectionTest, WorkSubmittedAfterTheSelectionWritesReadsTheLatestSelection) {
    library->selectTracks({a1});
    settle(*library);
    occupyQueue();
    library->selectTracks({b1, b2});
    std::mutex mutex;
    std::optional<std::int64_t> total;
    // The outer block runs only after the queued selection writes; it captures the collection and
    // the schema name by value for the transaction it starts.
    library->submitAfterSelectionWrites([&, collection = collection, name = library->shortIdentifier] {
        collection->performAsynchronousTransaction([&, name](Database &db) {
            std::lock_guard guard(mutex);
            // Reads the window's selection through the collection's connection under its short
            // identifier.
            total = count(db, "SELECT sum(track_id) FROM \"" + name + "\".selection;");
            return Database::TransactionCompletion::commit;
        });
    });
    settleDeletion();
    std::lock_guard guard(mutex);
    // The sum matches the clicked rows b1 and b2, not the earlier a1.
    EXPECT_EQ(total, b1 + b2);
}
