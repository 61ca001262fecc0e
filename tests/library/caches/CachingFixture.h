#pragma once

#include "tests/library/support/LibraryFixture.h"

#include "library/LXAlbumSummaryCache.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXChangeInfo.h"
#include "library/LXLibraryCaching.h"
#include "library/LXLibraryNames.h"
#include "library/LXPlaylistCache.h"
#include "library/LXSmartPlaylistCache.h"
#include "library/LXTrackSummaryCache.h"

#include "database/DatabaseQueue.h"

#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Counts the collection's change notifications. Made after the shared caches, it is called after them for
// every notification, so once it has counted one the caches have handled it.
class ChangeCounter {
public:
    explicit ChangeCounter(const LXCollection &collection)
        : token_(foundation::NotificationCenter::defaultCenter().addObserver(LXCollectionChanged(), &collection,
                                                                             [this](const foundation::Notification &) {
                                                                                 std::lock_guard lock(mutex_);
                                                                                 ++count_;
                                                                                 changed_.notify_all();
                                                                             })) {}

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

    // Throws when the notification does not come.
    void waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; })) {
            throw std::runtime_error("no change notification");
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
    foundation::ObserverToken token_;
};

// A collection on a fresh library file and a working connection like a window library's: an in-memory main
// database with the library file attached read-only as "collection" and the statements that fill the caches
// prepared under keys of the same names as the library's. The shared caches start empty.
class WorkingConnectionTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        emptySharedCaches();
        changes = std::make_unique<ChangeCounter>(*collection);

        foundation::URLComponents components;
        components.scheme = "file";
        components.path = libraryURL().path();
        components.queryItems = std::vector<foundation::URLQueryItem>{{"mode", "ro"}};
        const std::string uri = components.string().value();
        libraryQueue->sync([&](vantordb::Database &db) {
            db.execute("ATTACH ?1 AS collection;", {vantordb::DatabaseValue(uri)});
            for (const auto &[key, sql] : statements()) {
                db.prepareStatement(sql, key);
            }
        });
    }

    // The statements of a library that fill the caches, as LXLibrary prepares them.
    std::vector<std::pair<foundation::UUID, std::string>> statements() const {
        return {
            {selectPlaylistForPlaylistIDSQLKey, "SELECT * FROM playlist WHERE rowid = ?1;"},
            {selectPlaylistsForPlaylistIDsSQLKey, "SELECT * FROM playlist WHERE rowid IN carray(?1);"},
            {selectSmartPlaylistForSmartPlaylistIDSQLKey, "SELECT * FROM smart_playlist WHERE rowid = ?1;"},
            {selectSmartPlaylistsForSmartPlaylistIDsSQLKey, "SELECT * FROM smart_playlist WHERE rowid IN carray(?1);"},
            {selectArtworkThumbnailsForAlbumIDSQLKey,
             "  SELECT DISTINCT thumbnail_data\n    FROM image\n    JOIN artwork\n      ON image.id = image_id\n"
             "    JOIN track\n      ON track_id = track.id\n   WHERE album_id = ?1\nORDER BY image.id;"},
            {selectArtworkThumbnailsForArtistIDSQLKey,
             "  SELECT DISTINCT thumbnail_data\n    FROM image\n    JOIN artwork\n      ON image.id = image_id\n"
             "    JOIN track\n      ON track_id = track.id\n   WHERE apparent_artist_id = ?1\nORDER BY image.id;"},
            {selectTrackSummaryForTrackIDSQLKey, "SELECT url, title, track_number, duration FROM track WHERE id = ?1;"},
            {selectTrackSummariesForTrackIDsSQLKey,
             "SELECT id, url, title, track_number, duration FROM track WHERE id IN carray(?1);"},
        };
    }

    static void emptySharedCaches() {
        LXTrackSummaryCache::shared().cache->removeAll();
        LXAlbumSummaryCache::shared().cache->removeAll();
        LXArtistSummaryCache::shared().cache->removeAll();
        LXPlaylistCache::shared().cache->removeAll();
        LXSmartPlaylistCache::shared().cache->removeAll();
    }

    // Commits the block on the collection's queue and waits until the caches have handled its change
    // notification, so that no late notification of one step reaches the next.
    template <typename Block>
    void commit(Block &&block) {
        const std::size_t before = changes->count();
        write(std::forward<Block>(block));
        changes->waitFor(before + 1);
    }

    template <typename Block>
    auto onLibraryQueue(Block &&block) {
        return libraryQueue->sync(std::forward<Block>(block));
    }

    std::unique_ptr<ChangeCounter> changes;
    const std::shared_ptr<vantordb::DatabaseQueue> libraryQueue =
        std::make_shared<vantordb::DatabaseQueue>("org.lyrafon.Lyrafon.Library.test");
    const foundation::UUID selectPlaylistForPlaylistIDSQLKey;
    const foundation::UUID selectPlaylistsForPlaylistIDsSQLKey;
    const foundation::UUID selectSmartPlaylistForSmartPlaylistIDSQLKey;
    const foundation::UUID selectSmartPlaylistsForSmartPlaylistIDsSQLKey;
    const foundation::UUID selectArtworkThumbnailsForAlbumIDSQLKey;
    const foundation::UUID selectArtworkThumbnailsForArtistIDSQLKey;
    const foundation::UUID selectTrackSummaryForTrackIDSQLKey;
    const foundation::UUID selectTrackSummariesForTrackIDsSQLKey;
};

inline std::int64_t insertPlaylist(vantordb::Database &db, const std::string &title) {
    db.execute("INSERT INTO playlist (title) VALUES (?1);", {vantordb::DatabaseValue(title)});
    return *db.lastInsertRowid();
}

inline std::int64_t insertSmartPlaylist(vantordb::Database &db, const std::string &title) {
    db.execute("INSERT INTO smart_playlist (title, maximum_results, selection_criterion) VALUES (?1, 25, 1);",
               {vantordb::DatabaseValue(title)});
    return *db.lastInsertRowid();
}
