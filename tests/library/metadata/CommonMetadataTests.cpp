/*
 * Tests how LXCollection::commonMetadata reads a selection of tracks into two records: tag values
 * keyed by metadata key, and artwork keyed by image row id. The selection is either a comma list
 * of ids or a SELECT of ids. Each test builds rows through the MetadataTest helpers (addTrack,
 * run, addImage), reads the selection back and compares the records' initial values. The tests
 * expect a key to hold a value where every track agrees, the multiple-values marker where they
 * differ, and no entry where every track lacks one. An image must be linked to every named track
 * to appear, and bad SQL in the selection must surface as an SQLiteError.
 */
#include "tests/library/metadata/MetadataFixture.h"

#include "library/LXTagColumns.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

using vantordb::DatabaseValue;

namespace {

using CommonMetadataTest = MetadataTest;

// The value commonMetadata is expected to put under a key whose tracks disagree; the tests compare
// entries against it with EXPECT_EQ.
const LXMetadataValue multiple = LXMetadataMultipleValues();

} // namespace

// With a single track, every column that holds a value is expected to appear in its column's type:
// text as std::string, counts as int64, the compilation flag as bool, and gains and playback times
// as float.
TEST_F(CommonMetadataTest, OneTrackGivesEachColumnThatHasAValueUnderItsKeyAndType) {
    const std::int64_t track = addTrack({.url = "file:///a.flac",
                                         .title = "Song",
                                         .artist = "Artist",
                                         .albumTitle = "Album",
                                         .albumArtist = "Album Artist",
                                         .composer = "Composer",
                                         .genre = "Genre"});
    // The sort name is set on the artist row rather than on the track, yet it must still come back
    // under ArtistSortOrder.
    run("UPDATE artist SET sort_name = 'Sort Artist' WHERE name = 'Artist';");
    // ?1 binds this track's id, so only it changes; the reals stored here, such as -6.47, are
    // expected back as the floats -6.47f and so on.
    run("UPDATE track SET sort_title = 'Sort Song', track_number = 3, disc_total = 2, release_date = '2001', "
        "part_of_compilation = 1, rating = 80, replay_gain_track_gain = -6.47, replay_gain_track_peak = 0.98765, "
        "playback_start_time = 1.5, playback_stop_time = 60.25 WHERE id = ?1;",
        {DatabaseValue(track)});

    // A single id as text is a valid selection.
    const LXCollection::CommonMetadata common = commonMetadata(std::to_string(track));
    // The map must match exactly, so any column not set above must have no entry at all.
    const LXTagMetadata::Values expected = {
        {KMRAudioMetadataKeyTitle, std::string("Song")},
        {KMRAudioMetadataKeyTitleSortOrder, std::string("Sort Song")},
        {KMRAudioMetadataKeyTrackNumber, std::int64_t{3}},
        {KMRAudioMetadataKeyDiscTotal, std::int64_t{2}},
        {KMRAudioMetadataKeyReleaseDate, std::string("2001")},
        {KMRAudioMetadataKeyCompilation, true},
        {KMRAudioMetadataKeyRating, std::int64_t{80}},
        {KMRAudioMetadataKeyReplayGainTrackGain, -6.47f},
        {KMRAudioMetadataKeyReplayGainTrackPeak, 0.98765f},
        {LXMetadataKeyPlaybackStartTime, 1.5f},
        {LXMetadataKeyPlaybackStopTime, 60.25f},
        {KMRAudioMetadataKeyArtist, std::string("Artist")},
        {KMRAudioMetadataKeyArtistSortOrder, std::string("Sort Artist")},
        {KMRAudioMetadataKeyAlbumArtist, std::string("Album Artist")},
        {KMRAudioMetadataKeyAlbumTitle, std::string("Album")},
        {KMRAudioMetadataKeyComposer, std::string("Composer")},
        {KMRAudioMetadataKeyGenre, std::string("Genre")},
    };
    EXPECT_EQ(common.metadata->initialValues(), expected);
    // A freshly read record has no pending changes.
    EXPECT_TRUE(common.metadata->changes().empty());
    // No image is linked to the track, so the artwork record is empty.
    EXPECT_TRUE(common.artwork->initialValues().empty());
}

TEST_F(CommonMetadataTest, TracksThatDifferGiveTheMarkerAndSharedValuesStay) {
    // The second artist has the empty name, whose copy in the track row is NULL.
    const std::int64_t a = addTrack({.url = "file:///a.flac", .title = "Song", .artist = "Artist", .genre = "Rock"});
    // b and c share the empty artist name with each other but not with a.
    const std::int64_t b = addTrack({.url = "file:///b.flac", .artist = "", .genre = "Rock"});
    const std::int64_t c = addTrack({.url = "file:///c.flac", .artist = "", .genre = "Rock"});
    // disc_number = id gives each track its own number, so that key must differ, while disc_total
    // and the album gain are equal on every track and must be shared.
    run("UPDATE track SET disc_number = id, disc_total = 2, replay_gain_album_gain = -3.25;");

    // Id 999 names no track and is ignored, so only a and b are compared.
    const LXCollection::CommonMetadata first = commonMetadata(decimalList({a, b}) + ",999");
    const LXTagMetadata::Values &ab = first.metadata->initialValues();
    // a has the title Song while b has none: a value against a missing one also gives the marker.
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyTitle), multiple);
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyArtist), multiple);
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyDiscNumber), multiple);
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyDiscTotal), LXMetadataValue(std::int64_t{2}));
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyReplayGainAlbumGain), LXMetadataValue(-3.25f));
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyGenre), LXMetadataValue(std::string("Rock")));
    // No track has a composer, so the key is absent rather than set to the marker.
    EXPECT_FALSE(ab.contains(KMRAudioMetadataKeyComposer));
    EXPECT_FALSE(ab.contains(KMRAudioMetadataKeyGenreSortOrder));

    // Tracks of the artist with the empty name read no artist at all.
    const LXCollection::CommonMetadata second =
        commonMetadata("SELECT id FROM track WHERE id IN (" + decimalList({b, c}) + ")");
    const LXTagMetadata::Values &bc = second.metadata->initialValues();
    EXPECT_FALSE(bc.contains(KMRAudioMetadataKeyArtist));
    // Neither b nor c has a title, so that key is absent too.
    EXPECT_FALSE(bc.contains(KMRAudioMetadataKeyTitle));
}

TEST_F(CommonMetadataTest, OnlyImagesOfEveryTrackAreShared) {
    const std::int64_t a = addTrack({.url = "file:///a.flac"});
    const std::int64_t b = addTrack({.url = "file:///b.flac"});
    const foundation::Data cover = foundation::Data::fromString("cover");
    // The cover is linked to both tracks; the back image, added next, only to a.
    const std::int64_t shared = addImage(cover, {a, b});
    addImage(foundation::Data::fromString("back"), {a});

    const LXCollection::CommonMetadata common = commonMetadata(decimalList({a, b}));
    // Only the cover is linked to every named track, so the record holds one entry, keyed by the
    // image row id.
    ASSERT_EQ(common.artwork->initialValues().size(), 1u);
    const LXImage &image = std::get<LXImage>(common.artwork->initialValues().at(shared));
    EXPECT_EQ(image.rowid, shared);
    EXPECT_EQ(image.imageData, cover);
    // addImage stored the hash as xxHash64 of the data with seed 0, and it must come back
    // unchanged.
    EXPECT_EQ(image.hash, xxHash64(cover, 0));
    // Read alone, a shares both of its images.
    EXPECT_EQ(commonMetadata(std::to_string(a)).artwork->initialValues().size(), 2u);
}

TEST_F(CommonMetadataTest, NoTrackGivesTwoEmptyRecordsAndBadSQLThrows) {
    addImage(foundation::Data::fromString("cover"), {addTrack({.url = "file:///a.flac", .title = "Song"})});
    // Both a missing id and a SELECT that yields no rows name no track, and each must give two
    // empty records.
    for (const std::string &none : {std::string("999"), std::string("SELECT id FROM track WHERE 0")}) {
        const LXCollection::CommonMetadata common = commonMetadata(none);
        EXPECT_TRUE(common.metadata->initialValues().empty());
        EXPECT_TRUE(common.artwork->initialValues().empty());
    }
    // A SELECT naming a column that track lacks must throw SQLiteError rather than give empty
    // records.
    EXPECT_THROW(commonMetadata("SELECT nothing FROM track"), vantordb::SQLiteError);
}

// For every read column, the same value on every track is shared under its key and type; two values, a value
// and a missing one, or values that differ only in case give the marker; a column missing on every track has
// no entry. Ids without a track and ids named twice change nothing.
TEST_F(CommonMetadataTest, EveryKeyIsSharedOnlyWhenEveryTrackHoldsTheSameValue) {
    // first is the value given to a and b, other differs from it (for strings only in case), and
    // expected is what commonMetadata must report for first.
    struct Values {
        DatabaseValue first;
        DatabaseValue other;
        LXMetadataValue expected;
    };
    // Picks the case values for a column's type, so one loop covers every column in LXTagColumns.
    const auto values = [](LXTagColumnType type) -> Values {
        switch (type) {
        case LXTagColumnType::string:
            return {DatabaseValue(std::string("Name")), DatabaseValue(std::string("name")), std::string("Name")};
        case LXTagColumnType::integer:
            return {DatabaseValue(std::int64_t{7}), DatabaseValue(std::int64_t{8}), std::int64_t{7}};
        // Boolean columns are stored as the integers 1 and 0, and 1 must read back as true.
        case LXTagColumnType::boolean: return {DatabaseValue(std::int64_t{1}), DatabaseValue(std::int64_t{0}), true};
        case LXTagColumnType::real: return {DatabaseValue(1.5), DatabaseValue(2.25), 1.5f};
        }
        // Reached only for a type value outside the enumerators, since every case returns.
        throw std::logic_error("no such type");
    };
    // Each column gets five fresh tracks, so one column's values never affect another's check.
    for (const LXTagColumn &column : LXTagColumns) {
        SCOPED_TRACE(column.column);
        // Gives each iteration's tracks their own urls.
        const std::string prefix = std::string("file:///") + column.column + "/";
        const std::int64_t a = addTrack({.url = prefix + "a.flac"});
        const std::int64_t b = addTrack({.url = prefix + "b.flac"});
        const std::int64_t other = addTrack({.url = prefix + "other.flac"});
        const std::int64_t none = addTrack({.url = prefix + "none.flac"});
        const std::int64_t alsoNone = addTrack({.url = prefix + "also-none.flac"});
        const Values cases = values(column.type);
        // ?1 takes the case value and ?2 the track id.
        const std::string set = std::string("UPDATE track SET ") + column.column + " = ?1 WHERE id = ?2;";
        // Clears the column on all five tracks, so only the values set below are present.
        run(std::string("UPDATE track SET ") + column.column + " = NULL WHERE id IN (" +
            decimalList({a, b, other, none, alsoNone}) + ");");
        for (const std::int64_t track : {a, b}) {
            run(set, {cases.first, DatabaseValue(track)});
        }
        run(set, {cases.other, DatabaseValue(other)});

        // Gives nullopt when the key is absent, so absence and the marker can be told apart.
        const auto read = [&](const std::string &trackIDs) -> std::optional<LXMetadataValue> {
            const LXTagMetadata::Values tags = commonMetadata(trackIDs).metadata->initialValues();
            const auto found = tags.find(column.key);
            return found != tags.end() ? std::optional<LXMetadataValue>(found->second) : std::nullopt;
        };
        EXPECT_EQ(read(decimalList({a, b})), cases.expected);
        // A duplicate id and an id with no track must not change the result.
        EXPECT_EQ(read(decimalList({a, b, a, 999})), cases.expected);
        EXPECT_EQ(read(std::to_string(a)), cases.expected);
        // other holds a value that differs from first, for strings only in case, which must give
        // the marker.
        EXPECT_EQ(read(decimalList({a, b, other})), multiple);
        // Order does not matter: a value then NULL, or NULL then a value, both give the marker.
        EXPECT_EQ(read(decimalList({a, none})), multiple);
        EXPECT_EQ(read(decimalList({none, a})), multiple);
        // Two NULLs give no entry, not the marker.
        EXPECT_EQ(read(decimalList({none, alsoNone})), std::nullopt);
        EXPECT_EQ(read(decimalList({none, 999})), std::nullopt);
        // A SELECT of the ids, in any order, must act like the comma list.
        EXPECT_EQ(read("SELECT id FROM track WHERE id IN (" + decimalList({b, a}) + ")"), cases.expected);
        EXPECT_EQ(read("SELECT id FROM track WHERE id IN (" + decimalList({b, none}) + ")"), multiple);
    }
}

// An image is shared when linked to every named track that exists, whichever way the tracks are named; one
// linked to some of them, or to other tracks only, is not.
TEST_F(CommonMetadataTest, ImagesAreSharedOnlyWhenLinkedToEveryNamedTrack) {
    const std::int64_t a = addTrack({.url = "file:///a.flac"});
    const std::int64_t b = addTrack({.url = "file:///b.flac"});
    const std::int64_t c = addTrack({.url = "file:///c.flac"});
    // bare has no image at all.
    const std::int64_t bare = addTrack({.url = "file:///bare.flac"});
    const std::int64_t everywhere = addImage(foundation::Data::fromString("everywhere"), {a, b, c});
    const std::int64_t ab = addImage(foundation::Data::fromString("a and b"), {a, b});
    // elsewhere is linked only to c, so it is shared only when c is named alone.
    const std::int64_t elsewhere = addImage(foundation::Data::fromString("elsewhere"), {c});

    struct Case {
        std::string trackIDs;
        std::set<std::int64_t> shared;
    };
    // Each case pairs a selection with the image row ids expected to be shared.
    const std::vector<Case> cases = {
        {decimalList({a, b, c}), {everywhere}},
        {decimalList({a, b}), {everywhere, ab}},
        {decimalList({a, b, b, 999}), {everywhere, ab}},
        {"SELECT id FROM track WHERE id IN (" + decimalList({a, b}) + ")", {everywhere, ab}},
        {decimalList({c}), {everywhere, elsewhere}},
        {decimalList({a, bare}), {}},
        {decimalList({bare}), {}},
        {"999", {}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.trackIDs);
        const LXCollection::CommonMetadata common = commonMetadata(testCase.trackIDs);
        std::set<std::int64_t> shared;
        // Keys of the artwork record are image row ids, and each value must be an LXImage carrying
        // the same rowid.
        for (const auto &[rowid, value] : common.artwork->initialValues()) {
            shared.insert(rowid);
            const LXImage &image = std::get<LXImage>(value);
            EXPECT_EQ(image.rowid, rowid);
            // The loaded bytes must equal the data stored in the image row.
            EXPECT_EQ(image.imageData,
                      *column<foundation::Data>("SELECT data FROM image WHERE id = " + std::to_string(rowid) + ";"));
            // addImage gives every image this thumbnail.
            EXPECT_EQ(image.thumbnailData, foundation::Data::fromString("thumb"));
        }
        EXPECT_EQ(shared, testCase.shared);
    }
}

// Thousands of tracks read as a few: one differing value or one missing link among them is found.
TEST_F(CommonMetadataTest, ALargeSelectionSharesWhatEveryOneOfItsTracksHolds) {
    constexpr int kTracks = 5'000;
    const std::int64_t first = addTrack({.url = "file:///large/0.flac", .title = "Same", .genre = "Genre"});
    // Copies the first track kTracks - 1 times through generate_series, keeping its title, genre
    // and row links, so with the first there are kTracks tracks that differ only in url.
    run("INSERT INTO track (url, title, genre_name, rating, artist_id, album_id, album_artist_id, composer_id, "
        "genre_id) SELECT 'file:///large/' || value || '.flac', title, genre_name, 40, artist_id, album_id, "
        "album_artist_id, composer_id, genre_id FROM track, generate_series(1, ?1) WHERE id = ?2;",
        {DatabaseValue(std::int64_t{kTracks - 1}), DatabaseValue(first)});
    // The first track gets rating 40, like its copies.
    run("UPDATE track SET rating = 40 WHERE id = ?1;", {DatabaseValue(first)});
    // Ids in insertion order, so tracks.back() is the last copy and tracks[kTracks / 2] (index
    // 2500) a middle one.
    const std::vector<std::int64_t> tracks = sync([&](vantordb::Database &db) {
        return db.prepare("SELECT id FROM track WHERE url LIKE 'file:///large/%' ORDER BY id;")
            ->column<std::int64_t>(0);
    });
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(kTracks));
    // Both images start unlinked; the bulk inserts below link them.
    const std::int64_t everywhere = addImage(foundation::Data::fromString("everywhere"), {});
    const std::int64_t allButTheLast = addImage(foundation::Data::fromString("all but the last"), {});
    run("INSERT INTO artwork (image_id, track_id) SELECT ?1, id FROM track WHERE url LIKE 'file:///large/%';",
        {DatabaseValue(everywhere)});
    // allButTheLast is linked to every large track except tracks.back().
    run("INSERT INTO artwork (image_id, track_id) SELECT ?1, id FROM track WHERE url LIKE 'file:///large/%' AND id "
        "<> ?2;",
        {DatabaseValue(allButTheLast), DatabaseValue(tracks.back())});
    // One middle track gets rating 41, so the rating must differ across the selection.
    run("UPDATE track SET rating = 41 WHERE id = ?1;", {DatabaseValue(tracks[kTracks / 2])});

    // All 5,000 ids go in as one comma list.
    const LXCollection::CommonMetadata common = commonMetadata(decimalList(tracks));
    const LXTagMetadata::Values &tags = common.metadata->initialValues();
    EXPECT_EQ(tags.at(KMRAudioMetadataKeyTitle), LXMetadataValue(std::string("Same")));
    EXPECT_EQ(tags.at(KMRAudioMetadataKeyGenre), LXMetadataValue(std::string("Genre")));
    EXPECT_EQ(tags.at(KMRAudioMetadataKeyRating), multiple);
    // No track has a composer, so the key has no entry.
    EXPECT_FALSE(tags.contains(KMRAudioMetadataKeyComposer));
    ASSERT_EQ(common.artwork->initialValues().size(), 1u);
    EXPECT_TRUE(common.artwork->initialValues().contains(everywhere));

    // Without the track that lacks the link and the one of the other rating, both are shared.
    std::vector<std::int64_t> fewer(tracks.begin(), tracks.end() - 1);
    // The last element was dropped when fewer was built, so index 2500 still holds tracks[2500],
    // the track with rating 41.
    fewer.erase(fewer.begin() + kTracks / 2);
    const LXCollection::CommonMetadata without = commonMetadata(decimalList(fewer));
    EXPECT_EQ(without.metadata->initialValues().at(KMRAudioMetadataKeyRating), LXMetadataValue(std::int64_t{40}));
    // Now both images are linked to every remaining track.
    EXPECT_EQ(without.artwork->initialValues().size(), 2u);
}
