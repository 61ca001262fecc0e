/*
 * Checks the ID3v1 mapping in both directions, and how tags read one after another into one model
 * merge: each read sets only the keys its tag holds a value for.
 */
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"

#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"
#include "tests/engine/files/TagFixtures.h"

#include <gtest/gtest.h>

namespace {

class GenericTagTests : public tag_fixtures::TagMappingTest {};

} // namespace

TEST_F(GenericTagTests, ReadsOnlyTheFieldsThatHoldSomething) {
    TagLib::ID3v1::Tag tag;
    tag.setYear(1999);
    KMRAudioMetadata metadata;
    // Only the year holds something, so this read sets the release date alone. An empty title or a
    // zero track sets no key.
    addMetadataFromTagLibID3v1Tag(metadata, &tag);
    const auto dictionary = metadata.dictionaryRepresentation();
    EXPECT_EQ(dictionary.size(), 2u); // "Date" and "Attached Pictures"
    EXPECT_EQ(metadata.releaseDate(), "1999");
    EXPECT_EQ(metadata.trackNumber(), std::nullopt);

    tag.setTitle("Title");
    tag.setTrack(4);
    addMetadataFromTagLibID3v1Tag(metadata, &tag);
    EXPECT_EQ(metadata.title(), "Title");
    EXPECT_EQ(metadata.trackNumber(), 4);
}

// An MP3 reads its APE tag, then its ID3v1 tag: an untitled ID3v1 tag does not hide the APE title,
// and a titled one wins.
TEST_F(GenericTagTests, ALaterTagWinsOnlyWhereItHoldsAValue) {
    TagLib::APE::Tag ape;
    ape.addValue("TITLE", "A");
    ape.addValue("ARTIST", "Artist A");
    TagLib::ID3v1::Tag id3v1;
    id3v1.setArtist("Artist B");
    KMRAudioMetadata metadata;
    addMetadataFromTagLibAPETag(metadata, &ape);
    addMetadataFromTagLibID3v1Tag(metadata, &id3v1);
    EXPECT_EQ(metadata.title(), "A");
    EXPECT_EQ(metadata.artist(), "Artist B");
}

TEST_F(GenericTagTests, WritesTheYearTrackAndTextsOfTheModel) {
    struct Case {
        std::optional<std::string> date;
        unsigned int year;
    };
    // Only a date that starts with a year writes it: "2004-05-03" gives 2004. A text, a negative
    // number or no date gives 0.
    for (const Case &c : {Case{"2004-05-03", 2004}, Case{"May 2004", 0}, Case{std::nullopt, 0}, Case{"-5", 0}}) {
        TagLib::ID3v1::Tag tag;
        tag.setTitle("Old");
        tag.setYear(1999);
        KMRAudioMetadata metadata;
        metadata.setReleaseDate(c.date);
        metadata.setTrackNumber(5);
        metadata.setTrackTotal(12);
        metadata.setArtist("Ärtist");
        kmr::setID3v1TagFromMetadata(&metadata, &tag);
        EXPECT_EQ(tag.year(), c.year) << c.date.value_or("(none)");
        // The model has no title, so "Old" is cleared to an empty text.
        EXPECT_EQ(tag.title(), "");
        EXPECT_EQ(tag.track(), 5u);
        // to8Bit(true) gives UTF-8, so the umlaut must come back as written.
        EXPECT_EQ(tag.artist().to8Bit(true), "Ärtist");
    }
}
