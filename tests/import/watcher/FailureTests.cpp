// The watcher goes on after a failure: a batch that throws, a bookmark that cannot be stored, a folder that
// cannot be watched.

#include "tests/import/watcher/WatcherFixture.h"

#include "platform/log/Logger.h"

#include <cerrno>

using namespace watcher_test;

TEST_F(WatcherTest, ABatchThatFailsLeavesLaterImportsToRun) {
    writeTrack(root / "song.wav", "Song");
    open();
    settle();
    oslog::CaptureSink log;
    // A table of the connection's own that hides the library's: the batch's reads of the tracks fail.
    collection->databaseQueue()->sync([](vantordb::Database &db) { db.execute("CREATE TEMP TABLE track (x);"); });
    ASSERT_TRUE(fsevents::testing::injectOverflow(root.string()));
    collection->folderWatcher()->flushEvents();
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.level == oslog::Level::fault && entry.message.starts_with("Error handling file system events");
    }));
    collection->folderWatcher()->queue()->sync([] {});
    collection->databaseQueue()->sync([](vantordb::Database &db) {
        db.execute("DROP TABLE temp.track;");
        // As before the first start: the next stream asks for no scan, so only the new folder's own import
        // can bring its files in.
        db.execute("UPDATE lyrafon SET value = -1 WHERE key = 'last_fs_event_id';");
    });

    const fs::path other = directory.path() / "Other";
    writeTrack(other / "other.wav", "Other");
    setWatchFolders({root.string(), other.string()});
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!tracks().contains(urlOf(other / "other.wav"))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the new watch folder was never imported";
        drain();
    }

    // A resync's imports run too.
    collection->databaseQueue()->sync([](vantordb::Database &db) { db.execute("UPDATE track SET title = 'Stale';"); });
    collection->folderWatcher()->resync(foundation::URL::fileURL(root.string(), true));
    drain();
    EXPECT_EQ(tracks().at(urlOf(root / "song.wav")).title, "Song");
}

TEST_F(WatcherTest, ABookmarkThatCannotBeStoredLeavesTheNextTracksToTheirs) {
    writeTrack(root / "first.wav", "First");
    writeTrack(root / "second.wav", "Second");
    open();
    settle();
    const std::int64_t first = tracks().at(urlOf(root / "first.wav")).id;
    const std::int64_t second = tracks().at(urlOf(root / "second.wav")).id;
    oslog::CaptureSink log;
    const bool renewed = collection->databaseQueue()->sync([&](vantordb::Database &db) {
        db.execute("UPDATE track SET url_bookmark = NULL;");
        db.execute("CREATE TEMP TRIGGER refuse_bookmark BEFORE UPDATE OF url_bookmark ON main.track WHEN old.id = " +
                   std::to_string(first) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        db.execute("BEGIN;");
        LXFolderWatcher::renewBookmarks(db, {first, second});
        db.execute("COMMIT;");
        db.execute("DROP TRIGGER temp.refuse_bookmark;");
        const auto statement = db.prepare("SELECT url_bookmark IS NOT NULL FROM track WHERE id = ?1;");
        statement->bind(second, 1);
        return statement->front<std::int64_t>() != 0;
    });
    EXPECT_TRUE(renewed);
    EXPECT_TRUE(log.contains(oslog::Level::error,
                             "Error updating bookmark for renamed file \"" + (root / "first.wav").string() + "\""));
}

// A folder whose watch the kernel refuses (here the watch limit) is compared with the library when the stream
// reports it, and so is again each time the stream does: a file put there meanwhile, of which no event tells, is
// found then.
TEST_F(WatcherTest, AFolderThatCannotBeWatchedIsScannedWhenTheStreamReportsIt) {
    open();
    settle();
    const fs::path locked = root / "Locked";
    fsevents::testing::injectWatchFailure(locked.string(), ENOSPC);
    struct Restore {
        std::string path;
        ~Restore() { fsevents::testing::injectWatchFailure(path, 0); }
    } restore{locked.string()};
    oslog::CaptureSink log;
    fs::create_directory(locked);
    settle();
    EXPECT_TRUE(log.contains(oslog::Level::error, "fs.inotify.max_user_watches"));
    // Unwatched: nothing tells of it.
    writeTrack(locked / "late.wav", "Late");
    settle();
    EXPECT_FALSE(tracks().contains(urlOf(locked / "late.wav")));

    // What the stream reports of such a folder.
    using Flags = QKFileSystemEvent::Flags;
    ASSERT_TRUE(fsevents::testing::injectDelivery(
        root.string(), {foundation::Dictionary{{"path", locked.string()}, {"fileID", std::uint64_t{1}}}},
        {(Flags::mustScanSubDirs | Flags::userDropped).rawValue()}, {FSEventsGetCurrentEventId() + 1}));
    drain();
    EXPECT_EQ(tracks().at(urlOf(locked / "late.wav")).title, "Late");
}
