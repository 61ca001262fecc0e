/*
 * Exercises the folder watcher against real folders on disk: each test opens a collection through
 * the fixture, writes tiny WAVE tracks, changes the watch-folder list in the user defaults, then
 * waits before reading the track table. settle writes a marker file and polls until the stored
 * event id passes the id taken before the marker, so every earlier change in that folder has been
 * handled; drain only waits out work already queued, and is used where no stream exists to deliver
 * a marker. Play counts written straight into rows mark them, so a kept row can be told from a
 * reimported one.
 */
#include "tests/import/watcher/WatcherFixture.h"

#include "platform/log/Logger.h"

#include <future>

#include <sys/stat.h>

using namespace watcher_test;

namespace {

// True when the FSEvents testing layer reports creation flags for a stream on exactly this path,
// i.e. a stream was made for that folder and still exists.
bool hasStream(const fs::path &folder) {
    return fsevents::testing::createFlags(folder.string()).has_value();
}

} // namespace

TEST_F(WatcherTest, WithoutWatchFoldersNothingIsWatchedAndTheStoredIdStays) {
    // open(false) leaves the empty folder list as it is, so no stream starts; drain is used
    // because settle would wait for a marker no stream can deliver.
    open(false);
    drain();
    EXPECT_FALSE(hasStream(root));
    EXPECT_EQ(storedEventID(), kFSEventStreamEventIdSinceNow);
    // The sink must exist before the resync so it records the entry; waitFor is used because the
    // entry may be written later, from the watcher's own queue.
    oslog::CaptureSink log;
    collection->folderWatcher()->resync(foundation::URL::fileURL(root.string(), true));
    EXPECT_TRUE(log.waitFor([&](const oslog::Entry &entry) {
        return entry.message == "Attempt to resync with non-watched path: " + root.string();
    }));
}

TEST_F(WatcherTest, FoldersJoiningAndLeavingTheListAreImportedAndRemoved) {
    const fs::path other = directory.path() / "Other";
    writeTrack(root / "a.wav", "A");
    writeTrack(other / "b.wav", "B");
    // Taken before open, so the id stored by the first stream can be checked as no earlier than
    // this moment.
    const std::uint64_t before = FSEventsGetCurrentEventId();
    open();
    settle();
    // The first stream starts with new events only, and stores the moment it started at.
    EXPECT_GE(storedEventID(), before);
    EXPECT_EQ(tracks().size(), 1u);
    setPlayCount(root / "a.wav", 1);

    setWatchFolders({root.string(), other.string()});
    // The marker goes into the new folder, so the wait proves that folder's stream delivers, not
    // only root's.
    settle(other);
    EXPECT_EQ(tracks().at(urlOf(other / "b.wav")).title, "B");
    setPlayCount(other / "b.wav", 2);

    // Another order alone neither removes nor imports.
    setWatchFolders({other.string(), root.string()});
    settle(other);
    // Unchanged play counts show both rows survived; a removal followed by a reimport would have
    // given fresh rows with count 0.
    EXPECT_EQ(tracks().at(urlOf(root / "a.wav")).playCount, 1);
    EXPECT_EQ(tracks().at(urlOf(other / "b.wav")).playCount, 2);

    setWatchFolders({other.string()});
    settle(other);
    const auto all = tracks();
    ASSERT_EQ(all.size(), 1u);
    // Root left the list, so a.wav's row is gone, while b.wav keeps count 2 because its folder is
    // still watched.
    EXPECT_EQ(all.at(urlOf(other / "b.wav")).playCount, 2);

    setWatchFolders({});
    // No watched folder is left to hold a marker, so only queued work is waited out.
    drain();
    EXPECT_TRUE(tracks().empty());
    EXPECT_FALSE(hasStream(other));
}

// Removal must match tracks by the removed folder's exact path: "A*" is taken literally, so tracks
// of "AB" stay, and a folder nested inside a still-watched folder keeps its tracks.
TEST_F(WatcherTest, RemovingAFolderKeepsTheTracksOfFoldersStillWatchedAndOfLookalikes) {
    const fs::path jazz = root / "Jazz";
    const fs::path star = directory.path() / "A*";
    const fs::path lookalike = directory.path() / "AB";
    writeTrack(root / "rock.wav", "Rock");
    writeTrack(jazz / "jazz.wav", "Jazz");
    writeTrack(star / "star.wav", "Star");
    writeTrack(lookalike / "lookalike.wav", "Lookalike");
    open();
    setWatchFolders({root.string(), jazz.string(), star.string(), lookalike.string()});
    settle();
    // Root's marker also covers Jazz, which lies inside root; the lookalike folder lies outside
    // and needs its own marker.
    settle(lookalike);
    ASSERT_EQ(tracks().size(), 4u);

    setWatchFolders({root.string(), jazz.string(), lookalike.string()});
    drain();
    EXPECT_EQ(tracks().size(), 3u) << "\"A*\" must match nothing but itself";
    setWatchFolders({root.string(), lookalike.string()});
    drain();
    EXPECT_EQ(tracks().size(), 3u) << "the jazz folder is still inside a watched one";
    // Now root leaves while Jazz stays, so rock.wav goes and only jazz.wav and lookalike.wav
    // remain.
    setWatchFolders({jazz.string(), lookalike.string()});
    drain();
    const auto all = tracks();
    EXPECT_EQ(all.size(), 2u);
    EXPECT_TRUE(all.contains(urlOf(jazz / "jazz.wav")));
    EXPECT_TRUE(all.contains(urlOf(lookalike / "lookalike.wav")));
}

TEST_F(WatcherTest, AResyncReadsTheFolderAgainKeepingRowsAndTheStreamRuns) {
    writeTrack(root / "sub" / "song.wav", "Song");
    open();
    settle();
    setPlayCount(root / "sub" / "song.wav", 6);
    // The title is overwritten behind the watcher's back, so "Song" after the resync can only come
    // from reading the file again.
    collection->databaseQueue()->sync([](vantordb::Database &db) { db.execute("UPDATE track SET title = 'Stale';"); });

    oslog::CaptureSink log;
    // A subfolder of a watched folder is not itself in the list, so its resync is refused with the
    // same message as an unwatched path.
    collection->folderWatcher()->resync(foundation::URL::fileURL((root / "sub").string(), true));
    EXPECT_TRUE(log.waitFor([&](const oslog::Entry &entry) {
        return entry.message == "Attempt to resync with non-watched path: " + (root / "sub").string();
    }));
    collection->folderWatcher()->resync(foundation::URL::fileURL(root.string(), true));
    drain();
    EXPECT_EQ(tracks().at(urlOf(root / "sub" / "song.wav")).title, "Song");
    // Play count 6 shows the resync updated the existing row instead of replacing it.
    EXPECT_EQ(tracks().at(urlOf(root / "sub" / "song.wav")).playCount, 6);

    // The stream keeps running after a resync and still delivers new files.
    writeTrack(root / "after.wav", "After");
    settle();
    EXPECT_TRUE(tracks().contains(urlOf(root / "after.wav")));
}

TEST_F(WatcherTest, WhatChangedWhileClosedIsFoundAtTheNextStart) {
    const fs::path gone = directory.path() / "Gone";
    writeTrack(root / "kept.wav", "Kept");
    writeTrack(root / "deleted.wav", "Deleted");
    writeTrack(root / "modified.wav", "Before");
    writeTrack(root / "renamed.wav", "Renamed");
    writeTrack(root / "folder" / "inside.wav", "Inside");
    writeTrack(root / "leaving.wav", "Leaving");
    writeTrack(root / "truncated.wav", "Truncated");
    writeTrack(gone / "unmounted.wav", "Unmounted");
    open();
    setWatchFolders({root.string(), gone.string()});
    settle();
    settle(gone);
    ASSERT_EQ(tracks().size(), 8u);
    // Each row gets a distinct count, 1 to 8 in URL order, so matching id and count later identify
    // the very same row.
    std::int64_t mark = 1;
    for (const auto &[url, track] : tracks()) {
        collection->databaseQueue()->sync([&](vantordb::Database &db) {
            db.execute("UPDATE track SET play_count = ?1 WHERE id = ?2;",
                       {vantordb::DatabaseValue(mark++), vantordb::DatabaseValue(track.id)});
        });
    }
    collection->databaseQueue()->sync([](vantordb::Database &db) {
        db.execute("INSERT INTO playlist (title) VALUES ('List');");
        // Every track gets an entry in the single playlist, so counting entries afterwards shows
        // which rows were deleted.
        db.execute("INSERT INTO playlist_entry (playlist_id, track_id) SELECT 1, id FROM track;");
    });
    const auto before = tracks();
    close();

    // A temporary folder outside every watch folder, so moving a file there takes it out of the
    // library.
    TemporaryDirectory outside;
    writeTrack(root / "created.wav", "Created");
    fs::remove(root / "deleted.wav");
    writeTrack(root / "modified.wav", "After");
    fs::rename(root / "renamed.wav", root / "now.wav");
    fs::rename(root / "folder", root / "moved");
    fs::rename(root / "leaving.wav", outside.path() / "leaving.wav");
    // Cut inside its audio, as by a copy that stopped short.
    fs::resize_file(root / "truncated.wav", fs::file_size(root / "truncated.wav") - 100);
    // The whole watch folder vanishes, as with an unmounted volume; its track must still be there
    // after the next start (checked below).
    fs::remove_all(gone);
    open();
    settle();

    const auto after = tracks();
    // Looks up the row under its URL from before the close and under its path now; the same id and
    // play count mean the row followed the file.
    const auto same = [&](const char *was, const fs::path &now) {
        const Track &old = before.at(urlOf(root / was));
        const Track &current = after.at(urlOf(now));
        EXPECT_EQ(current.id, old.id) << was;
        EXPECT_EQ(current.playCount, old.playCount) << was;
    };
    same("kept.wav", root / "kept.wav");
    same("modified.wav", root / "modified.wav");
    same("renamed.wav", root / "now.wav");
    same("folder/inside.wav", root / "moved" / "inside.wav");
    same("truncated.wav", root / "truncated.wav");
    EXPECT_EQ(after.at(urlOf(root / "modified.wav")).title, "After");
    EXPECT_EQ(after.at(urlOf(root / "truncated.wav")).title, "Truncated");
    EXPECT_EQ(after.at(urlOf(root / "created.wav")).title, "Created");
    EXPECT_TRUE(after.contains(urlOf(gone / "unmounted.wav")));
    EXPECT_FALSE(after.contains(urlOf(root / "deleted.wav")));
    EXPECT_FALSE(after.contains(urlOf(root / "leaving.wav")));
    // Eight rows before, minus deleted.wav and leaving.wav, plus created.wav, gives 7.
    EXPECT_EQ(after.size(), 7u);
    const std::int64_t entries = collection->databaseQueue()->sync([](vantordb::Database &db) {
        return db.prepare("SELECT count(*) FROM playlist_entry;")->front<std::int64_t>();
    });
    // Eight entries minus the two for the removed rows gives 6; created.wav is in no playlist.
    EXPECT_EQ(entries, 6) << "only the deleted and the departed track lose their entries";
}

// A watch folder stored through ".." and "." segments and doubled slashes (as the preferences once stored a path
// typed so) is watched as its plain folder: its tracks keep their rows across a launch, what came while the
// application was closed and what comes while it runs are the tracks of their plain paths, and a list that
// drops the folder removes its tracks.
TEST_F(WatcherTest, AFolderStoredThroughDotSegmentsIsWatchedAsItsPlainFolder) {
    fs::create_directories(root / "sub");
    writeTrack(root / "kept.wav", "Kept");
    open();
    settle();
    setPlayCount(root / "kept.wav", 3);
    close();

    // The base folder, "." and then "Music/sub/.." followed by "//", which resolves to root.
    const std::string spelled = (directory.path() / "." / "Music" / "sub" / "..").string() + "//";
    // Set while closed, so at the next open the list is not empty and open does not add root
    // itself.
    setWatchFolders({spelled});
    writeTrack(root / "closed.wav", "Closed");
    open();
    settle();
    // The stream exists for the plain root path, not for the spelling stored.
    EXPECT_TRUE(hasStream(root));
    writeTrack(root / "running.wav", "Running");
    settle();
    const auto all = tracks();
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at(urlOf(root / "kept.wav")).playCount, 3);
    EXPECT_TRUE(all.contains(urlOf(root / "closed.wav")));
    EXPECT_TRUE(all.contains(urlOf(root / "running.wav")));

    // Listed twice, once so spelled: one folder, which stays while either spelling is listed.
    setWatchFolders({spelled, root.string()});
    settle();
    setWatchFolders({root.string()});
    settle();
    EXPECT_EQ(tracks().at(urlOf(root / "kept.wav")).playCount, 3);

    setWatchFolders({spelled});
    settle();
    // Only the spelled entry remained, so emptying the list removes its tracks as for the plain
    // path.
    setWatchFolders({});
    drain();
    EXPECT_TRUE(tracks().empty());
}

// The application stops the watcher as it quits: the batch of a new file, waiting on the queue by then, and a
// later change of the watch folders both leave the library as it was.
TEST_F(WatcherTest, AStoppedWatcherHandlesNoFurtherBatchAndStartsNoStream) {
    const fs::path other = directory.path() / "Other";
    writeTrack(root / "a.wav", "A");
    writeTrack(other / "c.wav", "C");
    open();
    settle();
    ASSERT_EQ(tracks().size(), 1u);
    ASSERT_TRUE(hasStream(root));

    // The queue is held, so that the delivery of the new file waits on it when the watcher stops.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the watcher's queue until release is set, so the injected delivery queued behind this
    // block cannot run before stop.
    collection->folderWatcher()->queue()->async([released] { released.wait(); });
    writeTrack(root / "b.wav", "B");
    struct stat status {};
    // The inode is passed as the event's fileID, as a delivery for a newly created file carries
    // it.
    ASSERT_EQ(::stat((root / "b.wav").c_str(), &status), 0);
    using Flags = QKFileSystemEvent::Flags;
    ASSERT_TRUE(fsevents::testing::injectDelivery(
        root.string(),
        {foundation::Dictionary{{"path", (root / "b.wav").string()}, {"fileID", std::uint64_t(status.st_ino)}}},
        {(Flags::itemCreated | Flags::itemIsFile).rawValue()}, {FSEventsGetCurrentEventId() + 1000}));

    collection->folderWatcher()->stop();
    // A second stop must be accepted without effect.
    collection->folderWatcher()->stop();
    EXPECT_FALSE(hasStream(root));
    // Releasing lets the held delivery run only after stop; drain waits it out, and b.wav must not
    // be imported.
    release.set_value();
    drain();

    setWatchFolders({root.string(), other.string()});
    // Even after a change of the list and a flush, a stopped watcher starts no stream for either
    // folder.
    collection->folderWatcher()->flushEvents();
    drain();
    EXPECT_FALSE(hasStream(root));
    EXPECT_FALSE(hasStream(other));

    const auto all = tracks();
    EXPECT_EQ(all.size(), 1u);
    EXPECT_TRUE(all.contains(urlOf(root / "a.wav")));
}
