/*
 * Checks how library records are built from database rows and how they compare, hash and describe
 * themselves. Each TEST_F runs its SQL through the CollectionTest fixture's sync or write helpers
 * against a library database. It inserts rows and reads them back with readOne, which turns the
 * first row of a query into a record through the record's row constructor. The plain TEST cases
 * need no database: they exercise the track and disc number texts, playable-item equality, and the
 * debug descriptions of records built directly from field values.
 */
#include "tests/library/support/LibraryFixture.h"

#include "library/LXAlbum.h"
#include "library/LXArtist.h"
#include "library/LXArtwork.h"
#include "library/LXComposer.h"
#include "library/LXGenre.h"
#include "library/LXImage.h"
#include "library/LXPlayCount.h"
#include "library/LXPlayableItem.h"
#include "library/LXPlaylist.h"
#include "library/LXPlaylistEntry.h"
#include "library/LXSkipCount.h"
#include "library/LXSmartPlaylist.h"
#include "library/LXSmartPlaylistEntry.h"
#include "library/LXTrack.h"

#include "database/DatabaseError.h"

#include "platform/foundation/Bundle.h"

#include <unordered_set>

using vantordb::Database;

namespace {

// Checked at compile time, so a record type that stops meeting its concept breaks the build rather
// than a test; the three types in the second assertion are checked only as database objects.
static_assert(LXDatabaseRetrievable<LXArtist> && LXDatabaseRetrievable<LXComposer> && LXDatabaseRetrievable<LXAlbum> &&
              LXDatabaseRetrievable<LXPlaylist> && LXDatabaseRetrievable<LXImage> && LXDatabaseRetrievable<LXGenre> &&
              LXDatabaseRetrievable<LXPlayCount> && LXDatabaseRetrievable<LXPlaylistEntry> &&
              LXDatabaseRetrievable<LXSmartPlaylist> && LXDatabaseRetrievable<LXTrack>);
static_assert(LXDatabaseObject<LXArtwork> && LXDatabaseObject<LXSkipCount> && LXDatabaseObject<LXSmartPlaylistEntry>);

// Dereferenced without a check, so this text must always parse. The lowercase text stored in the
// rows below reads back equal to it, and descriptions print it in upper case.
const foundation::UUID someUUID = *foundation::UUID::fromString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// The record read from the one row that the query returns.
template <typename Record>
Record readOne(Database &db, const std::string &sql) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
    std::optional<vantordb::Row> row = statement->nextRow();
    // An empty result throws with the query text, so a missing row fails the test with that text
    // rather than dereferencing an empty optional.
    if (!row) {
        throw std::runtime_error("no row: " + sql);
    }
    return Record(*row);
}

// Adds nothing to CollectionTest; it only gives these fixture tests their own suite name.
class RecordTest : public CollectionTest {};

// Rows 5 and 5 match even though every other field differs, and 5 and 6 differ even with the same
// uuid.
TEST_F(RecordTest, RecordsAreEqualAndHashAlikeByRowidAlone) {
    const LXArtist first(5, foundation::UUID(), "One", std::nullopt, std::nullopt, std::nullopt);
    const LXArtist renamed(5, foundation::UUID(), "Another", "Sort", someUUID, 3);
    const LXArtist other(6, first.uuid, "One", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(first, renamed);
    EXPECT_EQ(std::hash<LXArtist>{}(first), std::hash<LXArtist>{}(renamed));
    EXPECT_NE(first, other);
    // The first two elements count as one, so three records make a set of size 2.
    const std::unordered_set<LXArtist> artists{first, renamed, other};
    EXPECT_EQ(artists.size(), 2u);
}

TEST_F(RecordTest, RowsReadIntoTheirRecordsWithNullAsAbsent) {
    sync([](Database &db) {
        // Row 1 has every optional column NULL, row 2 has all of them set, and row 3 has a
        // musicbrainz_id that is not a uuid.
        db.execute(
            "INSERT INTO artist (id, uuid, name, sort_name, musicbrainz_id, rating) VALUES "
            "(1, '6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'Name', NULL, NULL, NULL), "
            "(2, '6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'Other', 'Sort', '6BA7B810-9DAD-11D1-80B4-00C04FD430C8', 4), "
            "(3, '6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'Bad', NULL, 'not a uuid', NULL);");
        const LXArtist plain = readOne<LXArtist>(db, "SELECT * FROM artist WHERE id = 1;");
        EXPECT_EQ(plain.uuid, someUUID);
        EXPECT_EQ(plain.name, "Name");
        EXPECT_FALSE(plain.sortName || plain.musicBrainzID || plain.rating);
        const LXArtist full = readOne<LXArtist>(db, "SELECT * FROM artist WHERE id = 2;");
        EXPECT_EQ(full.sortName, "Sort");
        EXPECT_EQ(full.musicBrainzID, someUUID);
        EXPECT_EQ(full.rating, 4);
        // A malformed uuid in an optional column makes the read throw; it is not read as absent.
        EXPECT_ANY_THROW(readOne<LXArtist>(db, "SELECT * FROM artist WHERE id = 3;"));
        EXPECT_EQ(full.debugDescription(),
                  "LXArtist(rowid: 2, uuid: 6BA7B810-9DAD-11D1-80B4-00C04FD430C8, name: \"Other\")");

        db.execute("INSERT INTO album (id, uuid, title, artist_id) VALUES (7, '6ba7b810-9dad-11d1-80b4-00c04fd430c8', "
                   "'Record', 1);");
        const LXAlbum album = readOne<LXAlbum>(db, "SELECT * FROM album;");
        EXPECT_EQ(album.artistID, 1);
        // The album row stores only artist_id, so the artist name is absent and the description
        // prints it as the text "NULL" in quotes.
        EXPECT_FALSE(album.artistName);
        EXPECT_EQ(
            album.debugDescription(),
            "LXAlbum(rowid: 7, uuid: 6BA7B810-9DAD-11D1-80B4-00C04FD430C8, title: \"Record\", artist_name: \"NULL\")");

        // The hash column holds a signed integer and the record keeps it unsigned: -2 as a 64-bit
        // two's complement value is 0xFFFFFFFFFFFFFFFE.
        db.execute("INSERT INTO image (id, hash, data, thumbnail_data) VALUES (1, -2, x'0102', x'03');");
        const LXImage image = readOne<LXImage>(db, "SELECT * FROM image;");
        EXPECT_EQ(image.hash, 0xFFFFFFFFFFFFFFFEull);
        EXPECT_EQ(image.imageData, (foundation::Data{1, 2}));
        EXPECT_EQ(image.thumbnailData, (foundation::Data{3}));

        db.execute("INSERT INTO genre (id, name) VALUES (4, 'Jazz');");
        const LXGenre genre = readOne<LXGenre>(db, "SELECT * FROM genre;");
        EXPECT_EQ(genre.name, "Jazz");
        EXPECT_FALSE(genre.sortName || genre.rating);
        // The query's five columns take the genre row's places. The NULL sits in column 2 (id is
        // 0, uuid is 1), which is where the name is read, and the error message counts columns the
        // same way.
        try {
            readOne<LXGenre>(db, "SELECT 1, '6ba7b810-9dad-11d1-80b4-00c04fd430c8', NULL, NULL, NULL;");
            ADD_FAILURE() << "a NULL name was read";
        } catch (const vantordb::DatabaseError &error) {
            EXPECT_EQ(error.message(), "Database null encountered at column 2");
        }
        // A row with only three columns cannot fill a playlist, so the read must throw.
        EXPECT_ANY_THROW(readOne<LXPlaylist>(db, "SELECT 1, '6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'Short row';"));
    });
}

TEST_F(RecordTest, ASmartPlaylistReadsAStoredCriterionOutsideTheRangeAsNone) {
    sync([](Database &db) {
        // Criteria 1, 14 and 0 test the accepted value and both sides of the range; row 1 also has
        // a one-byte random seed.
        db.execute("INSERT INTO smart_playlist (id, title, maximum_results, selection_criterion, random_seed) VALUES "
                   "(1, 'Random', 25, 1, x'00'), (2, 'Fourteen', 25, 14, NULL), (3, 'Zero', 25, 0, NULL);");
        const std::optional<LXSmartPlaylist> random = LXSmartPlaylist::fetch(1, db);
        ASSERT_TRUE(random);
        EXPECT_EQ(random->selectionCriterion, LXSmartPlaylistSelectionCriteria::random);
        EXPECT_EQ(random->maximumResults, 25);
        EXPECT_FALSE(random->predicate);
        EXPECT_FALSE(random->automaticallyUpdates);
        EXPECT_FALSE(random->needsUpdate);
        EXPECT_EQ(random->randomSeed, foundation::Data{0});
        EXPECT_FALSE(LXSmartPlaylist::fetch(2, db)->selectionCriterion);
        EXPECT_FALSE(LXSmartPlaylist::fetch(3, db)->selectionCriterion);
        // An id with no row gives an empty optional, not an exception.
        EXPECT_FALSE(LXSmartPlaylist::fetch(99, db));
    });
    EXPECT_EQ(LXSmartPlaylistSelectionCriteriaFromRawValue(13), LXSmartPlaylistSelectionCriteria::leastRecentlyAdded);
}

TEST_F(RecordTest, ATrackRowReadsIntoItsFieldsWithItsNumberTexts) {
    write([](Database &db) {
        insertTrack(db, {.url = "file:///music/a%20b.flac",
                         .title = "Song",
                         .artist = "Artist",
                         .albumTitle = "Album",
                         .albumArtist = "Album Artist",
                         .composer = "",
                         .genre = "Genre"});
        // No WHERE clause is needed because the library holds just the one track inserted above;
        // disc_number is left unset on purpose.
        db.execute("UPDATE track SET duration = 181.7, track_number = 7, track_total = 12, disc_total = 2, "
                   "replay_gain_track_gain = -6.5, part_of_compilation = 1, date_added = 100.0, "
                   "album_sort_title = 'AST', album_artist_sort_name = 'AAST';");
        // A single play at time 500 gives both firstPlayed and a play count of 1.
        db.execute("INSERT INTO play_count (track_id, date) VALUES (1, 500.0);");
    });
    sync([](Database &db) {
        const LXTrack track = readOne<LXTrack>(db, "SELECT * FROM track;");
        EXPECT_EQ(track.title, "Song");
        EXPECT_EQ(track.albumArtistName, "Album Artist");
        // The composer was inserted as an empty string and reads back as absent.
        EXPECT_FALSE(track.composerName);
        // The stored 181.7 reads as 181: the fraction is dropped, not rounded.
        EXPECT_EQ(track.duration, 181);
        EXPECT_EQ(track.isPartOfCompilation, true);
        EXPECT_EQ(track.replayGainTrackGain, -6.5f);
        EXPECT_EQ(track.dateAdded, foundation::Date(100.0));
        EXPECT_EQ(track.firstPlayed, foundation::Date(500.0));
        EXPECT_EQ(track.playCount, 1);
        EXPECT_EQ(track.albumSortTitle, "AST");
        EXPECT_EQ(track.albumArtistSortName, "AAST");
        // The %20 in the stored URL comes back as a space in the path.
        EXPECT_EQ(track.url.path(), "/music/a b.flac");
        EXPECT_EQ(track.trackDescription, "7 of 12");
        // Only disc_total is set, so the disc text is "of 2" with no number before it.
        EXPECT_EQ(track.discDescription, "of 2");
        EXPECT_EQ(track.artistID, *artistIDForTrack(track.rowid, db));
        // albumIDForTrack takes the rowid first and the database in a second call.
        EXPECT_EQ(track.albumID, *albumIDForTrack(track.rowid)(db));
        EXPECT_EQ(*apparentArtistIDForTrack(track.rowid, db), track.artistID) << "a compilation lists its own artist";
        EXPECT_NE(track.albumArtistID, track.artistID);
        // No track has the next rowid, so the lookup comes back empty.
        EXPECT_FALSE(artistIDForTrack(track.rowid + 1, db));
        // Unlike the artist and album descriptions, the track's title is printed without quotes.
        EXPECT_EQ(track.debugDescription(), "LXTrack(rowid: 1, uuid: " + track.uuid.uuidString() + ", title: Song)");
    });
}

TEST(TrackDescriptionTest, NumberAndTotalMakeTheTextOfTheTrackTables) {
    struct Case {
        std::optional<std::int64_t> number;
        std::optional<std::int64_t> total;
        const char *text;
    };
    // Each case covers one combination of present and absent values; with both absent, the text is
    // empty.
    const Case cases[] = {
        {7, std::nullopt, "7"}, {std::nullopt, 12, "of 12"}, {7, 12, "7 of 12"}, {std::nullopt, std::nullopt, ""}};
    for (const Case &testCase : cases) {
        EXPECT_EQ(LXTrack::makeTrackDescription(testCase.number, testCase.total), testCase.text);
        // Tracks and discs build their text by the same rule, so one table of cases checks both.
        EXPECT_EQ(LXTrack::makeDiscDescription(testCase.number, testCase.total), testCase.text);
    }
}

TEST(PlayableItemTest, ItemsAreEqualOnlyWithTheSameTrackAndTheSameContainer) {
    // Equality takes both the track id and the container, including the playlist number carried by
    // playlistItem.
    const LXPlayableItem fromEntry9{5, LXTrackContainerType::playlistItem(9)};
    EXPECT_EQ(fromEntry9, (LXPlayableItem{5, LXTrackContainerType::playlistItem(9)}));
    EXPECT_NE(fromEntry9, (LXPlayableItem{5, LXTrackContainerType::none()}));
    EXPECT_NE(fromEntry9, (LXPlayableItem{5, LXTrackContainerType::playlistItem(10)}));
    EXPECT_NE(fromEntry9, (LXPlayableItem{6, LXTrackContainerType::playlistItem(9)}));
    EXPECT_EQ(fromEntry9.debugDescription(), "LXPlayableItem(track: 5, containerType: .playlistItem(playlist: 9))");
    EXPECT_EQ((LXPlayableItem{5, LXTrackContainerType::none()}).debugDescription(),
              "LXPlayableItem(track: 5, containerType: .none)");
}

// Records with a name or title add it in quotes after the uuid; the rest stop at the uuid.
TEST(RecordDescriptionTest, EveryRecordNamesItsTypeRowidAndUUID) {
    const std::string uuid = someUUID.uuidString();
    EXPECT_EQ(LXArtwork(1, someUUID, 2, 3).debugDescription(), "LXArtwork(rowid: 1, uuid: " + uuid + ")");
    EXPECT_EQ(LXSkipCount(1, someUUID, foundation::Date(), 2).debugDescription(),
              "LXSkipCount(rowid: 1, uuid: " + uuid + ")");
    EXPECT_EQ(LXSmartPlaylistEntry(1, someUUID, 2, 3).debugDescription(),
              "LXSmartPlaylistEntry(rowid: 1, uuid: " + uuid + ")");
    EXPECT_EQ(LXPlaylistEntry(1, someUUID, 0, 2, 3).debugDescription(),
              "LXPlaylistEntry(rowid: 1, uuid: " + uuid + ")");
    EXPECT_EQ(LXPlayCount(1, someUUID, foundation::Date(), 2).debugDescription(),
              "LXPlayCount(rowid: 1, uuid: " + uuid + ")");
    EXPECT_EQ(LXImage(1, someUUID, 0, {}, {}).debugDescription(), "LXImage(rowid: 1, uuid: " + uuid + ")");
    EXPECT_EQ(LXComposer(1, someUUID, "C", std::nullopt, std::nullopt, std::nullopt).debugDescription(),
              "LXComposer(rowid: 1, uuid: " + uuid + ", name: \"C\")");
    EXPECT_EQ(LXGenre(1, someUUID, "G", std::nullopt, std::nullopt).debugDescription(),
              "LXGenre(rowid: 1, uuid: " + uuid + ", name: \"G\")");
    EXPECT_EQ(LXPlaylist(1, someUUID, "P", std::nullopt, std::nullopt).debugDescription(),
              "LXPlaylist(rowid: 1, uuid: " + uuid + ", title: \"P\")");
}

} // namespace
