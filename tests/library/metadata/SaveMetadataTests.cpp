/*
 * Tests that saving an edit rewrites the database as expected. Each test reads an edit with
 * commonMetadata, changes it with setValue, applies it to the same tracks with
 * applyMetadataChangesInSavepoint inside a committed transaction, then queries the rows. Plain
 * columns take typed values; name keys move tracks to artist, album, composer and genre rows of
 * that name; artwork changes store images by hash and link or unlink them. A failing step must
 * undo the whole save, and the asynchronous saveMetadataChanges must report a failure once.
 * StatementTrace captures the SQL text a save runs.
 */
#include "tests/library/metadata/MetadataFixture.h"

#include "platform/dispatch/DispatchGroup.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <mutex>

using vantordb::DatabaseValue;

namespace {

class SaveMetadataTest : public MetadataTest {
protected:
    // The edit of the tracks, read as the editor gets it.
    LXCollection::CommonMetadata edit(const std::vector<std::int64_t> &tracks) {
        return commonMetadata(decimalList(tracks));
    }

    // Saves onto the same tracks the edit was read from.
    void save(const LXCollection::CommonMetadata &common, const std::vector<std::int64_t> &tracks) {
        apply(*common.metadata, *common.artwork, decimalList(tracks));
    }

    std::optional<std::string> trackText(const std::string &column, std::int64_t track) {
        return column_<std::string>(column, track);
    }

    template <typename T>
    std::optional<T> column_(const std::string &column, std::int64_t track) {
        return this->column<T>("SELECT " + column + " FROM track WHERE id = " + std::to_string(track) + ";");
    }
};

// The text of every statement run on the connection while it exists.
class StatementTrace {
public:
    // Registers callback for statement-start events on the raw handle with this as context, so the
    // trace must not outlive db or be moved while registered.
    explicit StatementTrace(vantordb::Database &db) : db_(db) {
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &StatementTrace::callback, this);
    }
    // A zero mask and null callback turn tracing off again.
    ~StatementTrace() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
    std::vector<std::string> statements;

private:
    // sqlite3_sql gives the statement text with its parameter placeholders unexpanded, or null
    // when there is none.
    static int callback(unsigned, void *context, void *statement, void *) noexcept {
        if (const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement))) {
            static_cast<StatementTrace *>(context)->statements.emplace_back(sql);
        }
        // The trace callback's return value is required by its signature.
        return 0;
    }
    vantordb::Database &db_;
};

} // namespace

TEST_F(SaveMetadataTest, PlainColumnsTakeTheirTypedValuesAndNothingClears) {
    const std::int64_t a = addTrack({.url = "file:///a.flac", .title = "A"});
    const std::int64_t b = addTrack({.url = "file:///b.flac", .title = "B"});
    // track_number = id gives each track its own number, which no edit below touches.
    run("UPDATE track SET rating = 20, track_number = id;");
    LXCollection::CommonMetadata common = edit({a, b});
    // Removing a shared value writes NULL into the column on every track.
    common.metadata->setValue(std::nullopt, KMRAudioMetadataKeyTitle);
    common.metadata->setValue(std::nullopt, KMRAudioMetadataKeyRating);
    common.metadata->setValue(std::int64_t{9}, KMRAudioMetadataKeyTrackTotal);
    common.metadata->setValue(true, KMRAudioMetadataKeyCompilation);
    common.metadata->setValue(-6.47f, KMRAudioMetadataKeyReplayGainTrackGain);
    common.metadata->setValue(12.5f, LXMetadataKeyPlaybackStopTime);
    // A value of another type than the column's reads as none.
    common.metadata->setValue(std::string("5"), KMRAudioMetadataKeyDiscNumber);
    save(common, {a, b});

    for (const std::int64_t track : {a, b}) {
        EXPECT_EQ(trackText("title", track), std::nullopt);
        EXPECT_EQ(column_<std::int64_t>("rating", track), std::nullopt);
        // track_number was not edited, so each track keeps its own id.
        EXPECT_EQ(column_<std::int64_t>("track_number", track), track);
        EXPECT_EQ(column_<std::int64_t>("track_total", track), 9);
        EXPECT_EQ(column_<std::int64_t>("disc_number", track), std::nullopt);
        EXPECT_EQ(column_<bool>("part_of_compilation", track), true);
        // The float is stored widened to double, not rounded to -6.47.
        EXPECT_EQ(column_<double>("replay_gain_track_gain", track), static_cast<double>(-6.47f));
        EXPECT_EQ(column_<double>("playback_stop_time", track), 12.5);
    }
}

TEST_F(SaveMetadataTest, NameChangesPointTheTracksToRowsOfThatName) {
    const std::int64_t a = addTrack({.url = "file:///a.flac", .artist = "Old", .albumTitle = "Album"});
    const std::int64_t b = addTrack({.url = "file:///b.flac", .artist = "Other", .albumTitle = "Album"});
    // c makes an artist row named Existing, with a sort name set next.
    addTrack({.url = "file:///c.flac", .artist = "Existing"});
    run("UPDATE artist SET sort_name = 'Existing, The' WHERE name = 'Existing';");

    // An existing artist keeps its sort name; the tracks move to albums of the new apparent album artist.
    LXCollection::CommonMetadata common = edit({a, b});
    common.metadata->setValue(std::string("Existing"), KMRAudioMetadataKeyArtist);
    // The artist Existing already exists, so this sort name is not applied and no row named
    // Ignored appears.
    common.metadata->setValue(std::string("Ignored"), KMRAudioMetadataKeyArtistSortOrder);
    common.metadata->setValue(std::string("Composer"), KMRAudioMetadataKeyComposer);
    common.metadata->setValue(std::string("Composer, A"), KMRAudioMetadataKeyComposerSortOrder);
    save(common, {a, b});
    EXPECT_EQ(column<std::string>("SELECT sort_name FROM artist WHERE name = 'Existing';"), "Existing, The");
    // The artist rows a and b left are expected to be gone, along with any row for the ignored
    // sort name.
    EXPECT_EQ(count("SELECT count(*) FROM artist WHERE name IN ('Old', 'Other', 'Ignored');"), 0);
    // Both tracks end on one album, Album by Existing, since the artist is also their apparent
    // album artist.
    EXPECT_EQ(texts("SELECT DISTINCT album.artist_name || '/' || album.title FROM album JOIN track ON album_id = "
                    "album.id WHERE track.id IN (" +
                    decimalList({a, b}) + ");"),
              std::vector<std::string>{"Existing/Album"});
    EXPECT_EQ(texts("SELECT composer_name || '/' || composer_sort_name FROM track WHERE id IN (" + decimalList({a, b}) +
                    ");"),
              (std::vector<std::string>{"Composer/Composer, A", "Composer/Composer, A"}));

    // A sort name alone renames the sort of every artist the tracks use, on all their tracks.
    common = edit({a});
    // Only the sort key changes, so every track of Existing, all three including c, gets the new
    // sort.
    common.metadata->setValue(std::string("Existing, Very"), KMRAudioMetadataKeyArtistSortOrder);
    save(common, {a});
    EXPECT_EQ(count("SELECT count(*) FROM track WHERE artist_sort_name = 'Existing, Very';"), 3);

    // Clearing the artist points the tracks to the artist with the empty name, whose copy reads as NULL.
    common = edit({a, b});
    // A removal over the shared artist moves both tracks to the artist with the empty name.
    common.metadata->setValue(std::nullopt, KMRAudioMetadataKeyArtist);
    save(common, {a, b});
    EXPECT_EQ(count("SELECT count(*) FROM track JOIN artist ON artist_id = artist.id WHERE name = '' AND "
                    "artist_name IS NULL;"),
              2);
}

// The sort key of a renamed artist, album artist, album, composer or genre comes from the edit alone: the
// editor does not touch the sort key when only the name changes, and the old row's sort name is not the
// new one's.
TEST_F(SaveMetadataTest, RenamedRowsDoNotInheritTheOldSortName) {
    const std::int64_t a =
        addTrack({.url = "file:///a.flac", .artist = "Old", .albumTitle = "Album", .composer = "C", .genre = "G"});
    const std::int64_t b =
        addTrack({.url = "file:///b.flac", .artist = "Old", .albumTitle = "Album", .composer = "C", .genre = "G"});
    run("UPDATE artist SET sort_name = 'Old, The' WHERE name = 'Old';");
    run("UPDATE album SET sort_title = 'Album, The';");
    run("UPDATE composer SET sort_name = 'C, The';");
    run("UPDATE genre SET sort_name = 'G, The';");

    LXCollection::CommonMetadata common = edit({a, b});
    // The edit reads the old sort name, and the name changes while this key stays unedited.
    ASSERT_EQ(common.metadata->value<std::string>(KMRAudioMetadataKeyArtistSortOrder), "Old, The");
    common.metadata->setValue(std::string("New"), KMRAudioMetadataKeyArtist);
    common.metadata->setValue(std::string("Renamed"), KMRAudioMetadataKeyAlbumTitle);
    common.metadata->setValue(std::string("D"), KMRAudioMetadataKeyComposer);
    common.metadata->setValue(std::string("H"), KMRAudioMetadataKeyGenre);
    save(common, {a, b});

    // The new row gets no sort name, since the edit named none.
    EXPECT_EQ(count("SELECT count(*) FROM artist WHERE name = 'New' AND sort_name IS NULL;"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM album WHERE title = 'Renamed' AND sort_title IS NULL;"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM composer WHERE name = 'D' AND sort_name IS NULL;"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM genre WHERE name = 'H' AND sort_name IS NULL;"), 1);
    // The sort copies on both tracks follow the new rows and are NULL.
    EXPECT_EQ(count("SELECT count(*) FROM track WHERE artist_sort_name IS NULL AND album_sort_title IS NULL AND "
                    "composer_sort_name IS NULL AND genre_sort_name IS NULL;"),
              2);

    // A sort name given with the name goes with it; a removed one gives none.
    const std::int64_t c = addTrack({.url = "file:///c.flac", .artist = "Old"});
    common = edit({c});
    common.metadata->setValue(std::string("Newer"), KMRAudioMetadataKeyArtist);
    common.metadata->setValue(std::string("Newer, The"), KMRAudioMetadataKeyArtistSortOrder);
    common.metadata->setValue(std::string("Album Artist"), KMRAudioMetadataKeyAlbumArtist);
    // The album artist is set while its sort key is removed in the same edit.
    common.metadata->setValue(std::nullopt, KMRAudioMetadataKeyAlbumArtistSortOrder);
    save(common, {c});
    EXPECT_EQ(trackText("artist_sort_name", c), "Newer, The");
    EXPECT_EQ(trackText("album_artist_name", c), "Album Artist");
    EXPECT_EQ(trackText("album_artist_sort_name", c), std::nullopt);
}

// Each track keeps to its own apparent album artist: one album per artist, named as the importer names it.
TEST_F(SaveMetadataTest, RetitlingTracksOfDifferentAlbumArtistsGivesOneAlbumPerArtist) {
    const std::int64_t a = addTrack({.url = "file:///a.flac", .artist = "A", .albumTitle = "One"});
    const std::int64_t b =
        addTrack({.url = "file:///b.flac", .artist = "B", .albumTitle = "Two", .albumArtist = "Band"});
    // c has the empty artist, so its album has no album artist.
    const std::int64_t c = addTrack({.url = "file:///c.flac", .artist = "", .albumTitle = "Three"});
    const std::int64_t d = addTrack({.url = "file:///d.flac", .artist = "A", .albumTitle = "Kept"});

    LXCollection::CommonMetadata common = edit({a, b, c});
    // The tracks have different album artists, so the title change below must split by artist.
    ASSERT_EQ(common.metadata->value(KMRAudioMetadataKeyAlbumArtist), LXMetadataValue(LXMetadataMultipleValues()));
    ASSERT_EQ(common.metadata->value(KMRAudioMetadataKeyArtist), LXMetadataValue(LXMetadataMultipleValues()));
    common.metadata->setValue(std::string("Together"), KMRAudioMetadataKeyAlbumTitle);
    common.metadata->setValue(std::string("Together, Sort"), KMRAudioMetadataKeyAlbumTitleSortOrder);
    save(common, {a, b, c});

    // Three albums titled Together, one per apparent album artist with the empty one first, each
    // holding exactly its own track and the new sort title.
    EXPECT_EQ(texts("SELECT ifnull(album.artist_name, '<none>') || '/' || album.title || '/' || album.sort_title || "
                    "'/' || (SELECT group_concat(track.id) FROM track WHERE album_id = album.id) FROM album WHERE "
                    "title = 'Together' ORDER BY album.artist_name NULLS FIRST;"),
              (std::vector<std::string>{"<none>/Together/Together, Sort/" + std::to_string(c),
                                        "A/Together/Together, Sort/" + std::to_string(a),
                                        "Band/Together/Together, Sort/" + std::to_string(b)}));
    // No Together album may have an artist other than the apparent album artist of its tracks.
    EXPECT_EQ(count("SELECT count(*) FROM album WHERE title = 'Together' AND artist_id NOT IN (SELECT "
                    "apparent_album_artist_id FROM track WHERE album_id = album.id);"),
              0);
    // d was not in the edit and keeps its album.
    EXPECT_EQ(trackText("album_title", d), "Kept");
    // The emptied albums went with their last tracks.
    EXPECT_EQ(count("SELECT count(*) FROM album WHERE title IN ('One', 'Two', 'Three');"), 0);
}

TEST_F(SaveMetadataTest, AddedImagesAreStoredOnceAndRemovedOnesUnlinked) {
    const std::int64_t a = addTrack({.url = "file:///a.flac"});
    const std::int64_t b = addTrack({.url = "file:///b.flac"});
    const foundation::Data existingData = pngImage(4, 4, 0xff0000);
    // existing has no link yet; adding its bytes again must reuse this row.
    const std::int64_t existing = addImage(existingData, {});
    // old is linked to both tracks and is removed by the edit below.
    const std::int64_t old = addImage(pngImage(2, 2, 0x00ff00), {a, b});
    const foundation::Data added = pngImage(300, 150, 0x0000ff);

    LXCollection::CommonMetadata common = edit({a, b});
    const auto newImage = [](const foundation::Data &data) {
        return LXImage(0, foundation::UUID(), 0, data, foundation::Data());
    };
    // The same bytes added twice must give one image row, linked once per track.
    common.artwork->setValue(newImage(added), -1);
    common.artwork->setValue(newImage(added), -2);
    common.artwork->setValue(newImage(existingData), -3);
    const foundation::Data notAnImage = foundation::Data::fromString("not an image");
    // Bytes that do not decode as an image.
    common.artwork->setValue(newImage(notAnImage), -4);
    // The marker is not an image, so it is logged and skipped.
    common.artwork->setValue(LXMetadataMultipleValues(), -5);
    common.artwork->setValue(std::nullopt, old);
    oslog::CaptureSink sink;
    save(common, {a, b});

    EXPECT_TRUE(sink.contains(oslog::Level::error, "Missing LXImage for added artwork"));
    // existing, added and notAnImage remain; old had no other link.
    EXPECT_EQ(count("SELECT count(*) FROM image;"), 3) << "the unlinked image went with its last link";
    // Data of which no thumbnail can be made is stored and linked all the same, with the empty thumbnail.
    EXPECT_EQ(count("SELECT count(*) FROM artwork JOIN image ON image.id = image_id WHERE hash = " +
                    std::to_string(static_cast<std::int64_t>(xxHash64(notAnImage, 0))) +
                    " AND data = CAST('not an image' AS BLOB) AND length(thumbnail_data) = 0;"),
              2);
    // The reused row is linked to a and b once each.
    EXPECT_EQ(count("SELECT count(*) FROM artwork WHERE image_id = " + std::to_string(existing) + ";"), 2);
    const std::optional<std::int64_t> stored = column<std::int64_t>(
        "SELECT id FROM image WHERE hash = " + std::to_string(static_cast<std::int64_t>(xxHash64(added, 0))) + ";");
    ASSERT_TRUE(stored);
    EXPECT_EQ(count("SELECT count(*) FROM artwork WHERE image_id = " + std::to_string(*stored) + ";"), 2);
    const std::optional<foundation::Data> thumbnail =
        column<foundation::Data>("SELECT thumbnail_data FROM image WHERE id = " + std::to_string(*stored) + ";");
    ASSERT_TRUE(thumbnail);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(thumbnail->bytes(), static_cast<int>(thumbnail->size()), "PNG"));
    // The 300 by 150 image gives a 200 by 100 thumbnail, keeping its 2:1 shape.
    EXPECT_EQ(decoded.size(), QSize(200, 100));
}

TEST_F(SaveMetadataTest, AFailingStepUndoesTheWholeSave) {
    const std::int64_t a = addTrack({.url = "file:///a.flac", .title = "A", .artist = "Artist"});
    // The stop time of 10 is set so that the start time of 10 below makes the save fail.
    run("UPDATE track SET playback_stop_time = 10;");
    LXCollection::CommonMetadata common = edit({a});
    common.metadata->setValue(std::string("Changed"), KMRAudioMetadataKeyTitle);
    common.metadata->setValue(std::string("Someone"), KMRAudioMetadataKeyArtist);
    common.metadata->setValue(std::string("Album"), KMRAudioMetadataKeyAlbumTitle);
    common.artwork->setValue(LXImage(0, foundation::UUID(), 0, pngImage(2, 2, 0), foundation::Data()), -1);
    common.metadata->setValue(10.0f, LXMetadataKeyPlaybackStartTime);
    // The start time equal to the stop time must throw SQLiteError, and the title, artist, album
    // and image changes must all be undone with it.
    EXPECT_THROW(save(common, {a}), vantordb::SQLiteError);

    EXPECT_EQ(trackText("title", a), "A");
    EXPECT_EQ(trackText("artist_name", a), "Artist");
    // The new artist row must be rolled back too, not just the track's link to it.
    EXPECT_EQ(count("SELECT count(*) FROM artist WHERE name = 'Someone';"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM image;"), 0);
}

// Saving goes through the collection's transaction; a failed one is reported once and writes no file.
TEST_F(SaveMetadataTest, ASaveThatFailsIsLoggedAndHandedToTheHandlerOnce) {
    const std::int64_t a = addTrack({.url = "file:///a.flac", .title = "A"});
    run("UPDATE track SET playback_stop_time = 10;");
    LXCollection::CommonMetadata common = edit({a});
    // A start time of 20, after the stop time of 10, makes the save fail.
    common.metadata->setValue(20.0f, LXMetadataKeyPlaybackStartTime);

    oslog::CaptureSink sink;
    std::mutex mutex;
    std::vector<std::exception_ptr> errors;
    // The group lets the test wait for the asynchronous save and its handler.
    const auto group = dispatch::DispatchGroup::create();
    collection->saveMetadataChanges(
        common.metadata, common.artwork, std::to_string(a),
        [&](std::exception_ptr error) {
            // The handler may run on another thread, so the vector is guarded by the mutex.
            std::lock_guard guard(mutex);
            errors.push_back(error);
        },
        group);
    group->wait();
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error updating collection with metadata changes: "));
    EXPECT_TRUE(sink.contains(oslog::Level::error, "Error performing asynchronous transaction: "));
    // The failed transaction never gets as far as loading track urls, so no file is written.
    EXPECT_FALSE(sink.contains(oslog::Level::error, "Error loading track urls"));
    std::lock_guard guard(mutex);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(errors.front()), vantordb::SQLiteError);
    // The start time was rolled back and is still NULL.
    EXPECT_EQ(column_<double>("playback_start_time", a), std::nullopt);
}

TEST_F(SaveMetadataTest, OnlyPlainKeysMakeThePlainUpdate) {
    const std::int64_t a = addTrack({.url = "file:///a.flac", .artist = "A"});
    LXCollection::CommonMetadata common = edit({a});
    common.metadata->setValue(std::string("B"), KMRAudioMetadataKeyArtist);
    // Lyrics is changed together with the name key.
    common.metadata->setValue(std::string("Fine"), KMRAudioMetadataKeyLyrics);
    std::vector<std::string> statements;
    collection->performSynchronousTransaction([&](vantordb::Database &db) {
        // The trace lives only inside the transaction and is removed before db is released.
        StatementTrace trace(db);
        LXCollection::applyMetadataChangesInSavepoint(db, *common.metadata, *common.artwork, std::to_string(a));
        // Copied out before the trace is destroyed at the end of the lambda.
        statements = trace.statements;
        return vantordb::Database::TransactionCompletion::commit;
    });
    EXPECT_EQ(trackText("artist_name", a), "B");
    for (const std::string &statement : statements) {
        // Since sqlite3_sql leaves placeholders unexpanded, an update of the plain columns would
        // show its ' = :' assignments, and none may appear for this edit.
        EXPECT_EQ(statement.find(" = :"), std::string::npos) << statement;
    }
}
