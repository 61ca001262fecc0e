/*
 * Unit tests of the value and edit records from LXMetadata, with no database. LXMetadataValue
 * equality and hashing are checked across types and markers. LXTagMetadata and LXArtworkMetadata
 * are built from initial values, edited with setValue, and inspected through value, changes and
 * initialValues. The tests pin down what counts as an edit: a change equal to the initial value
 * disappears, and a removal is recorded only over something present. apparentAlbumArtist must
 * follow the current values, edits included.
 */
#include "library/LXMetadata.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

namespace {

// Short aliases for the keys used below.
const KMRAudioMetadataKey title = KMRAudioMetadataKeyTitle;
const KMRAudioMetadataKey artist = KMRAudioMetadataKeyArtist;
const KMRAudioMetadataKey genre = KMRAudioMetadataKeyGenre;

// An LXImage of the given row and bytes, with an empty thumbnail.
LXImage image(std::int64_t rowid, const char *bytes) {
    return LXImage(rowid, foundation::UUID(), 0, foundation::Data::fromString(bytes), foundation::Data());
}

} // namespace

TEST(MetadataTest, ValuesAreEqualOnlyWithinOneTypeAndMarkersOnlyToThemselves) {
    EXPECT_EQ(LXMetadataValue(LXMetadataNilValue()), LXMetadataValue(LXMetadataNilValue()));
    EXPECT_NE(LXMetadataValue(LXMetadataNilValue()), LXMetadataValue(LXMetadataMultipleValues()));
    // No conversion across types: 1, true, 1.0f and "1" are all distinct values.
    EXPECT_NE(LXMetadataValue(std::int64_t{1}), LXMetadataValue(true));
    EXPECT_NE(LXMetadataValue(std::int64_t{1}), LXMetadataValue(1.0f));
    EXPECT_NE(LXMetadataValue(std::string("1")), LXMetadataValue(std::int64_t{1}));
    // Images are one value per row, whatever their loaded contents.
    EXPECT_EQ(LXMetadataValue(image(3, "a")), LXMetadataValue(image(3, "b")));
    EXPECT_NE(LXMetadataValue(image(3, "a")), LXMetadataValue(image(4, "a")));

    // The two nils collapse, and so do the two images of row 3, leaving nil, multiple, "x" and one
    // image: four.
    const std::unordered_set<LXMetadataValue> set = {
        LXMetadataNilValue(), LXMetadataNilValue(), LXMetadataMultipleValues(),
        std::string("x"),     image(3, "a"),        image(3, "b")};
    EXPECT_EQ(set.size(), 4u);
}

TEST(MetadataTest, SettingAValueBackToItsInitialOneLeavesNothingToSave) {
    LXTagMetadata metadata({{title, std::string("Song")}, {genre, std::string("Jazz")}});
    LXArtworkMetadata artwork({{7, image(7, "png")}});

    metadata.setValue(std::string("Other"), title);
    artwork.setValue(std::nullopt, 7);
    EXPECT_EQ(metadata.value(title), LXMetadataValue(std::string("Other")));
    // In changes, a removal is stored as the nil marker.
    EXPECT_EQ(artwork.changes().at(7), LXMetadataValue(LXMetadataNilValue()));

    metadata.setValue(std::string("Song"), title);
    // A new LXImage of the same row counts as the initial one, since images compare by row, so the
    // removal is undone.
    artwork.setValue(image(7, "png"), 7);
    EXPECT_TRUE(metadata.changes().empty());
    EXPECT_TRUE(artwork.changes().empty());
    EXPECT_EQ(metadata.value(title), LXMetadataValue(std::string("Song")));
    // The initial values stay as they were through every edit.
    EXPECT_EQ(metadata.initialValues().size(), 2u);
}

TEST(MetadataTest, NothingRemovesOnlyWhatTheTracksHave) {
    LXTagMetadata metadata({{title, std::string("Song")}, {artist, LXMetadataMultipleValues()}});

    // No initial entry: nothing is recorded, and an earlier change of the key is dropped.
    metadata.setValue(std::string("Blues"), genre);
    ASSERT_TRUE(metadata.changes().contains(genre));
    metadata.setValue(std::nullopt, genre);
    EXPECT_FALSE(metadata.changes().contains(genre));
    EXPECT_EQ(metadata.value(genre), std::nullopt);

    // Over a shared value and over differing values the removal is recorded, and hides the initial value.
    metadata.setValue(std::nullopt, title);
    metadata.setValue(std::nullopt, artist);
    EXPECT_EQ(metadata.changes().at(title), LXMetadataValue(LXMetadataNilValue()));
    EXPECT_EQ(metadata.changes().at(artist), LXMetadataValue(LXMetadataNilValue()));
    EXPECT_EQ(metadata.value(title), std::nullopt);
    EXPECT_EQ(metadata.value(artist), std::nullopt);
    // Typed reads of a removed key give nullopt too.
    EXPECT_EQ(metadata.value<std::string>(title), std::nullopt);
}

TEST(MetadataTest, AnyValueOverDifferingTracksIsAChange) {
    LXTagMetadata metadata({{artist, LXMetadataMultipleValues()}});
    // Unchanged, the key reads as the marker, which no typed read takes for a value.
    EXPECT_EQ(metadata.value(artist), LXMetadataValue(LXMetadataMultipleValues()));
    EXPECT_EQ(metadata.value<std::string>(artist), std::nullopt);

    // Setting a value over the marker is a change, even though no single earlier value is known.
    metadata.setValue(std::string("One of them"), artist);
    EXPECT_EQ(metadata.changes().at(artist), LXMetadataValue(std::string("One of them")));
    EXPECT_EQ(metadata.value<std::string>(artist), "One of them");
}

TEST(MetadataTest, ApparentAlbumArtistFollowsTheEditsAndNeverFallsBackForACompilation) {
    struct Case {
        const char *name;
        LXTagMetadata::Values initial;
        // Edits applied in order through setValue; a nullopt value removes the key.
        std::vector<std::pair<KMRAudioMetadataKey, std::optional<LXMetadataValue>>> edits;
        std::optional<std::string> expected;
    };
    const std::string albumArtist = KMRAudioMetadataKeyAlbumArtist;
    const std::string compilation = KMRAudioMetadataKeyCompilation;
    // The cases pin the rules: the album artist wins, the artist is the fallback, a compilation
    // never falls back to the artist, and a marker never counts as a name.
    const Case cases[] = {
        {"album artist", {{artist, std::string("A")}, {albumArtist, std::string("B")}}, {}, "B"},
        {"artist", {{artist, std::string("A")}}, {}, "A"},
        {"nothing", {}, {}, std::nullopt},
        {"compilation without album artist", {{artist, std::string("A")}, {compilation, true}}, {}, std::nullopt},
        {"compilation with album artist", {{albumArtist, std::string("B")}, {compilation, true}}, {}, "B"},
        {"album artist removed",
         {{artist, std::string("A")}, {albumArtist, std::string("B")}},
         {{albumArtist, std::nullopt}},
         "A"},
        {"made a compilation", {{artist, std::string("A")}}, {{compilation, true}}, std::nullopt},
        {"differing album artists", {{artist, std::string("A")}, {albumArtist, LXMetadataMultipleValues()}}, {}, "A"},
        {"differing everything",
         {{artist, LXMetadataMultipleValues()}, {albumArtist, LXMetadataMultipleValues()}},
         {},
         std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LXTagMetadata metadata(testCase.initial);
        for (const auto &[key, value] : testCase.edits) {
            // Edits run in listed order, so a later edit of the same key would win.
            metadata.setValue(value, key);
        }
        EXPECT_EQ(metadata.apparentAlbumArtist(), testCase.expected);
    }
}
