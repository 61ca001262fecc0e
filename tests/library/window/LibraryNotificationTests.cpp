/*
 * Tests the library's two-phase notifications. A process notification is posted synchronously on
 * the caller's thread, where observers queue rebuilds into the library's dispatch group. A second
 * notification reaches the main queue only after those rebuilds end. SlowRebuilder plays a
 * sub-library that observes the first phase, and ArrivalRecorder samples its finished count
 * whenever the second phase arrives. Other tests check that setters announce only real changes
 * under one hold of the lock, that collection changes reach every window and rebuild only for
 * track changes, that unreadable change info is logged and dropped, and that the shared summary
 * caches drop stale entries before a library hears of a change.
 */
#include "tests/library/window/WindowFixture.h"

#include "library/LXAlbumSummaryCache.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXChangeInfo.h"
#include "library/LXLibraryNames.h"
#include "library/LXTrackSummaryCache.h"

#include "platform/log/Logger.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using vantordb::Database;
using Kind = vantordb::Database::RowChangeType;

namespace {

// Stands in for a sub-library: on the first phase it queues a slow rebuild in the library's group, as the
// sub-libraries do, and counts the rebuilds that have finished.
class SlowRebuilder {
public:
    // Observes processName posted by this library only; each post queues a deferred transaction
    // into the library's dispatch group, so anything waiting on that group waits for the rebuild.
    SlowRebuilder(LXLibrary &library, const std::string &processName)
        : token_(foundation::NotificationCenter::defaultCenter().addObserver(
              processName, &library, [this, &library](const foundation::Notification &) {
                  library.databaseQueue()->asyncTransaction(
                      Database::TransactionType::deferred, library.dispatchGroup(), dispatch::DispatchQoS::default_,
                      [this](Database &) {
                          // The 60 ms sleep makes the rebuild outlast the setter's return, so a
                          // second phase sent too early would see a count below the number of
                          // rebuilds.
                          std::this_thread::sleep_for(std::chrono::milliseconds(60));
                          // Incremented on the library's queue and read from the main-queue
                          // observer, hence the atomic.
                          ++finished;
                          return Database::TransactionCompletion::commit;
                      },
                      [](const foundation::Result<Database::TransactionCompletion> &) {});
              })) {}

    std::atomic<int> finished{0};

private:
    foundation::ObserverToken token_;
};

// The rebuilds finished when each second-phase notification arrived.
class ArrivalRecorder {
public:
    // Records the rebuilder's finished count each time name arrives; with two rebuilds queued, {2,
    // 2} shows both second phases came after both rebuilds.
    ArrivalRecorder(LXLibrary &library, const std::string &name, const SlowRebuilder &rebuilder)
        : token_(foundation::NotificationCenter::defaultCenter().addObserver(
              name, &library, [this, &rebuilder](const foundation::Notification &) {
                  arrivals.push_back(rebuilder.finished.load());
              })) {}

    std::vector<int> arrivals;

private:
    foundation::ObserverToken token_;
};

} // namespace

class LibraryNotificationTest : public WindowLibraryTest {
protected:
    // Writes one track before the library exists, so its first build includes it, then settles so
    // each test starts with no queued work.
    void SetUp() override {
        WindowLibraryTest::SetUp();
        writeAnnounced([&](Database &db) {
            first = insertTrack(db, {.url = "file:///1", .title = "One", .artist = "A", .albumTitle = "X"});
        });
        library = LXLibrary::create(collection);
        settle(*library);
    }

    // Id of the track written in SetUp.
    std::int64_t first = 0;
    std::shared_ptr<LXLibrary> library;
};

TEST_F(LibraryNotificationTest, ASortOrderChangeAnnouncesItselfSynchronouslyThenOnTheMainQueueAfterItsRebuilds) {
    SlowRebuilder rebuilder(*library, LXLibraryProcessTrackSortOrderChange());
    ArrivalRecorder recorder(*library, LXLibraryTrackSortOrderChanged(), rebuilder);
    NotificationLog log(library.get(), {LXLibraryProcessTrackSortOrderChange(), LXLibraryTrackSortOrderChanged()});

    // From another thread, to tell the posting thread from the main queue.
    std::thread([&] {
        library->setTrackSortOrder({LXTrackSortColumn::title, true});
        // The first phase has already been posted when the setter returns, so it is synchronous.
        EXPECT_EQ(log.count(LXLibraryProcessTrackSortOrderChange()), 1u);
        library->setTrackSortOrder({LXTrackSortColumn::title, false});
        // Setting the value just stored is no change: it posts nothing and queues no rebuild.
        library->setTrackSortOrder({LXTrackSortColumn::title, false});
    }).join();
    // Waits for the two main-queue notifications the two real changes produce.
    ASSERT_TRUE(waitFor(log, LXLibraryTrackSortOrderChanged(), 2));
    settle(*library);

    const std::vector<NotificationLog::Entry> entries = log.entries();
    // Two first phases plus two second phases; the repeated value adds none.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, LXLibraryProcessTrackSortOrderChange());
    // The first phase ran on the setter's thread, not on the main queue.
    EXPECT_FALSE(entries[0].onMainThread);
    EXPECT_EQ(entries[1].name, LXLibraryProcessTrackSortOrderChange());
    EXPECT_EQ(entries[2].name, LXLibraryTrackSortOrderChanged());
    EXPECT_TRUE(entries[2].onMainThread);
    EXPECT_TRUE(entries[3].onMainThread);
    // Both second phases come after both rebuilds.
    EXPECT_EQ(recorder.arrivals, (std::vector<int>{2, 2}));
    // The stored order is the last one set.
    EXPECT_EQ(library->trackSortOrder(), (LXTrackSortOrder{LXTrackSortColumn::title, false}));
}

TEST_F(LibraryNotificationTest, EachSortOrderAnnouncesOnlyARealChangeUnderItsOwnNames) {
    NotificationLog log(library.get(),
                        {LXLibraryProcessAlbumSortOrderChange(), LXLibraryAlbumSortOrderChanged(),
                         LXLibraryProcessArtistSortOrderChange(), LXLibraryArtistSortOrderChanged(),
                         LXLibraryProcessSmartPlaylistTrackSortOrderChange(), LXLibrarySmartPlaylistSortOrderChanged(),
                         LXLibraryProcessTrackSortOrderChange(), LXLibraryTrackSortOrderChanged()});

    // The starting values.
    library->setAlbumSortOrder({LXAlbumSortColumn::artist, true});
    library->setTrackSortOrder({LXTrackSortColumn::album, true});
    library->setArtistSortOrder({LXArtistSortColumn::name, true});
    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::smartPlaylist, true});
    settle(*library);
    // Setting each order to the value it already holds posts nothing.
    EXPECT_EQ(log.names(), std::vector<std::string>{});

    // Three real changes (the track order is left alone) give three first phases and three second
    // phases.
    library->setAlbumSortOrder({LXAlbumSortColumn::artist, false});
    library->setArtistSortOrder({LXArtistSortColumn::name, false});
    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::rating, true});
    // Waits for the last second phase; settling then flushes any remaining work.
    ASSERT_TRUE(waitFor(log, LXLibrarySmartPlaylistSortOrderChanged()));
    settle(*library);
    // All three first phases, in call order, come before any second phase, since the first phases
    // post synchronously and the second ones wait for the queue.
    EXPECT_EQ(log.names(), (std::vector<std::string>{
                               LXLibraryProcessAlbumSortOrderChange(), LXLibraryProcessArtistSortOrderChange(),
                               LXLibraryProcessSmartPlaylistTrackSortOrderChange(), LXLibraryAlbumSortOrderChanged(),
                               LXLibraryArtistSortOrderChanged(), LXLibrarySmartPlaylistSortOrderChanged()}));
    // Checks the public notification name strings exactly.
    EXPECT_EQ(LXLibrarySmartPlaylistSortOrderChanged(),
              "org.lyrafon.Lyrafon.Library.smart-playlist-sort-order-changed");
    EXPECT_EQ(LXLibraryChanged(), "org.lyrafon.Lyrafon.library-changed");
}

// Two writes of one new value on two threads must not both find it new, or both would rebuild and announce
// it: every setter compares and stores under one hold of the library's lock. The hook runs between the
// comparison and the store and asks, from another thread, whether the lock is free there.
TEST_F(LibraryNotificationTest, EachSettingIsComparedAndStoredUnderOneHoldOfTheLock) {
    // Static so the capture-free lambda stored in settingFoundNew can reach the counters.
    static std::atomic<int> foundNew;
    static std::atomic<int> lockFreeMeanwhile;
    // Installs the hook on construction and clears it on destruction, so it is removed at scope
    // exit even after a failed expectation.
    struct Hook {
        Hook() {
            LXLibrary::settingFoundNew.store([](const LXLibrary &library) {
                ++foundNew;
                // The probe runs on a new thread, so a successful try_lock means no thread held
                // the lock between the setter's comparison and its store.
                std::thread([&library] {
                    if (library.lock().try_lock()) {
                        // Released at once, so the probe never blocks the setter.
                        library.lock().unlock();
                        ++lockFreeMeanwhile;
                    }
                }).join();
            });
        }
        ~Hook() { LXLibrary::settingFoundNew.store(nullptr); }
    } hook;

    const std::pair<const char *, std::function<void()>> writes[] = {
        {"filter", [&] { library->setFilter("One"); }},
        {"track sort order",
         [&] {
             library->setTrackSortOrder({LXTrackSortColumn::title, false});
         }},
        {"album sort order",
         [&] {
             library->setAlbumSortOrder({LXAlbumSortColumn::title, false});
         }},
        {"artist sort order",
         [&] {
             library->setArtistSortOrder({LXArtistSortColumn::name, false});
         }},
        {"smart-playlist sort order",
         [&] {
             library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::title, false});
         }},
    };
    for (const auto &[name, write] : writes) {
        foundNew = 0;
        lockFreeMeanwhile = 0;
        write();
        // The first write of each new value found it new exactly once.
        EXPECT_EQ(foundNew.load(), 1) << name;
        // The lock was held at the moment of the hook for every setting.
        EXPECT_EQ(lockFreeMeanwhile.load(), 0) << name;
        // Repeating the same value must not reach the hook again.
        write();
        EXPECT_EQ(foundNew.load(), 1) << name << ": the same value again is no change";
    }
    settle(*library);
}

TEST_F(LibraryNotificationTest, ACollectionChangeReachesEveryWindowAndRebuildsOnlyForTracks) {
    // A second window on the same collection, to show the change reaches both.
    std::shared_ptr<LXLibrary> other = LXLibrary::create(collection);
    settle(*other);
    NotificationLog log(library.get(), {LXLibraryProcessCollectionChanges(), LXLibraryChanged()});
    NotificationLog otherLog(other.get(), {LXLibraryProcessCollectionChanges(), LXLibraryChanged()});
    // True while the planted row with negative ids is still in filtered_collection; only a rebuild
    // removes it.
    const auto marked = [&] {
        return ids(*library, "SELECT track_id FROM filtered_collection WHERE track_id < 0;").size() == 1;
    };
    // A row no refresh would keep, in the place (the rowid is the track's id) of the track added below.
    onLibrary(*library, [&](Database &db) {
        db.execute("INSERT INTO filtered_collection (rowid, track_id, album_id, artist_id) VALUES (?1, -1, -1, -1);",
                   {vantordb::DatabaseValue(first + 1)});
    });

    std::int64_t playlist = 0;
    // A playlist insert changes no track, so it must announce without rebuilding.
    write([&](Database &db) {
        db.execute("INSERT INTO playlist (title) VALUES ('P');");
        playlist = *db.lastInsertRowid();
    });
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    ASSERT_TRUE(waitFor(otherLog, LXLibraryChanged()));
    settle(*library);
    // The planted row survived, so the playlist change caused no rebuild.
    EXPECT_TRUE(marked());
    const std::vector<NotificationLog::Entry> entries = log.entries();
    // One first phase and one second phase for the single collection change.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, LXLibraryProcessCollectionChanges());
    ASSERT_TRUE(entries[1].userInfo);
    // Change info maps a table name to a change kind and the ids of the rows it touched.
    const LXChangeInfo expected{{"playlist", {{Kind::insert, {playlist}}}}};
    // Both phases carry the same change info.
    EXPECT_EQ(changeInfoFromUserInfo(*entries[1].userInfo), expected);
    EXPECT_EQ(changeInfoFromUserInfo(*entries[0].userInfo), expected);

    // Adding a track rebuilds the filtered list, removing the planted row whose rowid the new
    // track needs.
    const std::int64_t second = addTrack({.url = "file:///2", .title = "Two"});
    ASSERT_TRUE(waitFor(log, LXLibraryChanged(), 2));
    EXPECT_FALSE(marked());
    EXPECT_EQ(filteredTracks(*library), (std::vector<std::int64_t>{first, second}));
    ASSERT_TRUE(waitFor(otherLog, LXLibraryChanged(), 2));
    EXPECT_EQ(filteredTracks(*other), (std::vector<std::int64_t>{first, second}));

    // Deleting a track also rebuilds, leaving only the second track in this window.
    write([&](Database &db) { db.execute("DELETE FROM track WHERE id = ?1;", {vantordb::DatabaseValue(first)}); });
    ASSERT_TRUE(waitFor(log, LXLibraryChanged(), 3));
    EXPECT_EQ(filteredTracks(*library), std::vector<std::int64_t>{second});
    ASSERT_TRUE(waitFor(otherLog, LXLibraryChanged(), 3));
    settle(*other);
}

TEST_F(LibraryNotificationTest, ACollectionChangeWithoutReadableChangeInfoIsLoggedAndIgnored) {
    NotificationLog log(library.get(), {LXLibraryProcessCollectionChanges(), LXLibraryChanged()});
    oslog::CaptureSink sink;
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    // A collection change with no userInfo at all.
    center.post(LXCollectionChanged(), collection.get());
    // A userInfo dictionary whose entry is a plain string rather than change info.
    center.post(LXCollectionChanged(), collection.get(),
                foundation::Dictionary{{"track", foundation::Value(std::string("everything"))}});
    settle(*library);
    // Neither post produced a library notification.
    EXPECT_EQ(log.names(), std::vector<std::string>{});
    std::size_t logged = 0;
    // Counts every captured message containing the text, whatever else was logged.
    for (const std::string &message : sink.messages()) {
        logged += message.find("Missing userInfo dictionary in LXCollectionChanged notification") != std::string::npos;
    }
    // The library and the five shared caches each log both.
    EXPECT_EQ(logged, 2u * 6);
}

// However late the shared caches are first used, they have dropped a change's stale entries by the time a
// window library hears of it: a view that reads them on the library's news finds nothing from before.
TEST_F(LibraryNotificationTest, TheSharedCachesHaveDroppedAChangesStaleEntriesBeforeALibraryHearsOfIt) {
    // Reads the album and artist ids of the track written in SetUp; the row is known to exist, so
    // the optional is dereferenced directly.
    const auto [album, artist] = sync([&](Database &db) {
        const auto statement = db.prepare("SELECT album_id, artist_id FROM track WHERE id = ?1;");
        const std::optional<vantordb::Row> row = statement->bind(first, 1).nextRow();
        return std::pair{row->value<std::int64_t>(0), row->value<std::int64_t>(1)};
    });
    // Reports, for the track, album and artist summary caches in turn, whether an entry is
    // present.
    const auto held = [&] {
        return std::vector<bool>{LXTrackSummaryCache::shared().cache->value(first).has_value(),
                                 LXAlbumSummaryCache::shared().cache->value(album).has_value(),
                                 LXArtistSummaryCache::shared().cache->value(artist).has_value()};
    };
    // Seeds one entry in each shared cache so that dropping them can be observed.
    LXTrackSummaryCache::shared().cache->setValue(LXTrackSummary{foundation::URL::fileURL("/1"), std::nullopt, std::nullopt, std::nullopt}, first);
    LXAlbumSummaryCache::shared().cache->setValue(LXAlbumSummary{"X", std::nullopt, {}}, album);
    LXArtistSummaryCache::shared().cache->setValue(LXArtistSummary{"A", {}}, artist);
    ASSERT_EQ(held(), std::vector<bool>(3, true));
    std::mutex mutex;
    std::vector<bool> heldWhenProcessed;
    // Samples the caches when the library's first phase arrives; the mutex guards
    // heldWhenProcessed between that observer and the test thread.
    const foundation::ObserverToken processing = foundation::NotificationCenter::defaultCenter().addObserver(
        LXLibraryProcessCollectionChanges(), library.get(), [&](const foundation::Notification &) {
            std::lock_guard guard(mutex);
            heldWhenProcessed = held();
        });
    NotificationLog log(library.get(), {LXLibraryChanged()});

    // One write touches the cached track, album and artist rows together.
    write([&](Database &db) {
        db.execute("UPDATE track SET title = 'Uno' WHERE id = ?1;", {vantordb::DatabaseValue(first)});
        db.execute("UPDATE album SET title = 'Y' WHERE id = ?1;", {vantordb::DatabaseValue(album)});
        db.execute("UPDATE artist SET name = 'B' WHERE id = ?1;", {vantordb::DatabaseValue(artist)});
    });
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    std::lock_guard guard(mutex);
    // All three entries were gone before the library processed the change.
    EXPECT_EQ(heldWhenProcessed, std::vector<bool>(3, false));
}
