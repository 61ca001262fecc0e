#include "tests/library/metadata/MetadataFixture.h"

#include <gtest/gtest.h>

using vantordb::DatabaseValue;

namespace {

using CommonMetadataTest = MetadataTest;

const LXMetadataValue multiple = LXMetadataMultipleValues();

} // namespace

TEST_F(CommonMetadataTest, OneTrackGivesEachColumnThatHasAValueUnderItsKeyAndType) {
    const std::int64_t track = addTrack({.url = "file:///a.flac",
                                         .title = "Song",
                                         .artist = "Artist",
                                         .albumTitle = "Album",
                                         .albumArtist = "Album Artist",
                                         .composer = "Composer",
                                         .genre = "Genre"});
    run("UPDATE artist SET sort_name = 'Sort Artist' WHERE name = 'Artist';");
    run("UPDATE track SET sort_title = 'Sort Song', track_number = 3, disc_total = 2, release_date = '2001', "
        "part_of_compilation = 1, rating = 80, replay_gain_track_gain = -6.47, replay_gain_track_peak = 0.98765, "
        "playback_start_time = 1.5, playback_stop_time = 60.25 WHERE id = ?1;",
        {DatabaseValue(track)});

    const LXCollection::CommonMetadata common = commonMetadata(std::to_string(track));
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
    EXPECT_TRUE(common.metadata->changes().empty());
    EXPECT_TRUE(common.artwork->initialValues().empty());
}

TEST_F(CommonMetadataTest, TracksThatDifferGiveTheMarkerAndSharedValuesStay) {
    // The second artist has the empty name, whose copy in the track row is NULL.
    const std::int64_t a = addTrack({.url = "file:///a.flac", .title = "Song", .artist = "Artist", .genre = "Rock"});
    const std::int64_t b = addTrack({.url = "file:///b.flac", .artist = "", .genre = "Rock"});
    const std::int64_t c = addTrack({.url = "file:///c.flac", .artist = "", .genre = "Rock"});
    run("UPDATE track SET disc_number = id, disc_total = 2, replay_gain_album_gain = -3.25;");

    const LXCollection::CommonMetadata first = commonMetadata(decimalList({a, b}) + ",999");
    const LXTagMetadata::Values &ab = first.metadata->initialValues();
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyTitle), multiple);
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyArtist), multiple);
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyDiscNumber), multiple);
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyDiscTotal), LXMetadataValue(std::int64_t{2}));
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyReplayGainAlbumGain), LXMetadataValue(-3.25f));
    EXPECT_EQ(ab.at(KMRAudioMetadataKeyGenre), LXMetadataValue(std::string("Rock")));
    EXPECT_FALSE(ab.contains(KMRAudioMetadataKeyComposer));
    EXPECT_FALSE(ab.contains(KMRAudioMetadataKeyGenreSortOrder));

    // Tracks of the artist with the empty name read no artist at all.
    const LXCollection::CommonMetadata second =
        commonMetadata("SELECT id FROM track WHERE id IN (" + decimalList({b, c}) + ")");
    const LXTagMetadata::Values &bc = second.metadata->initialValues();
    EXPECT_FALSE(bc.contains(KMRAudioMetadataKeyArtist));
    EXPECT_FALSE(bc.contains(KMRAudioMetadataKeyTitle));
}

TEST_F(CommonMetadataTest, OnlyImagesOfEveryTrackAreShared) {
    const std::int64_t a = addTrack({.url = "file:///a.flac"});
    const std::int64_t b = addTrack({.url = "file:///b.flac"});
    const foundation::Data cover = foundation::Data::fromString("cover");
    const std::int64_t shared = addImage(cover, {a, b});
    addImage(foundation::Data::fromString("back"), {a});

    const LXCollection::CommonMetadata common = commonMetadata(decimalList({a, b}));
    ASSERT_EQ(common.artwork->initialValues().size(), 1u);
    const LXImage &image = std::get<LXImage>(common.artwork->initialValues().at(shared));
    EXPECT_EQ(image.rowid, shared);
    EXPECT_EQ(image.imageData, cover);
    EXPECT_EQ(image.hash, xxHash64(cover, 0));
    EXPECT_EQ(commonMetadata(std::to_string(a)).artwork->initialValues().size(), 2u);
}

TEST_F(CommonMetadataTest, NoTrackGivesTwoEmptyRecordsAndBadSQLThrows) {
    addImage(foundation::Data::fromString("cover"), {addTrack({.url = "file:///a.flac", .title = "Song"})});
    for (const std::string &none : {std::string("999"), std::string("SELECT id FROM track WHERE 0")}) {
        const LXCollection::CommonMetadata common = commonMetadata(none);
        EXPECT_TRUE(common.metadata->initialValues().empty());
        EXPECT_TRUE(common.artwork->initialValues().empty());
    }
    EXPECT_THROW(commonMetadata("SELECT nothing FROM track"), vantordb::SQLiteError);
}
