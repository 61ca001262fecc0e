/*
 * Checks how the four shared caches (track summaries, album summaries, playlists, smart playlists)
 * drop entries when the collection announces changes. A table test drives a private instance of
 * each cache with change infos built by hand, wrapped into LXCollectionChanged notifications; a
 * second test empties the shared caches through a simulated memory-pressure event.
 * CollectionChangeTest then fills the shared caches through a real library connection and commits
 * real writes, so the collection's own notifications must drop what changed, including a row read
 * before a change but stored after the change's invalidation.
 */
#include "tests/library/caches/CachingFixture.h"

#include "library/LXTrack.h"

#include "platform/dispatch/DispatchSource.h"
#include "platform/log/Logger.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using vantordb::Database;
using Kind = vantordb::Database::RowChangeType;

namespace {

// Wraps a change info into the notification the caches listen for, with no sender and the change
// info turned into its user-info dictionary.
foundation::Notification collectionChanged(const LXChangeInfo &changeInfo) {
    return {LXCollectionChanged(), nullptr, changeInfoAsUserInfo(changeInfo)};
}

// A summary with only its URL; the optional fields stay empty since only the id matters here.
LXTrackSummary summary(const std::string &path) {
    return {foundation::URL::fileURL(path), std::nullopt, std::nullopt, std::nullopt};
}

// A smart playlist whose rowid is the given id; the other fields are fixed values the caches never
// look at.
LXSmartPlaylist smartPlaylist(std::int64_t rowid) {
    return LXSmartPlaylist(rowid, foundation::UUID(), "Smart " + std::to_string(rowid), std::nullopt, std::nullopt,
                           std::nullopt, 25, LXSmartPlaylistSelectionCriteria::random, std::nullopt, false,
                           std::nullopt);
}

// Each of the four caches, holding ids 4, 5 and 6, told about one change; which ids it keeps.
class CacheUnderTest {
public:
    virtual ~CacheUnderTest() = default;
    virtual void fill() = 0;
    virtual void collectionChanged(const foundation::Notification &notification) = 0;
    virtual bool holds(std::int64_t id) = 0;

    // Checks in ascending order, so the result compares directly with the expected id lists below.
    std::vector<std::int64_t> kept() {
        std::vector<std::int64_t> ids;
        for (std::int64_t id : {4, 5, 6}) {
            if (holds(id)) {
                ids.push_back(id);
            }
        }
        return ids;
    }
};

// Binds one cache type to the lambda that stores a single id; each case owns its own cache
// instance, so cases never touch the shared caches or each other.
template <typename Cache, typename Fill>
class Tested final : public CacheUnderTest {
public:
    explicit Tested(Fill fillOne) : fillOne_(std::move(fillOne)) {}
    void fill() override {
        for (std::int64_t id : {4, 5, 6}) {
            fillOne_(cache_, id);
        }
    }
    void collectionChanged(const foundation::Notification &notification) override {
        cache_.collectionChanged(notification);
    }
    // An entry counts as held when the inner cache returns a value for that id.
    bool holds(std::int64_t id) override { return cache_.cache->value(id).has_value(); }

private:
    Fill fillOne_;
    Cache cache_;
};

// Deduces the lambda type, so a case names only the cache type.
template <typename Cache, typename Fill>
std::unique_ptr<CacheUnderTest> tested(Fill fill) {
    return std::make_unique<Tested<Cache, Fill>>(std::move(fill));
}

TEST(SharedCacheInvalidationTest, EachCacheDropsItsTablesDeletedAndUpdatedRowsAndKeepsInsertedOnes) {
    struct Case {
        std::unique_ptr<CacheUnderTest> cache;
        std::string table;
    };
    Case caches[] = {
        {tested<LXTrackSummaryCache>(
             [](LXTrackSummaryCache &cache, std::int64_t id) { cache.store(summary("/" + std::to_string(id)), id); }),
         "track"},
        {tested<LXAlbumSummaryCache>([](LXAlbumSummaryCache &cache, std::int64_t id) {
             cache.cache->setValue(LXAlbumSummary{"Album", std::nullopt, {}}, id);
         }),
         "album"},
        {tested<LXPlaylistCache>([](LXPlaylistCache &cache, std::int64_t id) {
             cache.store(LXPlaylist(id, foundation::UUID(), "Playlist", std::nullopt, std::nullopt));
         }),
         "playlist"},
        {tested<LXSmartPlaylistCache>(
             [](LXSmartPlaylistCache &cache, std::int64_t id) { cache.store(smartPlaylist(id)); }),
         "smart_playlist"},
    };
    for (Case &testCase : caches) {
        const std::string &table = testCase.table;
        // A table this cache does not follow: album for the track cache, track for the other
        // three.
        const std::string other = table == "track" ? "album" : "track";
        struct Change {
            LXChangeInfo changeInfo;
            std::vector<std::int64_t> kept;
        };
        // Inserts keep all; an update drops 5; mixed kinds drop 4 (99 was never held) and 6 while
        // the inserted 5 stays; other tables, playlist_entry included, and an empty change keep
        // all.
        const Change changes[] = {
            {{{table, {{Kind::insert, {4, 5, 6}}}}}, {4, 5, 6}},
            {{{table, {{Kind::update, {5}}}}}, {4, 6}},
            {{{table, {{Kind::delete_, {4, 99}}, {Kind::update, {6}}, {Kind::insert, {5}}}}}, {5}},
            {{{other, {{Kind::delete_, {4, 5, 6}}}}, {"playlist_entry", {{Kind::update, {4}}}}}, {4, 5, 6}},
            {{}, {4, 5, 6}},
        };
        for (const Change &change : changes) {
            // Refilled before each change, so every case starts from ids 4, 5 and 6.
            testCase.cache->fill();
            testCase.cache->collectionChanged(collectionChanged(change.changeInfo));
            EXPECT_EQ(testCase.cache->kept(), change.kept)
                << table << " " << foundation::describe(changeInfoAsUserInfo(change.changeInfo));
        }

        // Artwork changes empty the album summaries, whose thumbnails they may change, and nothing else.
        testCase.cache->fill();
        testCase.cache->collectionChanged(collectionChanged({{"artwork", {{Kind::insert, {1}}}}}));
        const std::vector<std::int64_t> keptAfterArtwork =
            table == "album" ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{4, 5, 6};
        EXPECT_EQ(testCase.cache->kept(), keptAfterArtwork) << table;

        // Change info that cannot be read changes nothing.
        testCase.cache->fill();
        // Created before the two notifications, so their log entries are captured.
        oslog::CaptureSink log;
        testCase.cache->collectionChanged({LXCollectionChanged(), nullptr, std::nullopt});
        // A dictionary whose value is a plain string rather than lists of row changes.
        testCase.cache->collectionChanged(
            {LXCollectionChanged(), nullptr, foundation::Dictionary{{table, foundation::Value("everything")}}});
        EXPECT_EQ(testCase.cache->kept(), (std::vector<std::int64_t>{4, 5, 6})) << table;
        EXPECT_TRUE(
            log.contains(oslog::Level::error, "Missing userInfo dictionary in LXCollectionChanged notification"));
    }
}

// Waits, without a deadline that a slow machine could miss, for a condition another thread brings about.
template <typename Predicate>
bool eventually(Predicate &&predicate) {
    // At most 3000 tries of 10 ms, about 30 seconds in all.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SharedCacheMemoryPressureTest, AnEventOfLevelNormalEmptiesEverySharedCache) {
    LXTrackSummaryCache::shared().store(summary("/pressure"), 1);
    LXAlbumSummaryCache::shared().cache->setValue(LXAlbumSummary{"Album", "Artist", {}}, 1);
    LXPlaylistCache::shared().store(LXPlaylist(1, foundation::UUID(), "Playlist", std::nullopt, std::nullopt));
    LXSmartPlaylistCache::shared().store(smartPlaylist(1));
    // The caches react to the event off this thread, so the test polls instead of checking at
    // once.
    dispatch::DispatchSource::simulateMemoryPressure(dispatch::DispatchSource::MemoryPressureEvent::normal);
    EXPECT_TRUE(eventually([] {
        return !LXTrackSummaryCache::shared().cache->value(1) && !LXAlbumSummaryCache::shared().cache->value(1) &&
               !LXPlaylistCache::shared().cache->value(1) && !LXSmartPlaylistCache::shared().cache->value(1);
    }));
    // The caches go on working: nothing is reloaded, the next look-up stores again.
    LXTrackSummaryCache::shared().store(summary("/after"), 1);
    EXPECT_TRUE(LXTrackSummaryCache::shared().cache->value(1));
    LXTrackSummaryCache::shared().store(std::nullopt, 1);
}

// The caches filled through a library's connection and the collection's own notifications after real
// writes to the library file.
class CollectionChangeTest : public WorkingConnectionTest {
protected:
    // One commit inserts three tracks, two playlists and two smart playlists; then the batch
    // loaders, run on the library queue, store the track, playlist and smart playlist rows into
    // the shared caches, and the album summary is set directly.
    void SetUp() override {
        WorkingConnectionTest::SetUp();
        commit([&](Database &db) {
            for (const char *name : {"a", "b", "c"}) {
                tracks.push_back(insertTrack(
                    db, {.url = std::string("file:///music/") + name + ".flac", .title = name, .albumTitle = "Album"}));
            }
            playlists = {insertPlaylist(db, "One"), insertPlaylist(db, "Two")};
            smartPlaylists = {insertSmartPlaylist(db, "Smart one"), insertSmartPlaylist(db, "Smart two")};
            // The album id is taken from the first track's row as the commit made it.
            album = *albumIDForTrack(tracks[0], db);
        });
        onLibraryQueue([&](Database &db) {
            loadRowsForIDs(db, selectTrackSummariesForTrackIDsSQLKey, tracks, trackSummaryRowHandler());
            loadRowsForIDs(db, selectPlaylistsForPlaylistIDsSQLKey, playlists, playlistRowHandler());
            loadRowsForIDs(db, selectSmartPlaylistsForSmartPlaylistIDsSQLKey, smartPlaylists,
                           smartPlaylistRowHandler());
        });
        LXAlbumSummaryCache::shared().cache->setValue(LXAlbumSummary{"Album", std::nullopt, {}}, album);
    }

    static bool hasTrack(std::int64_t track) { return LXTrackSummaryCache::shared().cache->value(track).has_value(); }
    static bool hasPlaylist(std::int64_t playlist) {
        return LXPlaylistCache::shared().cache->value(playlist).has_value();
    }
    static bool hasSmartPlaylist(std::int64_t smartPlaylist) {
        return LXSmartPlaylistCache::shared().cache->value(smartPlaylist).has_value();
    }
    bool hasAlbum() const { return LXAlbumSummaryCache::shared().cache->value(album).has_value(); }

    std::vector<std::int64_t> tracks;
    std::vector<std::int64_t> playlists;
    std::vector<std::int64_t> smartPlaylists;
    std::int64_t album = 0;
};

// Rows inserted anywhere, a playlist entry included, cannot make held rows stale, so every entry
// stays.
TEST_F(CollectionChangeTest, InsertedRowsKeepEveryEntry) {
    commit([&](Database &db) {
        insertTrack(db, {.url = "file:///music/d.flac", .title = "d", .albumTitle = "Another album"});
        insertPlaylist(db, "Three");
        insertSmartPlaylist(db, "Smart three");
        db.execute("INSERT INTO playlist_entry (playlist_id, track_id, position) VALUES (?1, ?2, 1);",
                   {vantordb::DatabaseValue(playlists[0]), vantordb::DatabaseValue(tracks[0])});
    });
    for (std::int64_t track : tracks) {
        EXPECT_TRUE(hasTrack(track)) << track;
    }
    EXPECT_TRUE(hasPlaylist(playlists[0]) && hasPlaylist(playlists[1]));
    EXPECT_TRUE(hasSmartPlaylist(smartPlaylists[0]) && hasSmartPlaylist(smartPlaylists[1]));
    EXPECT_TRUE(hasAlbum());
}

// One commit updates and deletes rows in three tables; each touched id is dropped from its cache,
// the others stay.
TEST_F(CollectionChangeTest, UpdatedAndDeletedRowsAreDroppedAndReloadFresh) {
    commit([&](Database &db) {
        db.execute("UPDATE track SET title = 'B, remastered' WHERE id = ?1;", {vantordb::DatabaseValue(tracks[1])});
        db.execute("DELETE FROM track WHERE id = ?1;", {vantordb::DatabaseValue(tracks[2])});
        db.execute("UPDATE playlist SET title = 'Two, renamed' WHERE id = ?1;",
                   {vantordb::DatabaseValue(playlists[1])});
        db.execute("DELETE FROM smart_playlist WHERE id = ?1;", {vantordb::DatabaseValue(smartPlaylists[0])});
    });
    EXPECT_TRUE(hasTrack(tracks[0]));
    EXPECT_FALSE(hasTrack(tracks[1]));
    EXPECT_FALSE(hasTrack(tracks[2]));
    EXPECT_TRUE(hasPlaylist(playlists[0]));
    EXPECT_FALSE(hasPlaylist(playlists[1]));
    EXPECT_FALSE(hasSmartPlaylist(smartPlaylists[0]));
    EXPECT_TRUE(hasSmartPlaylist(smartPlaylists[1]));

    // A miss loads the row as it is now.
    const std::optional<LXTrackSummary> reloaded = onLibraryQueue(
        [&](Database &db) { return trackSummaryForTrack(db, selectTrackSummaryForTrackIDSQLKey, tracks[1]); });
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->title, "B, remastered");
    EXPECT_EQ(LXTrackSummaryCache::shared().cache->value(tracks[1])->title, "B, remastered");
}

// A library reads a row; the collection commits a change of it and the caches handle the change's
// notification, finding nothing to drop; only then does the library store what it read. That store must not
// keep the old row. Each read below is held at that point from inside itself: the batch reads by their row
// handler, the single look-ups by an SQL function in their statement.
TEST_F(CollectionChangeTest, ARowReadBeforeAChangeIsNotStoredAfterTheChangesInvalidation) {
    // Starts from empty caches, so any entry found afterwards was stored by this test.
    emptySharedCaches();
    const auto retitle = [&](const std::string &table, std::int64_t id, const std::string &title) {
        commit([&](Database &db) {
            db.execute("UPDATE " + table + " SET title = ?1 WHERE id = ?2;",
                       {vantordb::DatabaseValue(title), vantordb::DatabaseValue(id)});
        });
    };
    // The row handler runs while the batch read is under way: it commits the change, whose
    // notification finds nothing cached, and only then stores the row read before.
    const auto readThenRetitle = [&](Database &db, const foundation::UUID &key, std::int64_t id,
                                     const LXRowHandler &store, const std::string &table) {
        loadRowsForIDs(db, key, std::vector<std::int64_t>{id}, [&](const vantordb::Row &row) {
            retitle(table, id, "Retitled " + std::to_string(id));
            store(row);
        });
    };
    onLibraryQueue([&](Database &db) {
        readThenRetitle(db, selectTrackSummariesForTrackIDsSQLKey, tracks[0], trackSummaryRowHandler(), "track");
        readThenRetitle(db, selectPlaylistsForPlaylistIDsSQLKey, playlists[0], playlistRowHandler(), "playlist");
        readThenRetitle(db, selectSmartPlaylistsForSmartPlaylistIDsSQLKey, smartPlaylists[0], smartPlaylistRowHandler(),
                        "smart_playlist");
    });
    // None of the three stale rows may stay in the caches.
    EXPECT_FALSE(hasTrack(tracks[0]));
    EXPECT_FALSE(hasPlaylist(playlists[0]));
    EXPECT_FALSE(hasSmartPlaylist(smartPlaylists[0]));

    // Keys of statements prepared on this connection below, so the single look-ups run SQL that
    // calls meanwhile() while reading.
    const foundation::UUID trackKey;
    const foundation::UUID smartPlaylistKey;
    onLibraryQueue([&](Database &db) {
        std::function<void()> meanwhile;
        // Runs whatever meanwhile holds at that moment and returns 1, so the WHERE clause still
        // matches the row.
        db.addFunction("meanwhile", 0, {}, [&](const std::vector<vantordb::DatabaseValue> &) {
            meanwhile();
            return vantordb::DatabaseValue(std::int64_t{1});
        });
        db.prepareStatement("SELECT url, title, track_number, duration FROM track WHERE id = ?1 AND meanwhile();",
                            trackKey);
        db.prepareStatement("SELECT * FROM smart_playlist WHERE rowid = ?1 AND meanwhile();", smartPlaylistKey);

        meanwhile = [&] { retitle("track", tracks[1], "Retitled"); };
        const std::optional<LXTrackSummary> summary = trackSummaryForTrack(db, trackKey, tracks[1]);
        ASSERT_TRUE(summary);
        // The look-up still returns the title read before the retitle; what matters is that it is
        // not kept.
        EXPECT_EQ(summary->title, "b");

        meanwhile = [&] { retitle("smart_playlist", smartPlaylists[1], "Smart two, retitled"); };
        const std::optional<LXSmartPlaylist> record = smartPlaylistWithID(db, smartPlaylistKey, smartPlaylists[1]);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->title, "Smart two");
    });
    // Both stale results were returned to their callers but not stored.
    EXPECT_FALSE(hasTrack(tracks[1]));
    EXPECT_FALSE(hasSmartPlaylist(smartPlaylists[1]));

    // The next look-up reads the row as it is now, and keeps it.
    onLibraryQueue([&](Database &db) { trackSummaryForTrack(db, selectTrackSummaryForTrackIDSQLKey, tracks[1]); });
    ASSERT_TRUE(hasTrack(tracks[1]));
    EXPECT_EQ(LXTrackSummaryCache::shared().cache->value(tracks[1])->title, "Retitled");
}

// An artwork row drops the album summary, whose thumbnail it may change; the track and playlist
// entries stay.
TEST_F(CollectionChangeTest, NewArtworkEmptiesTheAlbumSummariesOnly) {
    commit([&](Database &db) {
        db.execute("INSERT INTO image (hash, data, thumbnail_data) VALUES (1, x'01', x'01');");
        db.execute("INSERT INTO artwork (track_id, image_id) VALUES (?1, 1);", {vantordb::DatabaseValue(tracks[0])});
    });
    EXPECT_FALSE(hasAlbum());
    EXPECT_TRUE(hasTrack(tracks[0]));
    EXPECT_TRUE(hasPlaylist(playlists[0]));
}

} // namespace
