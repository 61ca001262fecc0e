/*
 * Tests how the library's loaders read track summaries, playlists, smart playlists and artwork
 * thumbnails through statements prepared on the working connection, and how they store what they
 * find in the shared caches. Each fixture writes rows through commit, which waits for the change
 * notification. It then runs the loader on the library queue with onLibraryQueue and reads results
 * back from the shared caches, which the fixture empties before each test. The cases cover rows
 * found, rows missing, failing reads and their logged errors, batch reads that skip ids without
 * rows, and thumbnail decoding that drops data which is no usable image.
 */
#include "tests/library/caches/CachingFixture.h"

#include "library/LXLibraryUtilities.h"
#include "library/LXTrack.h"

#include "platform/log/Logger.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <stdexcept>
#include <vector>

using vantordb::Database;

namespace {

class TrackSummaryLoadingTest : public WorkingConnectionTest {
protected:
    void SetUp() override {
        WorkingConnectionTest::SetUp();
        commit([&](Database &db) {
            // full gets a title and an album, while bare gets only a URL; the expectations show
            // that the summary keeps its percent-encoded space as written.
            full = insertTrack(db, {.url = "file:///music/one.flac", .title = "One", .albumTitle = "Album"});
            bare = insertTrack(db, {.url = "file:///music/two%20words.flac"});
            // Track number and duration are written by this update inside the same commit, so
            // full's expected summary carries 7 and 183.25.
            db.execute("UPDATE track SET track_number = 7, duration = 183.25 WHERE id = ?1;",
                       {vantordb::DatabaseValue(full)});
        });
    }

    // Reads one track's summary with the single-row statement on the library queue. A found
    // summary is also stored in the shared cache, and the tests check that separately.
    std::optional<LXTrackSummary> load(std::int64_t track) {
        return onLibraryQueue(
            [&](Database &db) { return trackSummaryForTrack(db, selectTrackSummaryForTrackIDSQLKey, track); });
    }

    std::int64_t full = 0;
    std::int64_t bare = 0;
};

// ASSERT_TRUE returns from this helper only, so after a missing summary the calling test goes on
// with the failure recorded. The URL is compared in its absolute string form.
void expectSummary(const std::optional<LXTrackSummary> &summary, const std::string &url,
                   const std::optional<std::string> &title, std::optional<std::int64_t> number,
                   std::optional<double> duration) {
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->url.absoluteString(), url);
    EXPECT_EQ(summary->title, title);
    EXPECT_EQ(summary->number, number);
    EXPECT_EQ(summary->duration, duration);
}

TEST_F(TrackSummaryLoadingTest, ALookUpReadsTheTrackAndStoresItsSummary) {
    expectSummary(load(full), "file:///music/one.flac", "One", 7, 183.25);
    // The same values come back from the shared cache, which shows that the lookup stored what it
    // read.
    expectSummary(LXTrackSummaryCache::shared().cache->value(full), "file:///music/one.flac", "One", 7, 183.25);
    // A track with only a URL still has a summary, with every optional field empty, and it is
    // cached too.
    expectSummary(load(bare), "file:///music/two%20words.flac", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(LXTrackSummaryCache::shared().cache->value(bare));
}

TEST_F(TrackSummaryLoadingTest, ATrackWithoutARowGivesNothingAndLeavesTheCacheAlone) {
    // An id 100 past the last inserted track, which the test uses as one with no row.
    const std::int64_t missing = bare + 100;
    // A summary stored beforehand under that id shows whether the failed lookup touches the cache.
    LXTrackSummaryCache::shared().store(LXTrackSummary{foundation::URL::fileURL("/kept"), {}, {}, {}}, missing);
    EXPECT_FALSE(load(missing));
    // The earlier entry survives: a lookup that finds no row neither stores nor removes anything.
    expectSummary(LXTrackSummaryCache::shared().cache->value(missing), "file:///kept", std::nullopt, std::nullopt,
                  std::nullopt);
    // Storing an empty summary is what removes the entry.
    LXTrackSummaryCache::shared().store(std::nullopt, missing);
    EXPECT_FALSE(LXTrackSummaryCache::shared().cache->value(missing));
}

TEST_F(TrackSummaryLoadingTest, AFailedReadIsLoggedAndCachesNothing) {
    oslog::CaptureSink log;
    // A key under which no statement was prepared makes the read fail. The loader returns nothing
    // and logs the error with the track id in its prefix.
    const std::optional<LXTrackSummary> summary =
        onLibraryQueue([&](Database &db) { return trackSummaryForTrack(db, foundation::UUID(), full); });
    EXPECT_FALSE(summary);
    EXPECT_FALSE(LXTrackSummaryCache::shared().cache->value(full));
    EXPECT_TRUE(log.contains(oslog::Level::error,
                             "Error retrieving track " + std::to_string(full) + ": No prepared statement for key"));

    // A URL that is not one fails the read: a summary always has its file.
    commit([&](Database &db) {
        db.execute("UPDATE track SET url = ' not a url' WHERE id = ?1;", {vantordb::DatabaseValue(full)});
    });
    // Cleared so that the following check sees only the second failure's message.
    log.clear();
    EXPECT_FALSE(load(full));
    EXPECT_FALSE(LXTrackSummaryCache::shared().cache->value(full));
    // Only the prefix with the id is checked; the test does not fix the text after it.
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error retrieving track " + std::to_string(full) + ": "));
}

TEST_F(TrackSummaryLoadingTest, TheBatchReadStoresEveryTrackThatHasARow) {
    onLibraryQueue([&](Database &db) {
        // 999 is used as an id with no track row. The batch binds all three ids, and the row
        // handler stores each returned row, so only full and bare land in the cache.
        loadRowsForIDs(db, selectTrackSummariesForTrackIDsSQLKey, std::vector<std::int64_t>{bare, full, 999},
                       trackSummaryRowHandler());
    });
    expectSummary(LXTrackSummaryCache::shared().cache->value(full), "file:///music/one.flac", "One", 7, 183.25);
    expectSummary(LXTrackSummaryCache::shared().cache->value(bare), "file:///music/two%20words.flac", std::nullopt,
                  std::nullopt, std::nullopt);
    EXPECT_FALSE(LXTrackSummaryCache::shared().cache->value(999));
}

class PlaylistLoadingTest : public WorkingConnectionTest {
protected:
    void SetUp() override {
        WorkingConnectionTest::SetUp();
        commit([&](Database &db) {
            // Two playlists and two smart playlists; insertSmartPlaylist gives each smart playlist
            // a maximum of 25 results.
            playlists = {insertPlaylist(db, "Road"), insertPlaylist(db, "Rain")};
            smartPlaylists = {insertSmartPlaylist(db, "Random 25"), insertSmartPlaylist(db, "Another 25")};
        });
    }

    std::vector<std::int64_t> playlists;
    std::vector<std::int64_t> smartPlaylists;
};

TEST_F(PlaylistLoadingTest, TheBatchReadsStoreTheRecordsUnderTheirRowids) {
    onLibraryQueue([&](Database &db) {
        loadRowsForIDs(db, selectPlaylistsForPlaylistIDsSQLKey, playlists, playlistRowHandler());
        // Only the second smart playlist is asked for, so the first must stay uncached.
        loadRowsForIDs(db, selectSmartPlaylistsForSmartPlaylistIDsSQLKey, LXRowIDSet{smartPlaylists[1]},
                       smartPlaylistRowHandler());
    });
    ASSERT_TRUE(LXPlaylistCache::shared().cache->value(playlists[1]));
    EXPECT_EQ(LXPlaylistCache::shared().cache->value(playlists[1])->title, "Rain");
    EXPECT_EQ(LXPlaylistCache::shared().cache->value(playlists[0])->title, "Road");
    EXPECT_FALSE(LXSmartPlaylistCache::shared().cache->value(smartPlaylists[0]));
    ASSERT_TRUE(LXSmartPlaylistCache::shared().cache->value(smartPlaylists[1]));
    EXPECT_EQ(LXSmartPlaylistCache::shared().cache->value(smartPlaylists[1])->maximumResults, 25);

    // The single-row statement goes through the same handler.
    LXPlaylistCache::shared().cache->removeAll();
    onLibraryQueue([&](Database &db) {
        db.withPreparedStatement(selectPlaylistForPlaylistIDSQLKey, [&](vantordb::Statement &statement) {
            // The id binds to the first parameter, the ?1 of the single-row statement.
            statement.bind(playlists[0], 1);
            statement.results(playlistRowHandler());
        });
    });
    EXPECT_EQ(LXPlaylistCache::shared().cache->value(playlists[0])->title, "Road");
    // Only the bound playlist is stored, because the cache was emptied before this read.
    EXPECT_FALSE(LXPlaylistCache::shared().cache->value(playlists[1]));
}

TEST_F(PlaylistLoadingTest, TheSmartPlaylistLookUpStoresWhatItFindsAndLogsFailures) {
    // Runs smartPlaylistWithID on the library queue, so the found, missing and failing cases
    // differ only in key and id.
    const auto lookUp = [&](const foundation::UUID &key, std::int64_t id) {
        return onLibraryQueue([&](Database &db) { return smartPlaylistWithID(db, key, id); });
    };
    const std::optional<LXSmartPlaylist> found = lookUp(selectSmartPlaylistForSmartPlaylistIDSQLKey, smartPlaylists[0]);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Random 25");
    EXPECT_EQ(LXSmartPlaylistCache::shared().cache->value(smartPlaylists[0])->title, "Random 25");

    // 4242 has no row, so the lookup gives nothing and stores nothing.
    EXPECT_FALSE(lookUp(selectSmartPlaylistForSmartPlaylistIDSQLKey, 4242));
    EXPECT_FALSE(LXSmartPlaylistCache::shared().cache->value(4242));

    oslog::CaptureSink log;
    // A key with no prepared statement fails the read, stores nothing and logs the error with the
    // playlist's id.
    EXPECT_FALSE(lookUp(foundation::UUID(), smartPlaylists[1]));
    EXPECT_FALSE(LXSmartPlaylistCache::shared().cache->value(smartPlaylists[1]));
    EXPECT_TRUE(log.contains(oslog::Level::error,
                             "Error retrieving smart playlist " + std::to_string(smartPlaylists[1]) + ": "));
}

TEST(PrefetchCompletionTest, EachLogsItsOwnMessageOnlyOnFailure) {
    // Each prefetch completion, paired with the message it must log for a failure whose exception
    // says "disk on fire".
    const std::pair<void (*)(const foundation::Result<void> &), std::string> completions[] = {
        {trackSummariesPrefetched, "Error retrieving track summaries: disk on fire"},
        {playlistsPrefetched, "Error retrieving playlists: disk on fire"},
        {tracksPrefetched, "Error retrieving tracks: disk on fire"},
    };
    for (const auto &[completion, message] : completions) {
        // The sink is made anew for each completion, so each check sees only messages logged from
        // this point on.
        oslog::CaptureSink log;
        completion(foundation::Result<void>::success());
        // Success must log nothing at all, not merely no error.
        EXPECT_TRUE(log.messages().empty());
        completion(foundation::Result<void>::failure(std::make_exception_ptr(std::runtime_error("disk on fire"))));
        EXPECT_TRUE(log.contains(oslog::Level::error, message)) << message;
    }
}

// Encodes the image in the named Qt image format into a byte array through a QBuffer, then copies
// those bytes into a Data.
foundation::Data encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A thumbnail as the importer makes it, from artwork of one colour.
foundation::Data thumbnailOf(int width, int height, QColor colour, const char *format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // makeThumbnail bounds the image at 200. The album test expects 600 x 300 artwork to come back
    // as 200 x 100, and 50 x 80 artwork to come back unchanged.
    return makeThumbnail(encoded(image, format), 200).value();
}

// Computes the CRC-32 that PNG chunks carry, one bit at a time. Each byte is folded into the low
// bits, and each shift applies the polynomial only when the bit shifted out was 1; masking with 0
// - (crc & 1) chooses that without a branch.
std::uint32_t crc32(const unsigned char *bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t index = 0; index < count; ++index) {
        crc ^= bytes[index];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The PNG with its header claiming width x height, checksum mended, so that only the size is a lie.
foundation::Data claimingSize(const foundation::Data &png, std::uint32_t width, std::uint32_t height) {
    // A mutable copy, since only the header fields are rewritten.
    std::vector<unsigned char> bytes(png.bytes(), png.bytes() + png.size());
    // Signature (8), IHDR length (4) and type (4), then width and height, big-endian.
    for (int index = 0; index < 4; ++index) {
        // Writes each 32-bit value most significant byte first. For a width of 100000, the bytes
        // at 16 to 19 become 0x00, 0x01, 0x86 and 0xA0.
        bytes[16 + index] = static_cast<unsigned char>(width >> (24 - 8 * index));
        bytes[20 + index] = static_cast<unsigned char>(height >> (24 - 8 * index));
    }
    // The CRC covers the chunk type and its 13 data bytes, which are 17 bytes from offset 12. It
    // is stored right after them, at 29 to 32, so a decoder sees a well-formed header and can fail
    // only on the claimed size.
    const std::uint32_t crc = crc32(bytes.data() + 12, 17);
    for (int index = 0; index < 4; ++index) {
        bytes[29 + index] = static_cast<unsigned char>(crc >> (24 - 8 * index));
    }
    return foundation::Data(bytes.data(), bytes.size());
}

class ThumbnailLoadingTest : public WorkingConnectionTest {
protected:
    // The image id is bound to both id and hash. The thumbnail statements read only
    // thumbnail_data.
    static void insertImage(Database &db, std::int64_t id, const foundation::Data &thumbnail) {
        db.execute("INSERT INTO image (id, hash, data, thumbnail_data) VALUES (?1, ?1, x'00', ?2);",
                   {vantordb::DatabaseValue(id), vantordb::DatabaseValue(thumbnail)});
    }
    static void insertArtwork(Database &db, std::int64_t track, std::int64_t image) {
        db.execute("INSERT INTO artwork (track_id, image_id) VALUES (?1, ?2);",
                   {vantordb::DatabaseValue(track), vantordb::DatabaseValue(image)});
    }

    // Runs artworkThumbnails with the given statement key and album or artist id on the library
    // queue, and returns the decoded images.
    std::vector<QImage> thumbnails(const foundation::UUID &key, std::int64_t id) {
        return onLibraryQueue([&](Database &db) { return artworkThumbnails(db, key, id); });
    }
};

TEST_F(ThumbnailLoadingTest, AnAlbumsAndAnArtistsThumbnailsAreDecodedOnceEachInImageOrder) {
    std::int64_t album = 0;
    std::int64_t otherAlbum = 0;
    std::int64_t artist = 0;
    commit([&](Database &db) {
        const std::int64_t first = insertTrack(db, {.url = "file:///a/1.flac", .artist = "Ann", .albumTitle = "A"});
        const std::int64_t second = insertTrack(db, {.url = "file:///a/2.flac", .artist = "Ann", .albumTitle = "A"});
        const std::int64_t other = insertTrack(db, {.url = "file:///b/1.flac", .artist = "Bob", .albumTitle = "B"});
        // The two A tracks share this album, since the test expects both images 3 and 5 for it.
        album = *albumIDForTrack(first, db);
        otherAlbum = *albumIDForTrack(other, db);
        // artist holds the first track's apparent_artist_id as this query selects it.
        artist = count(db, "SELECT apparent_artist_id FROM track WHERE id = " + std::to_string(first) + ";");
        // The red cover is on both tracks of the album: it is read once.
        insertImage(db, 5, thumbnailOf(600, 300, Qt::red, "JPEG"));
        // Blue has id 3, lower than red's 5, so it comes first even though it is inserted later.
        insertImage(db, 3, thumbnailOf(50, 80, Qt::blue, "PNG"));
        // Green is only on the other album's track, so it is in neither of the first two reads.
        insertImage(db, 9, thumbnailOf(400, 400, Qt::green, "BMP"));
        insertArtwork(db, first, 5);
        insertArtwork(db, second, 5);
        insertArtwork(db, second, 3);
        insertArtwork(db, other, 9);
    });

    for (const foundation::UUID &key :
         {selectArtworkThumbnailsForAlbumIDSQLKey, selectArtworkThumbnailsForArtistIDSQLKey}) {
        // Both keys give the same two images, since Ann's tracks make up album A. The order
        // follows image.id, so 3 comes before 5.
        const std::vector<QImage> images =
            thumbnails(key, key == selectArtworkThumbnailsForAlbumIDSQLKey ? album : artist);
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0].size(), QSize(50, 80));
        EXPECT_EQ(QColor(images[0].pixel(10, 10)), QColor(Qt::blue));
        // The red 600 x 300 JPEG comes back scaled to 200 x 100. Its colour is checked with a
        // margin because JPEG is lossy.
        EXPECT_EQ(images[1].size(), QSize(200, 100));
        EXPECT_GT(QColor(images[1].pixel(100, 50)).red(), 240);
    }
    // The other album has only the green image, and an id with no tracks gives an empty list.
    EXPECT_EQ(thumbnails(selectArtworkThumbnailsForAlbumIDSQLKey, otherAlbum).size(), 1u);
    EXPECT_TRUE(thumbnails(selectArtworkThumbnailsForAlbumIDSQLKey, 4242).empty());

    // The album grid's summary: the album's names and these thumbnails, a copy in the shared cache.
    LXAlbumSummaryCache::shared().cache->setValue(
        LXAlbumSummary{"A", "Ann", thumbnails(selectArtworkThumbnailsForAlbumIDSQLKey, album)}, album);
    // Reading back from the shared cache gives the stored summary with both thumbnails.
    const std::optional<LXAlbumSummary> summary = LXAlbumSummaryCache::shared().cache->value(album);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->artistName, "Ann");
    EXPECT_EQ(summary->thumbnails.size(), 2u);
}

TEST_F(ThumbnailLoadingTest, AThumbnailThatIsNoPNGOrClaimsAHugeSizeIsLeftOut) {
    const foundation::Data good = thumbnailOf(20, 10, Qt::yellow, "PNG");
    // Five kinds of bad thumbnail data: bytes that are no image, a BMP, PNG headers claiming
    // 100000 x 100000 and 2147483647 x 1 pixels with valid checksums, and the first half of a good
    // PNG.
    const foundation::Data claims[] = {
        foundation::Data{'n', 'o', 't', ' ', 'p', 'n', 'g'},
        encoded(QImage(4, 4, QImage::Format_RGB32), "BMP"),
        claimingSize(good, 100000, 100000),
        claimingSize(good, 0x7FFFFFFF, 1),
        good.subdata(0, good.size() / 2),
    };
    std::int64_t track = 0;
    commit([&](Database &db) {
        track = insertTrack(db, {.url = "file:///c/1.flac", .albumTitle = "C"});
        insertImage(db, 1, good);
        insertArtwork(db, track, 1);
        // The bad images take ids from 2 upward, after the good one at 1.
        std::int64_t image = 2;
        for (const foundation::Data &claim : claims) {
            insertImage(db, image, claim);
            insertArtwork(db, track, image++);
        }
    });
    oslog::CaptureSink log;
    const std::int64_t album = sync([&](Database &db) { return *albumIDForTrack(track, db); });
    const std::vector<QImage> images = thumbnails(selectArtworkThumbnailsForAlbumIDSQLKey, album);
    // Only the good 20 x 10 PNG survives, and the failures are logged with the album id.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size(), QSize(20, 10));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error decoding artwork thumbnail for " + std::to_string(album)));
}

// Artwork of which no thumbnail could be made is stored with the empty one: no thumbnail, and no error.
TEST_F(ThumbnailLoadingTest, AnEmptyThumbnailIsLeftOutWithoutAnError) {
    const foundation::Data good = thumbnailOf(20, 10, Qt::yellow, "PNG");
    std::int64_t track = 0;
    commit([&](Database &db) {
        track = insertTrack(db, {.url = "file:///d/1.flac", .albumTitle = "D"});
        // Image 1 carries empty thumbnail data.
        insertImage(db, 1, foundation::Data());
        insertImage(db, 2, good);
        insertArtwork(db, track, 1);
        insertArtwork(db, track, 2);
    });
    oslog::CaptureSink log;
    const std::int64_t album = sync([&](Database &db) { return *albumIDForTrack(track, db); });
    const std::vector<QImage> images = thumbnails(selectArtworkThumbnailsForAlbumIDSQLKey, album);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size(), QSize(20, 10));
    // The empty thumbnail must not be logged as a decoding error.
    EXPECT_FALSE(log.contains(oslog::Level::error, "Error decoding artwork thumbnail"));
}

} // namespace
