/*
 * Tests the album and artist summary loaders. Each loader reads names with a single-row or batch
 * statement and thumbnails with the artwork statement, then stores the summary in the shared album
 * or artist cache. The fixture prepares the summary statements under the keys in
 * LXSummaryStatementKeys, whose third key is the fixture's thumbnail statement. It commits two
 * albums, and only the first has an artist name and red artwork. The cases cover found and missing
 * rows, the ids still uncached, failing loads that throw and store nothing, the completions'
 * logging, and skipping a store when the cache is emptied during the read.
 */
#include "tests/library/caches/CachingFixture.h"

#include "library/LXArtistSummaryCache.h"
#include "library/LXTrack.h"
#include "library/LXLibraryUtilities.h"
#include "library/LXSummaryLoading.h"

#include "platform/log/Logger.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <stdexcept>
#include <vector>

using vantordb::Database;

namespace {

// A 40 x 40 red PNG made into a thumbnail at the 200 bound, so the album's one thumbnail can be
// recognised by its colour.
foundation::Data redThumbnail() {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return makeThumbnail(foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size())), 200).value();
}

// Two albums of two artists, the first with artwork; the summary statements prepared as the library does.
class SummaryLoadingTest : public WorkingConnectionTest {
protected:
    void SetUp() override {
        WorkingConnectionTest::SetUp();
        onLibraryQueue([&](Database &db) {
            // The single-row statements bind the rowid as ?1. The batch statements bind an id
            // array through carray, and their first column is the id under which each row is
            // stored.
            db.prepareStatement("SELECT title, artist_name FROM album WHERE rowid = ?1;", albumKeys.summary);
            db.prepareStatement("SELECT id, title, artist_name FROM album WHERE rowid IN carray(?1);",
                                albumKeys.summaries);
            db.prepareStatement("SELECT name FROM artist WHERE rowid = ?1;", artistKeys.summary);
            db.prepareStatement("SELECT id, name FROM artist WHERE rowid IN carray(?1);", artistKeys.summaries);
        });
        commit([&](Database &db) {
            const std::int64_t first = insertTrack(db, {.url = "file:///a/1.flac", .artist = "Ann", .albumTitle = "A"});
            const std::int64_t other = insertTrack(db, {.url = "file:///b/1.flac", .albumTitle = "B"});
            album = *albumIDForTrack(first, db);
            bareAlbum = *albumIDForTrack(other, db);
            // The importer writes the album's copy of its artist's name.
            db.execute("UPDATE album SET artist_name = 'Ann' WHERE id = ?1;", {vantordb::DatabaseValue(album)});
            artist = count(db, "SELECT apparent_artist_id FROM track WHERE id = " + std::to_string(first) + ";");
            db.execute("INSERT INTO image (id, hash, data, thumbnail_data) VALUES (1, 1, x'00', ?1);",
                       {vantordb::DatabaseValue(redThumbnail())});
            // Artwork is only on the first track, so album A has one thumbnail and album B has
            // none.
            db.execute("INSERT INTO artwork (track_id, image_id) VALUES (?1, 1);", {vantordb::DatabaseValue(first)});
        });
    }

    // The summary and batch keys are the ones SetUp prepares statements under. The third key is
    // the fixture's thumbnail statement for albums or for artists.
    LXSummaryStatementKeys albumKeys{{}, {}, selectArtworkThumbnailsForAlbumIDSQLKey};
    LXSummaryStatementKeys artistKeys{{}, {}, selectArtworkThumbnailsForArtistIDSQLKey};
    std::int64_t album = 0;
    std::int64_t bareAlbum = 0;
    std::int64_t artist = 0;
};

TEST_F(SummaryLoadingTest, AnAlbumsSummaryHoldsItsNamesAndThumbnailsAndIsCached) {
    const std::optional<LXAlbumSummary> summary =
        onLibraryQueue([&](Database &db) { return loadAlbumSummary(db, albumKeys, album); });
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->title, "A");
    EXPECT_EQ(summary->artistName, "Ann");
    ASSERT_EQ(summary->thumbnails.size(), 1u);
    EXPECT_EQ(QColor(summary->thumbnails[0].pixel(5, 5)), QColor(Qt::red));
    const std::optional<LXAlbumSummary> cached = LXAlbumSummaryCache::shared().cache->value(album);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->thumbnails.size(), 1u);

    // 4242 has no album row, so the load returns nothing and caches nothing.
    EXPECT_FALSE(onLibraryQueue([&](Database &db) { return loadAlbumSummary(db, albumKeys, 4242); }));
    EXPECT_FALSE(LXAlbumSummaryCache::shared().cache->value(4242));
    // The ids without a cached summary come back in the order given, with the cached album left
    // out.
    EXPECT_EQ(albumsWithoutCachedSummaries({bareAlbum, album, 4242}), (std::vector<std::int64_t>{bareAlbum, 4242}));

    // The batch stores every album that has a row.
    LXAlbumSummaryCache::shared().cache->removeAll();
    // A missing id sits between the two real ones. Only albums that have a row are stored.
    onLibraryQueue([&](Database &db) { loadAlbumSummaries(db, albumKeys, {bareAlbum, 4242, album}); });
    const std::optional<LXAlbumSummary> bare = LXAlbumSummaryCache::shared().cache->value(bareAlbum);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title, "B");
    // B's summary is stored with no thumbnails.
    EXPECT_TRUE(bare->thumbnails.empty());
    ASSERT_TRUE(LXAlbumSummaryCache::shared().cache->value(album));
    EXPECT_EQ(LXAlbumSummaryCache::shared().cache->value(album)->thumbnails.size(), 1u);
    EXPECT_FALSE(LXAlbumSummaryCache::shared().cache->value(4242));
}

TEST_F(SummaryLoadingTest, AnArtistsSummaryIsLoadedAloneOrInABatch) {
    const std::optional<LXArtistSummary> summary =
        onLibraryQueue([&](Database &db) { return loadArtistSummary(db, artistKeys, artist); });
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->name, "Ann");
    EXPECT_EQ(summary->thumbnails.size(), 1u);
    EXPECT_TRUE(LXArtistSummaryCache::shared().cache->value(artist));
    // Only the id with no cached summary is returned.
    EXPECT_EQ(artistsWithoutCachedSummaries({artist, 4242}), (std::vector<std::int64_t>{4242}));

    LXArtistSummaryCache::shared().cache->removeAll();
    onLibraryQueue([&](Database &db) { loadArtistSummaries(db, artistKeys, {4242, artist}); });
    ASSERT_TRUE(LXArtistSummaryCache::shared().cache->value(artist));
    EXPECT_EQ(LXArtistSummaryCache::shared().cache->value(artist)->name, "Ann");
    EXPECT_FALSE(LXArtistSummaryCache::shared().cache->value(4242));
}

TEST_F(SummaryLoadingTest, AFailedLoadThrowsStoresNothingAndItsCompletionLogs) {
    EXPECT_THROW(
        onLibraryQueue([&](Database &db) {
            // When no statement is prepared under the single-row key, the load throws, whereas a
            // missing row makes it return nothing.
            return loadAlbumSummary(db, {foundation::UUID(), {}, selectArtworkThumbnailsForAlbumIDSQLKey}, album);
        }),
        std::exception);
    EXPECT_THROW(
        onLibraryQueue([&](Database &db) {
            // The artist batch with no statement under its batch key throws in the same way.
            loadArtistSummaries(db, {{}, foundation::UUID(), selectArtworkThumbnailsForArtistIDSQLKey}, {artist});
        }),
        std::exception);
    // Neither failed load stored anything.
    EXPECT_FALSE(LXAlbumSummaryCache::shared().cache->value(album));
    EXPECT_FALSE(LXArtistSummaryCache::shared().cache->value(artist));

    for (const auto &[completion, message] :
         {std::pair{&albumSummariesLoaded, "Error retrieving album summaries: disk on fire"},
          std::pair{&artistSummariesLoaded, "Error retrieving artist summaries: disk on fire"}}) {
        oslog::CaptureSink log;
        completion(foundation::Result<void>::success());
        // Success logs nothing. Failure logs the completion's own prefix followed by the
        // exception's message.
        EXPECT_TRUE(log.messages().empty());
        completion(foundation::Result<void>::failure(std::make_exception_ptr(std::runtime_error("disk on fire"))));
        EXPECT_TRUE(log.contains(oslog::Level::error, message)) << message;
    }
}

// A summary read before a change must not be kept after the change's invalidation has run.
TEST_F(SummaryLoadingTest, ASummaryReadBeforeAnInvalidationIsNotStored) {
    onLibraryQueue([&](Database &db) {
        // The invalidation lands while the album's thumbnails are being read: between the generation's read
        // and the store.
        db.addFunction("drop_album_summaries", 0, {}, [](const std::vector<vantordb::DatabaseValue> &) {
            LXAlbumSummaryCache::shared().cache->removeAll();
            return vantordb::DatabaseValue(std::int64_t{1});
        });
        // The thumbnail key is replaced by one prepared with the statement below. That statement
        // calls the function and reads every image's thumbnail, and it binds the id only in ?1 >
        // 0.
        albumKeys.thumbnails = foundation::UUID();
        db.prepareStatement("SELECT thumbnail_data FROM collection.image WHERE drop_album_summaries() AND ?1 > 0;",
                            albumKeys.thumbnails);
    });
    // The load still returns its summary; only the store is skipped.
    EXPECT_TRUE(onLibraryQueue([&](Database &db) { return loadAlbumSummary(db, albumKeys, album); }));
    EXPECT_FALSE(LXAlbumSummaryCache::shared().cache->value(album));
    // The batch path also skips its stores, for both albums.
    onLibraryQueue([&](Database &db) { loadAlbumSummaries(db, albumKeys, {album, bareAlbum}); });
    EXPECT_FALSE(LXAlbumSummaryCache::shared().cache->value(album));
    EXPECT_FALSE(LXAlbumSummaryCache::shared().cache->value(bareAlbum));
}

} // namespace
