/*
 * Tests of how the folder watcher turns changes in files into library rows, both from real changes
 * in the watch folder and from batches of events handed straight to the stream with
 * fsevents::testing::injectDelivery. Each test writes files, opens the collection, waits with
 * settle() or drain(), gives rows a play count, changes the files and checks tracks(). A row found
 * at its new url with its play count still set is the old row carried over; a play count of 0
 * means a fresh import. bookmarkAt reads the stored bookmark, so a test can check that it was
 * renewed to the file's new path.
 */
#include "tests/import/watcher/WatcherFixture.h"

#include "library/LXMetadata.h"

#include "engine/files/KMRAudioMetadata.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/log/Logger.h"

#include "tests/support/FIFOWriter.h"

#include <sys/stat.h>

using namespace watcher_test;

namespace {

// Runs on the database queue and waits for the result. It reads the url_bookmark of the row whose
// url is the file URL of path, and front returns the first column of the first row.
foundation::Data bookmarkAt(LXCollection &collection, const fs::path &path) {
    return collection.databaseQueue()->sync([&](vantordb::Database &db) {
        const auto statement = db.prepare("SELECT url_bookmark FROM track WHERE url = ?1;");
        statement->bind(urlOf(path), 1);
        return statement->front<foundation::Data>();
    });
}

} // namespace

TEST_F(WatcherTest, FilesRenamedOrMovedInsideKeepTheirRowsAndOthersComeAndGo) {
    writeTrack(root / "a.wav", "A");
    writeTrack(root / "twice.wav", "Twice");
    writeTrack(root / "gone.wav", "Gone");
    writeTrack(root / "out.wav", "Out");
    TemporaryDirectory outside;
    writeTrack(outside.path() / "in.wav", "In");
    open();
    settle();
    ASSERT_EQ(tracks().size(), 4u);
    // The play count of 7 marks the rows that exist now. A row that is only carried to a new url
    // still shows 7 afterwards.
    for (const char *name : {"a.wav", "twice.wav", "gone.wav", "out.wav"})
        setPlayCount(root / name, 7);

    // All of these changes are made before settle(), so the watcher meets them together. They
    // include a file renamed twice, through middle.wav, whose first rename points at a path that
    // no longer exists.
    fs::create_directory(root / "sub");
    fs::rename(root / "a.wav", root / "sub" / "b.wav");
    fs::rename(root / "twice.wav", root / "middle.wav");
    fs::rename(root / "middle.wav", root / "sub" / "last.wav");
    fs::remove(root / "gone.wav");
    fs::rename(root / "out.wav", outside.path() / "out.wav");
    fs::rename(outside.path() / "in.wav", root / "in.wav");
    writeTrack(root / "new.wav", "New");
    settle();

    const auto all = tracks();
    // Four rows: b.wav and last.wav keep their rows, and in.wav and new.wav are imported. The rows
    // of gone.wav and out.wav are removed.
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(all.at(urlOf(root / "sub" / "b.wav")).playCount, 7);
    EXPECT_EQ(all.at(urlOf(root / "sub" / "last.wav")).playCount, 7);
    EXPECT_EQ(all.at(urlOf(root / "in.wav")).title, "In");
    EXPECT_EQ(all.at(urlOf(root / "new.wav")).title, "New");
    // The bookmark of a moved file must point at its new path, not at a.wav.
    const foundation::BookmarkIdentity identity =
        foundation::bookmarkIdentity(bookmarkAt(*collection, root / "sub" / "b.wav"));
    EXPECT_EQ(identity.path, (root / "sub" / "b.wav").string());
}

// A FIFO named like an audio file is refused where it is opened: its import ends with the error logged instead
// of waiting for a writer for ever, and the files that come after it are imported.
TEST_F(WatcherTest, AFIFOWithAnAudioNameEndsItsImportWithAnErrorAndLaterFilesAreImported) {
    open();
    settle();
    const oslog::CaptureSink log;
    const fs::path fifo = root / "x.flac";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Waits for an error entry that names the FIFO. That is the sign the import gave up on it
    // instead of blocking.
    const bool refused = log.waitFor([&](const oslog::Entry &entry) {
        return entry.level == oslog::Level::error && entry.message.find(fifo.filename().string()) != std::string::npos;
    });
    // When no such error came, the FIFO's readers are released before the assertion fails, so
    // nothing is left waiting on it.
    if (!refused)
        test_support::releaseFIFOReaders(fifo);
    ASSERT_TRUE(refused) << "the import waits for a writer";
    // Waits at most 120 seconds for every import to end, the refused one included.
    EXPECT_EQ(collection->importer()->dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0),
              dispatch::DispatchTimeoutResult::success);

    writeTrack(root / "later.wav", "Later");
    settle();
    EXPECT_EQ(tracks().at(urlOf(root / "later.wav")).title, "Later");
}

TEST_F(WatcherTest, AFileRemovedAndWrittenAnewKeepsItsTrackAndIsReadAgain) {
    writeTrack(root / "song.wav", "Before");
    open();
    settle();
    setPlayCount(root / "song.wav", 3);

    // A safe save: the file is unlinked and written anew, or a temporary file is renamed over it.
    fs::remove(root / "song.wav");
    // The file is removed and then written again at the same path. The play count of 3 shows that
    // the row survived, and the new title shows that the file was read again.
    writeTrack(root / "song.wav", "Unlinked");
    settle();
    EXPECT_EQ(tracks().at(urlOf(root / "song.wav")).playCount, 3);
    EXPECT_EQ(tracks().at(urlOf(root / "song.wav")).title, "Unlinked");

    // The second kind of safe save: a temporary file is written and then renamed over the track.
    writeTrack(root / "song.wav.part", "Renamed over");
    fs::rename(root / "song.wav.part", root / "song.wav");
    settle();
    const auto all = tracks();
    // One row only: the .part file leaves no track of its own behind.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at(urlOf(root / "song.wav")).playCount, 3);
    EXPECT_EQ(all.at(urlOf(root / "song.wav")).title, "Renamed over");
}

TEST_F(WatcherTest, ARenameOntoATrackKeepsTheTargetsRowAndReadsItAgain) {
    writeTrack(root / "old.wav", "Old");
    writeTrack(root / "target.wav", "Target");
    open();
    settle();
    setPlayCount(root / "target.wav", 5);

    // old.wav replaces target.wav. The target's row keeps its play count of 5, takes the title Old
    // from the file it now holds, and the row of old.wav is gone.
    fs::rename(root / "old.wav", root / "target.wav");
    settle();
    const auto all = tracks();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at(urlOf(root / "target.wav")).playCount, 5);
    EXPECT_EQ(all.at(urlOf(root / "target.wav")).title, "Old");
}

TEST_F(WatcherTest, RenameTargetsThatAreGoneAgainRemoveTheirTracks) {
    writeTrack(root / "file.wav", "File");
    writeTrack(root / "folder" / "kept.wav", "Kept");
    writeTrack(root / "folder" / "vanishing.wav", "Vanishing");
    TemporaryDirectory outside;
    open();
    settle();
    setPlayCount(root / "folder" / "kept.wav", 2);

    // Read by the stream only once everything below happened, so that each rename lands on nothing.
    collection->folderWatcher()->queue()->sync([&] {
        // file.wav goes to moved.wav and then out of the watch folder, so its first rename points
        // at a path that is already gone.
        fs::rename(root / "file.wav", root / "moved.wav");
        fs::rename(root / "moved.wav", outside.path() / "moved.wav");
        // The folder rename carries kept.wav along. vanishing.wav then leaves from the new folder
        // name, so the old path in its events no longer exists.
        fs::rename(root / "folder", root / "renamed");
        fs::rename(root / "renamed" / "vanishing.wav", outside.path() / "vanishing.wav");
    });
    settle();
    const auto all = tracks();
    ASSERT_EQ(all.size(), 1u);
    // kept.wav is found under the renamed folder, and its play count of 2 shows that its row was
    // kept.
    EXPECT_EQ(all.at(urlOf(root / "renamed" / "kept.wav")).playCount, 2);
}

TEST_F(WatcherTest, AFolderRenameKeepsItsTracksAndFindsTheFilesMadeJustBefore) {
    writeTrack(root / "album" / "one.wav", "One");
    writeTrack(root / "album" / "deep" / "two.wav", "Two");
    open();
    settle();
    setPlayCount(root / "album" / "one.wav", 4);
    setPlayCount(root / "album" / "deep" / "two.wav", 4);

    collection->folderWatcher()->queue()->sync([&] {
        // fresh.wav is made just before its folder is renamed, while the watcher queue is held, so
        // its own event names a path that is gone.
        writeTrack(root / "album" / "fresh.wav", "Fresh");
        fs::rename(root / "album", root / "renamed");
    });
    settle();
    const auto all = tracks();
    // Three rows: the two carried over by the rename and the new import of fresh.wav.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at(urlOf(root / "renamed" / "one.wav")).playCount, 4);
    EXPECT_EQ(all.at(urlOf(root / "renamed" / "deep" / "two.wav")).playCount, 4);
    EXPECT_EQ(all.at(urlOf(root / "renamed" / "fresh.wav")).title, "Fresh");
    const auto identity = foundation::bookmarkIdentity(bookmarkAt(*collection, root / "renamed" / "deep" / "two.wav"));
    EXPECT_EQ(identity.path, (root / "renamed" / "deep" / "two.wav").string());
}

// A folder moved out of the watch folder loses its tracks, also when no later batch comes to show that its files
// went nowhere the library sees.
TEST_F(WatcherTest, AFolderMovedAwayLosesItsTracksWhenNoBatchFollows) {
    writeTrack(root / "album" / "one.wav", "One");
    writeTrack(root / "kept.wav", "Kept");
    TemporaryDirectory outside;
    open();
    settle();
    ASSERT_EQ(tracks().size(), 2u);

    fs::rename(root / "album", outside.path() / "album");
    settle();
    // Polls until the track disappears, waiting on pollCondition for at most 50 ms each round. The
    // test fails after kPatience.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (tracks().contains(urlOf(root / "album" / "one.wav"))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the departed folder's track was never removed";
        std::unique_lock lock(pollMutex);
        pollCondition.wait_for(lock, std::chrono::milliseconds(50));
    }
    EXPECT_EQ(tracks().size(), 1u);
}

TEST_F(WatcherTest, DeliveredEventsAreHandledAsTheyStand) {
    // Files outside the watch folder, so that only the events handed over below speak of them.
    TemporaryDirectory other;
    const fs::path o = other.path();
    writeTrack(o / "split.wav", "Split");
    writeTrack(o / "triple.wav", "Triple");
    open();
    collection->importer()->importURLs(
        {foundation::URL::fileURL((o / "split.wav").string()), foundation::URL::fileURL((o / "triple.wav").string())},
        false, false);
    drain();
    setPlayCount(o / "split.wav", 9);
    setPlayCount(o / "triple.wav", 9);
    fs::rename(o / "split.wav", o / "joined.wav");
    oslog::CaptureSink log;

    using Flags = QKFileSystemEvent::Flags;
    // The flags of a renamed regular file, shared by every rename event below.
    const std::uint32_t renamed = (Flags::itemRenamed | Flags::itemIsFile).rawValue();
    const auto event = [](const fs::path &path, std::uint64_t inode) {
        return foundation::Dictionary{{"path", path.string()}, {"fileID", inode}};
    };
    // Each event gets the id base + delivery × 10 + position. The last delivery holds one event,
    // so the last id is base + 30.
    const std::uint64_t base = FSEventsGetCurrentEventId() + 1000;
    struct Delivery {
        std::vector<foundation::Dictionary> events;
        std::vector<std::uint32_t> flags;
    };
    const std::vector<Delivery> deliveries = {
        // The halves of one rename in two deliveries: the old track goes and the new file comes.
        {{event(o / "split.wav", 1)}, {renamed}},
        {{event(o / "joined.wav", 2)}, {renamed}},
        // Three rename events of one inode are not a rename.
        {{event(o / "triple.wav", 3), event(o / "x.wav", 3), event(o / "y.wav", 3)}, {renamed, renamed, renamed}},
        // Neither a file nor a folder: nothing happens, but the id is stored.
        {{event(o / "triple.wav", 4)}, {(Flags::itemRemoved | Flags::itemIsSymlink).rawValue()}},
    };
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        std::vector<std::uint64_t> ids;
        for (std::size_t j = 0; j < deliveries[i].events.size(); ++j)
            ids.push_back(base + i * 10 + j);
        ASSERT_TRUE(fsevents::testing::injectDelivery(root.string(), deliveries[i].events, deliveries[i].flags, ids));
    }
    drain();
    // base + 30 comes from the symlink event in the fourth delivery. It changes no track, yet its
    // id is stored.
    EXPECT_EQ(storedEventID(), base + 30);
    // An empty delivery stores nothing.
    ASSERT_TRUE(fsevents::testing::injectDelivery(root.string(), {}, {}, {}));
    drain();
    EXPECT_EQ(storedEventID(), base + 30);

    EXPECT_TRUE(log.contains(oslog::Level::error, "Ignoring rename file system event (events.count = 3)"));
    const auto all = tracks();
    // A play count of 0 means joined.wav was imported as a new track. split.wav, whose rename half
    // came alone, loses its row. triple.wav keeps 9, because its three events were ignored.
    EXPECT_EQ(all.at(urlOf(o / "joined.wav")).playCount, 0);
    EXPECT_FALSE(all.contains(urlOf(o / "split.wav")));
    EXPECT_EQ(all.at(urlOf(o / "triple.wav")).playCount, 9);
}

// A batch read before a file moved on and handled after: its rename lands on nothing, and a later batch says
// where the file went. Only then may its track go, and only if the file left the library.
TEST_F(WatcherTest, ARenameHandledAfterItsFileMovedOnLeavesTheTrackToTheNextBatch) {
    // Files outside the watch folder, so that only the events handed over below speak of them.
    TemporaryDirectory other;
    TemporaryDirectory elsewhere;
    const fs::path o = other.path();
    const std::vector<fs::path> files = {o / "again.wav", o / "removed.wav", o / "away.wav", o / "folder" / "song.wav"};
    for (const fs::path &file : files)
        writeTrack(file, file.stem().string());
    open();
    std::vector<foundation::URL> urls;
    for (const fs::path &file : files)
        urls.push_back(foundation::URL::fileURL(file.string()));
    collection->importer()->importURLs(urls, false, false);
    drain();
    for (const fs::path &file : files)
        setPlayCount(file, 7);

    // What happened, all before the first batch is handled.
    fs::rename(o / "again.wav", o / "between.wav");
    fs::rename(o / "between.wav", o / "last.wav");
    fs::rename(o / "removed.wav", o / "doomed.wav");
    fs::remove(o / "doomed.wav");
    fs::rename(o / "away.wav", o / "leaving.wav");
    fs::rename(o / "leaving.wav", elsewhere.path() / "left.wav");
    fs::rename(o / "folder" / "song.wav", o / "folder" / "renamed.wav");
    fs::rename(o / "folder", o / "album");

    using Flags = QKFileSystemEvent::Flags;
    const std::uint32_t file = (Flags::itemRenamed | Flags::itemIsFile).rawValue();
    const std::uint32_t folder = (Flags::itemRenamed | Flags::itemIsDir).rawValue();
    const std::uint32_t removed = (Flags::itemRemoved | Flags::itemIsFile).rawValue();
    const auto event = [](const fs::path &path, std::uint64_t inode) {
        return foundation::Dictionary{{"path", path.string()}, {"fileID", inode}};
    };
    // A pair whose new path is gone again when it is read carries the cookie in place of an inode.
    const std::uint64_t gone = 0x8000000000000000ULL;
    struct stat status {};
    const auto inodeOf = [&](const fs::path &path) {
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return static_cast<std::uint64_t>(status.st_ino);
    };
    // Each pair shares a cookie (1 to 4), so its two halves are matched, but each new path is
    // gone.
    const std::vector<foundation::Dictionary> first = {
        event(o / "again.wav", gone | 1),
        event(o / "between.wav", gone | 1),
        event(o / "removed.wav", gone | 2),
        event(o / "doomed.wav", gone | 2),
        event(o / "away.wav", gone | 3),
        event(o / "leaving.wav", gone | 3),
        event(o / "folder" / "song.wav", gone | 4),
        event(o / "folder" / "renamed.wav", gone | 4),
    };
    // between→last carries the inode of last.wav, which still exists, so the chain ends in the
    // library. doomed.wav is removed. leaving.wav pairs with nothing (cookie 5), because it left.
    // folder→album carries album's inode.
    const std::vector<foundation::Dictionary> second = {
        event(o / "between.wav", inodeOf(o / "last.wav")),
        event(o / "last.wav", inodeOf(o / "last.wav")),
        event(o / "doomed.wav", 0),
        event(o / "leaving.wav", gone | 5),
        event(o / "folder", inodeOf(o / "album")),
        event(o / "album", inodeOf(o / "album")),
    };
    // The ids run on across both batches: base to base + 7 for the first batch, then base + 8 to
    // base + 13 for the second.
    const std::uint64_t base = FSEventsGetCurrentEventId() + 1000;
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < first.size() + second.size(); ++i)
        ids.push_back(base + i);
    ASSERT_TRUE(fsevents::testing::injectDelivery(root.string(), first, std::vector<std::uint32_t>(first.size(), file),
                                                  {ids.begin(), ids.begin() + first.size()}));
    drain();
    // One flag per event of the second batch, in order: two file renames, a removal, a file rename
    // and two folder renames.
    ASSERT_TRUE(fsevents::testing::injectDelivery(root.string(), second, {file, file, removed, file, folder, folder},
                                                  {ids.begin() + first.size(), ids.end()}));
    drain();

    const auto all = tracks();
    // Two rows: last.wav and album/renamed.wav keep their play count of 7. The rows of removed.wav
    // (deleted) and away.wav (moved out of the library) are removed.
    EXPECT_EQ(all.size(), 2u);
    ASSERT_TRUE(all.contains(urlOf(o / "last.wav")));
    EXPECT_EQ(all.at(urlOf(o / "last.wav")).playCount, 7);
    ASSERT_TRUE(all.contains(urlOf(o / "album" / "renamed.wav")));
    EXPECT_EQ(all.at(urlOf(o / "album" / "renamed.wav")).playCount, 7);
    const auto identity = foundation::bookmarkIdentity(bookmarkAt(*collection, o / "last.wav"));
    EXPECT_EQ(identity.path, (o / "last.wav").string());
}

TEST_F(WatcherTest, AMetadataSaveOnAWatchedFileKeepsItsTrackAndValues) {
    writeTrack(root / "song.wav", "Before");
    open();
    settle();
    setPlayCount(root / "song.wav", 4);
    const std::int64_t id = tracks().at(urlOf(root / "song.wav")).id;

    // Reads the metadata of the row by its id, on the database queue.
    LXCollection::CommonMetadata common = collection->databaseQueue()->sync(
        [&](vantordb::Database &db) { return LXCollection::commonMetadata(std::to_string(id), db); });
    common.metadata->setValue(std::string("After"), KMRAudioMetadataKeyTitle);
    const auto saved = dispatch::DispatchGroup::create();
    // Saves the new title to the file. Any error fails the test, and the group is waited on so the
    // save has ended before settle().
    collection->saveMetadataChanges(
        common.metadata, common.artwork, std::to_string(id),
        [](std::exception_ptr error) { ADD_FAILURE() << foundation::stringWithFormat("%@", error); }, saved);
    saved->wait();
    settle();
    const auto all = tracks();
    ASSERT_EQ(all.size(), 1u);
    const Track &track = all.at(urlOf(root / "song.wav"));
    // The same id, the new title and the play count of 4 show that the watcher treated the write
    // made by the save as a change to the existing row, not as a new track.
    EXPECT_EQ(track.id, id);
    EXPECT_EQ(track.title, "After");
    EXPECT_EQ(track.playCount, 4);
}
