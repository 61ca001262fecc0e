/*
 * Tests when a collection posts its change notifications, which rows each one names, which writes
 * are left out and how commits are paced. ChangeRecorder observes LXCollectionChanged for one
 * collection and stores each arrival with its time and decoded change info. waitFor blocks on a
 * condition variable until enough have come. Notifications can trail earlier writes, so tests
 * commit a marker playlist, skip past it with announcedUpTo, and then read only what follows.
 */
#include "tests/library/support/LibraryFixture.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibraryNames.h"

#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using vantordb::Database;
using Kind = vantordb::Database::RowChangeType;
using Clock = std::chrono::steady_clock;

namespace {

// Collects the collection's change notifications as they arrive.
class ChangeRecorder {
public:
    // changeInfo is nullopt when the notification carries no user info or its user info fails to
    // decode.
    struct Received {
        Clock::time_point time;
        std::optional<LXChangeInfo> changeInfo;
    };

    // With a block, the observer runs it before recording, on the posting thread.
    explicit ChangeRecorder(const LXCollection &collection, std::function<void()> whileObserving = nullptr)
        : token_(foundation::NotificationCenter::defaultCenter().addObserver(
              LXCollectionChanged(), &collection, [this, whileObserving](const foundation::Notification &notification) {
                  // Runs before the lock is taken, so the block can wait on other work without
                  // holding the recorder's mutex.
                  if (whileObserving) {
                      whileObserving();
                  }
                  std::lock_guard lock(mutex_);
                  received_.push_back({Clock::now(), notification.userInfo
                                                         ? changeInfoFromUserInfo(*notification.userInfo)
                                                         : std::nullopt});
                  changed_.notify_all();
              })) {}

    // The first `count` notifications; throws when they do not come.
    std::vector<Received> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Waits at most 30 seconds. On success it returns everything received so far, which may be
        // more than count.
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return received_.size() >= count; })) {
            throw std::runtime_error("received " + std::to_string(received_.size()) + " of " + std::to_string(count) +
                                     " notifications");
        }
        return received_;
    }

    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    foundation::ObserverToken token_;
};

// The number of notifications received up to the one that announces the playlist.
std::size_t announcedUpTo(ChangeRecorder &recorder, std::int64_t playlist) {
    // Waits for one more notification at a time. It stops at the first one that inserts the
    // playlist, or at one that did not decode. If neither comes, waitFor throws.
    for (std::size_t count = 1;; ++count) {
        const std::vector<ChangeRecorder::Received> received = recorder.waitFor(count);
        if (!received[count - 1].changeInfo) {
            return count;
        }
        const LXChangeInfo &changeInfo = *received[count - 1].changeInfo;
        const auto playlists = changeInfo.find("playlist");
        if (playlists != changeInfo.end() && playlists->second.contains(Kind::insert) &&
            playlists->second.at(Kind::insert).contains(playlist)) {
            return count;
        }
    }
}

// Builds change info naming one table and one kind.
LXChangeInfo only(const std::string &table, Kind kind, LXRowIDSet rowids) {
    return {{table, {{kind, std::move(rowids)}}}};
}

std::int64_t insertPlaylist(Database &db, const std::string &title) {
    db.execute("INSERT INTO playlist (title) VALUES (?1);", {vantordb::DatabaseValue(title)});
    return *db.lastInsertRowid();
}

class ChangeNotificationTest : public CollectionTest {
protected:
    // A committed playlist insert, whose notification marks that everything before it has been announced.
    std::int64_t commitMarker() {
        std::int64_t playlist = 0;
        // The counter gives every marker a distinct title.
        write([&](Database &db) { playlist = insertPlaylist(db, "marker " + std::to_string(++markers_)); });
        return playlist;
    }

private:
    int markers_ = 0;
};

TEST_F(ChangeNotificationTest, DeletingOneTrackPostsOneNotificationNamingEveryRowThatWentWithIt) {
    // Observers may use the collection's queue: the notification is not posted from it.
    std::int64_t tracksSeen = -1;
    ChangeRecorder recorder(*collection, [&] {
        // Records the track count seen at posting time. The expected 0 shows the delete was
        // committed before the notification went out.
        tracksSeen =
            collection->databaseQueue()->sync([](Database &db) { return count(db, "SELECT count(*) FROM track;"); });
    });
    std::int64_t track = 0;
    std::int64_t entry = 0;
    std::int64_t artwork = 0;
    std::int64_t album = 0;
    LXRowIDSet artists;
    // One track with its artist, album, composer and genre, plus artwork, a playlist entry and an
    // automatically updating smart playlist.
    write([&](Database &db) {
        track = insertTrack(
            db, {.url = "file:///t.flac", .artist = "Solo", .albumTitle = "Only", .composer = "C", .genre = "G"});
        db.execute("INSERT INTO image (hash, data, thumbnail_data) VALUES (1, x'01', x'01');");
        db.execute("INSERT INTO artwork (track_id, image_id) VALUES (?1, 1);", {vantordb::DatabaseValue(track)});
        artwork = *db.lastInsertRowid();
        db.execute("INSERT INTO playlist (title) VALUES ('P');");
        db.execute("INSERT INTO playlist_entry (track_id, playlist_id) VALUES (?1, 1);",
                   {vantordb::DatabaseValue(track)});
        entry = *db.lastInsertRowid();
        db.execute("INSERT INTO smart_playlist (title, predicate, automatically_updates) VALUES ('S', x'00', TRUE);");
        // count returns the first column as an integer, here the album id of the only track.
        album = count(db, "SELECT album_id FROM track;");
        // Collects every artist id, since all of them are expected to be deleted with the track.
        db.results("SELECT id FROM artist;",
                   [&](const vantordb::Row &row) { artists.insert(row.value<std::int64_t>(0)); });
    });
    // Skips the notifications for the setup write, so received[before] belongs to the delete.
    const std::size_t before = announcedUpTo(recorder, commitMarker());

    collection->performAsynchronousTransaction([&](Database &db) { return LXCollection::deleteTracks({track}, db); });
    const std::vector<ChangeRecorder::Received> received = recorder.waitFor(before + 1);
    ASSERT_TRUE(received[before].changeInfo);
    // Rows that went with the track are reported as deletes, and the automatic smart playlist as
    // updated. Composer, genre and image rows are absent.
    const LXChangeInfo expected{
        {"track", {{Kind::delete_, {track}}}},     {"playlist_entry", {{Kind::delete_, {entry}}}},
        {"artwork", {{Kind::delete_, {artwork}}}}, {"album", {{Kind::delete_, {album}}}},
        {"artist", {{Kind::delete_, artists}}},    {"smart_playlist", {{Kind::update, {1}}}},
    };
    EXPECT_EQ(*received[before].changeInfo, expected);
    EXPECT_EQ(tracksSeen, 0);

    // The next marker is announced alone, which shows that nothing from the delete spilled into a
    // second notification.
    const std::int64_t lastMarker = commitMarker();
    const std::vector<ChangeRecorder::Received> all = recorder.waitFor(before + 2);
    EXPECT_EQ(*all[before + 1].changeInfo, only("playlist", Kind::insert, {lastMarker}))
        << "one notification for the delete";
}

TEST_F(ChangeNotificationTest, ChangesToUntrackedTablesAloneAreNotAnnounced) {
    ChangeRecorder recorder(*collection);
    // Only composer, genre, image and lyrafon rows change here. If any of them were announced, the
    // first notification would not be the marker's alone.
    write([](Database &db) {
        db.execute("INSERT INTO composer (name) VALUES ('Composer');");
        db.execute("INSERT INTO genre (name) VALUES ('Genre');");
        db.execute("INSERT INTO image (hash, data, thumbnail_data) VALUES (1, x'01', x'01');");
        db.execute("UPDATE lyrafon SET value = value + 5 WHERE key = 'play_time';");
    });
    // A plain statement outside any transaction, on a table that is also untracked.
    sync([](Database &db) { db.execute("UPDATE genre SET sort_name = 'G';"); });
    const std::int64_t marker = commitMarker();
    EXPECT_EQ(*recorder.waitFor(1)[0].changeInfo, only("playlist", Kind::insert, {marker}));
}

TEST_F(ChangeNotificationTest, APlayIsAnnouncedAsAnUpdateOfItsTrackAndOfTheAutomaticSmartPlaylists) {
    ChangeRecorder recorder(*collection);
    std::int64_t track = 0;
    write([&](Database &db) {
        track = insertTrack(db, {.url = "file:///t.flac", .artist = "A", .composer = "", .genre = ""});
        // Only 'S' updates automatically, so only smart playlist 1 is expected in the play's
        // notification.
        db.execute("INSERT INTO smart_playlist (title, predicate, automatically_updates) VALUES ('S', x'00', TRUE), "
                   "('T', x'00', FALSE);");
    });
    const std::size_t before = announcedUpTo(recorder, commitMarker());
    write([&](Database &db) {
        // Inserting a play_count row is expected to be reported as an update of the track and of
        // smart playlist 1, with no play_count entry.
        db.execute("INSERT INTO play_count (track_id) VALUES (?1);", {vantordb::DatabaseValue(track)});
    });
    const std::vector<ChangeRecorder::Received> received = recorder.waitFor(before + 1);
    const LXChangeInfo expected{{"track", {{Kind::update, {track}}}}, {"smart_playlist", {{Kind::update, {1}}}}};
    EXPECT_EQ(*received[before].changeInfo, expected);
}

TEST_F(ChangeNotificationTest, ATransactionQueuedBeforeTheIntervalChangesIsPacedWithTheIntervalBefore) {
    ChangeRecorder recorder(*collection);
    commitMarker();
    // Ensures the first marker has been posted, so the gap below is measured from it.
    recorder.waitFor(1);
    std::int64_t queued = 0;
    collection->performAsynchronousTransaction([&](Database &db) {
        queued = insertPlaylist(db, "queued");
        return Database::TransactionCompletion::commit;
    });
    // The interval changes to 2.5 seconds only after the transaction was queued. The post is still
    // expected within 2 seconds, so pacing uses the interval in force when the transaction was
    // queued.
    collection->setChangeNotificationCoalesceInterval(2.5);
    const std::vector<ChangeRecorder::Received> received = recorder.waitFor(2);
    EXPECT_LT(received[1].time - received[0].time, std::chrono::milliseconds(2000));
    EXPECT_EQ(*received[1].changeInfo, only("playlist", Kind::insert, {queued}));
}

TEST_F(ChangeNotificationTest, ARollbackDropsOnlyItsOwnChanges) {
    ChangeRecorder recorder(*collection);
    // Both transactions end before the post can take the changes: the post waits for the queue.
    std::int64_t committed = 0;
    sync([&](Database &db) {
        db.transaction([&](Database &db) {
            committed = insertPlaylist(db, "kept");
            return Database::TransactionCompletion::commit;
        });
        // Runs inside the same sync as the commit, so the rolled-back insert would share the
        // notification if it were not dropped.
        db.transaction([&](Database &db) {
            insertPlaylist(db, "dropped");
            return Database::TransactionCompletion::rollback;
        });
    });
    EXPECT_EQ(*recorder.waitFor(1)[0].changeInfo, only("playlist", Kind::insert, {committed}));

    // The marker follows right away, so the dropped insert never appears later either.
    const std::int64_t marker = commitMarker();
    EXPECT_EQ(*recorder.waitFor(2)[1].changeInfo, only("playlist", Kind::insert, {marker}));
}

TEST_F(ChangeNotificationTest, TheRowsOfAFailedTransactionAreNeverAnnounced) {
    ChangeRecorder recorder(*collection);
    // The block throws after inserting, so the transaction fails and the exception reaches the
    // caller.
    EXPECT_THROW(collection->performSynchronousTransaction([](Database &db) -> Database::TransactionCompletion {
        insertPlaylist(db, "failed");
        throw std::runtime_error("the block failed");
    }),
                 std::runtime_error);
    std::optional<foundation::Result<Database::TransactionCompletion>> outcome;
    collection->performAsynchronousTransaction(
        [](Database &db) {
            // A second playlist with the same title is expected to fail this transaction; the
            // completion records the outcome.
            insertPlaylist(db, "duplicate");
            insertPlaylist(db, "duplicate");
            return Database::TransactionCompletion::commit;
        },
        [&](const LXCollection::TransactionResult &result) { outcome = result; });
    // A foreign key left unsatisfied fails the commit itself.
    EXPECT_ANY_THROW(collection->performSynchronousTransaction([](Database &db) {
        insertPlaylist(db, "entry of a missing track");
        db.execute("INSERT INTO playlist_entry (track_id, playlist_id) VALUES (12345, last_insert_rowid());");
        return Database::TransactionCompletion::commit;
    }));
    // The marker is the first notification, so none of the three failed transactions produced one.
    const std::int64_t marker = commitMarker();
    EXPECT_EQ(*recorder.waitFor(1)[0].changeInfo, only("playlist", Kind::insert, {marker}));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->isFailure());
}

TEST_F(ChangeNotificationTest, WritesThatBypassTheCollectionsTransactionsAreAnnouncedToo) {
    ChangeRecorder recorder(*collection);
    std::int64_t viaQueue = 0;
    // Writes straight through the database queue, bypassing the collection's transaction methods.
    collection->databaseQueue()->asyncTransaction(
        Database::TransactionType::deferred,
        [&](Database &db) {
            viaQueue = insertPlaylist(db, "via the queue");
            return Database::TransactionCompletion::commit;
        },
        [](const foundation::Result<Database::TransactionCompletion> &) {});
    const std::vector<ChangeRecorder::Received> first = recorder.waitFor(1);
    EXPECT_EQ(*first[0].changeInfo, only("playlist", Kind::insert, {viaQueue}));

    // A single statement with no explicit transaction, which is still expected to be announced.
    const std::int64_t autocommit = sync([](Database &db) { return insertPlaylist(db, "autocommit"); });
    EXPECT_EQ(*recorder.waitFor(2)[1].changeInfo, only("playlist", Kind::insert, {autocommit}));
}

TEST_F(ChangeNotificationTest, CommitsInQuickSuccessionArePostedAtMostOncePerInterval) {
    ChangeRecorder recorder(*collection);
    const Clock::time_point start = Clock::now();
    LXRowIDSet inserted;
    for (int index = 0; index < 10; ++index) {
        // Ten commits about 10 ms apart, well inside one interval.
        collection->performAsynchronousTransaction([&inserted, index](Database &db) {
            inserted.insert(insertPlaylist(db, "quick " + std::to_string(index)));
            return Database::TransactionCompletion::commit;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waits for the queue to finish every queued commit before the span is measured.
    sync([](Database &) {});
    const Clock::time_point end = Clock::now();
    const std::int64_t marker = commitMarker();

    // Every change reaches an observer, the first without waiting for an interval.
    LXRowIDSet announced;
    std::vector<ChangeRecorder::Received> received;
    // Reads notifications one by one until the marker's arrives, collecting every playlist row id
    // of any kind. operator[] fills missing keys with empty sets.
    while (!announced.contains(marker)) {
        received = recorder.waitFor(received.size() + 1);
        for (Kind kind : {Kind::insert, Kind::update, Kind::delete_}) {
            const LXRowIDSet &rowids = (*received.back().changeInfo)["playlist"][kind];
            announced.insert(rowids.begin(), rowids.end());
        }
    }
    inserted.insert(marker);
    EXPECT_EQ(announced, inserted);
    // Each gap between posts is at least 200 ms, a margin below the 0.25 s interval used below.
    for (std::size_t index = 1; index < received.size(); ++index) {
        EXPECT_GE(received[index].time - received[index - 1].time, std::chrono::milliseconds(200)) << index;
    }
    const auto span = std::chrono::duration<double>(end - start).count();
    // At most one post per 0.25 s of the commit span, plus two: the first change, which does not
    // wait, and the marker. For example, a 0.15 s span allows 2 + 0 = 2 posts.
    EXPECT_LE(received.size(), 2 + static_cast<std::size_t>(span / 0.25));
}

TEST_F(ChangeNotificationTest, DuringAnImportBatchTheIntervalIsTwoAndAHalfSeconds) {
    ChangeRecorder recorder(*collection);
    collection->setChangeNotificationCoalesceInterval(2.5);
    const Clock::time_point start = Clock::now();
    const std::int64_t first = commitMarker();
    const std::vector<ChangeRecorder::Received> firstReceived = recorder.waitFor(1);
    // The interval limits only how often posts follow one another, so a first change after a quiet
    // spell is posted promptly.
    EXPECT_LT(firstReceived[0].time - start, std::chrono::milliseconds(2000))
        << "a first change after a quiet spell waits for nothing";
    EXPECT_EQ(*firstReceived[0].changeInfo, only("playlist", Kind::insert, {first}));

    const std::int64_t second = commitMarker();
    const std::vector<ChangeRecorder::Received> received = recorder.waitFor(2);
    // The second post comes at least 2.4 s after the first, a margin just under the 2.5 s
    // interval.
    EXPECT_GE(received[1].time - received[0].time, std::chrono::milliseconds(2400));
    EXPECT_EQ(*received[1].changeInfo, only("playlist", Kind::insert, {second}));
}

} // namespace
