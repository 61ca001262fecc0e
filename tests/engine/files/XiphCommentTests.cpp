/*
 * Checks how KMRAudioMetadata and a Vorbis comment map onto each other: which texts read as
 * numbers, booleans and decimals, how the writer formats them, which fields a write leaves alone
 * and how attached pictures become FLAC picture blocks. The fixture holds one XiphComment per
 * test. read() maps it into a fresh model, write() writes a model into it and values() lists the
 * texts of one field. Each test writes and then inspects the same comment, so every write meets
 * the fields the test added or wrote before.
 */
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"

#include "tests/engine/files/TagFixtures.h"

#include <gtest/gtest.h>

using foundation::Data;
using foundation::Dictionary;
using foundation::Value;
using tag_fixtures::Picture;
using namespace TagLib;

namespace {

class XiphCommentTests : public tag_fixtures::TagMappingTest {
protected:
    // Builds a fresh model on each call, so entries from an earlier read never carry over.
    KMRAudioMetadata read() const {
        KMRAudioMetadata metadata;
        addMetadataFromTagLibXiphComment(metadata, &comment);
        return metadata;
    }
    // With setAlbumArt false, the write leaves the comment without pictures, as the last step of
    // the picture test checks.
    void write(const KMRAudioMetadata &metadata, bool setAlbumArt = true) {
        kmr::setXiphCommentFromMetadata(&metadata, &comment, setAlbumArt);
    }
    // An absent field gives an empty list. Present values come out as UTF-8, in the comment's
    // order.
    std::vector<std::string> values(const char *name) const {
        std::vector<std::string> values;
        if (comment.contains(name)) {
            for (const String &value : comment.fieldListMap()[name])
                values.push_back(value.to8Bit(true));
        }
        return values;
    }

    Ogg::XiphComment comment;
};

} // namespace

TEST_F(XiphCommentTests, NumberBooleanAndDecimalFieldsReadByTheirRules) {
    struct Case {
        const char *field, *text, *key;
        // nullopt means the key must be absent after the read.
        std::optional<Value> value;
    };
    // The cases pin the lenient parsing. "3/12" gives both number and total, "2/x" a number
    // without a total, and "A1" and "/12" no number, while a separate TRACKTOTAL of "abc" gives 0.
    // Leading spaces and trailing units are skipped. yes, True and 01 read as true, and -0, no and
    // false as false. Field names match in any case.
    const Case cases[] = {
        {"TRACKNUMBER", "3/12", KMRAudioMetadataKeyTrackNumber, Value(3)},
        {"TRACKNUMBER", "3/12", KMRAudioMetadataKeyTrackTotal, Value(12)},
        {"TRACKNUMBER", "A1", KMRAudioMetadataKeyTrackNumber, std::nullopt},
        {"TRACKNUMBER", "/12", KMRAudioMetadataKeyTrackNumber, std::nullopt},
        {"DISCNUMBER", "2/x", KMRAudioMetadataKeyDiscNumber, Value(2)},
        {"DISCNUMBER", "2/x", KMRAudioMetadataKeyDiscTotal, std::nullopt},
        {"TRACKTOTAL", "abc", KMRAudioMetadataKeyTrackTotal, Value(0)},
        {"BPM", " 120 bpm", KMRAudioMetadataKeyBPM, Value(120)},
        {"RATING", "-5", KMRAudioMetadataKeyRating, Value(-5)},
        {"COMPILATION", "yes", KMRAudioMetadataKeyCompilation, Value(true)},
        {"COMPILATION", "True", KMRAudioMetadataKeyCompilation, Value(true)},
        {"COMPILATION", "01", KMRAudioMetadataKeyCompilation, Value(true)},
        {"COMPILATION", "-0", KMRAudioMetadataKeyCompilation, Value(false)},
        {"COMPILATION", "no", KMRAudioMetadataKeyCompilation, Value(false)},
        {"COMPILATION", "false", KMRAudioMetadataKeyCompilation, Value(false)},
        {"REPLAYGAIN_TRACK_GAIN", "-7.12 dB", KMRAudioMetadataKeyReplayGainTrackGain, Value(-7.12)},
        {"REPLAYGAIN_ALBUM_GAIN", " +3.5e1dB", KMRAudioMetadataKeyReplayGainAlbumGain, Value(35.0)},
        {"REPLAYGAIN_ALBUM_PEAK", "peak", KMRAudioMetadataKeyReplayGainAlbumPeak, Value(0.0)},
        {"replaygain_track_peak", ".5", KMRAudioMetadataKeyReplayGainTrackPeak, Value(0.5)},
        {"artist", "lower-case name", KMRAudioMetadataKeyArtist, Value("lower-case name")},
    };
    for (const Case &c : cases) {
        // Each case gets a comment of its own, so no other field can supply the key.
        Ogg::XiphComment single;
        single.addField(c.field, String(c.text, String::UTF8));
        KMRAudioMetadata metadata;
        addMetadataFromTagLibXiphComment(metadata, &single);
        EXPECT_EQ(metadata.objectForKey(c.key), c.value) << c.field << " " << c.text;
    }

    // Both fields hold a total: 12 inside TRACKNUMBER and 13 on its own. The read keeps 13.
    comment.addField("TRACKNUMBER", "3/12");
    comment.addField("TRACKTOTAL", "13");
    EXPECT_EQ(read().trackTotal(), 13); // later in map order
}

TEST_F(XiphCommentTests, NumbersAreWrittenWithAPeriodAndTheirFormats) {
    KMRAudioMetadata metadata;
    // Gains are written with a sign and two decimals, the reference loudness with one decimal and
    // peaks with eight. The compilation flag is written as 1, and a track number without a total
    // stands alone.
    metadata.setReplayGainTrackGain(3.5);
    metadata.setReplayGainAlbumGain(0);
    metadata.setReplayGainReferenceLoudness(89);
    metadata.setReplayGainTrackPeak(1);
    metadata.setReplayGainAlbumPeak(0.5);
    metadata.setCompilation(true);
    metadata.setTrackNumber(3);
    // The genre sort order is not written, so the read back finds none.
    metadata.setGenreSortOrder("never written");
    // Existing fields: the model's flag overwrites COMPILATION, and DISCNUMBER goes because the
    // model holds no disc number.
    comment.addField("COMPILATION", "no");
    comment.addField("DISCNUMBER", "1");
    write(metadata);
    EXPECT_EQ(values("REPLAYGAIN_TRACK_GAIN"), std::vector<std::string>{"+3.50 dB"});
    EXPECT_EQ(values("REPLAYGAIN_ALBUM_GAIN"), std::vector<std::string>{"+0.00 dB"});
    EXPECT_EQ(values("REPLAYGAIN_REFERENCE_LOUDNESS"), std::vector<std::string>{"89.0 dB"});
    EXPECT_EQ(values("REPLAYGAIN_TRACK_PEAK"), std::vector<std::string>{"1.00000000"});
    EXPECT_EQ(values("REPLAYGAIN_ALBUM_PEAK"), std::vector<std::string>{"0.50000000"});
    EXPECT_EQ(values("COMPILATION"), std::vector<std::string>{"1"});
    EXPECT_EQ(values("TRACKNUMBER"), std::vector<std::string>{"3"});
    EXPECT_TRUE(values("DISCNUMBER").empty());
    // Five ReplayGain fields plus COMPILATION and TRACKNUMBER make seven.
    EXPECT_EQ(comment.fieldCount(), 7u);
    EXPECT_EQ(read().genreSortOrder(), std::nullopt);
}

TEST_F(XiphCommentTests, UnchangedFieldsKeepAllTheirValues) {
    comment.addField("ARTIST", "A");
    // The false appends a second ARTIST value instead of replacing the first.
    comment.addField("ARTIST", "B", false);
    comment.addField("TRACKNUMBER", "3/12");
    comment.addField("DISCNUMBER", "A1");
    comment.addField("ENCODER", "x");
    comment.addField("REPLAYGAIN_TRACK_GAIN", "-7.1234 dB");
    // The read takes only the first artist. ENCODER, which no key maps, lands in the additional
    // metadata.
    KMRAudioMetadata metadata = read();
    EXPECT_EQ(metadata.artist(), "A");
    EXPECT_EQ(*metadata.additionalMetadata(), (Dictionary{{"ENCODER", "x"}}));

    // Only the title changes, so every other field keeps its text as it stood: both artists, the
    // unparseable DISCNUMBER and the gain with four decimals.
    metadata.setTitle("New");
    write(metadata);
    EXPECT_EQ(values("ARTIST"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(values("TRACKNUMBER"), std::vector<std::string>{"3/12"});
    EXPECT_EQ(values("DISCNUMBER"), std::vector<std::string>{"A1"});
    EXPECT_EQ(values("REPLAYGAIN_TRACK_GAIN"), std::vector<std::string>{"-7.1234 dB"});
    EXPECT_EQ(values("TITLE"), std::vector<std::string>{"New"});

    // Changed: one artist; number and total as two fields; the additional entry; a field the model
    // no longer lists stays.
    metadata.setArtist("A");
    metadata.setArtist("C");
    // Changing the total splits "3/12" into a TRACKNUMBER of 3 and a separate TRACKTOTAL of 13.
    metadata.setTrackTotal(13);
    metadata.setAdditionalMetadata(Dictionary{{"MOOD", "calm"}});
    write(metadata);
    EXPECT_EQ(values("ARTIST"), std::vector<std::string>{"C"});
    EXPECT_EQ(values("TRACKNUMBER"), std::vector<std::string>{"3"});
    EXPECT_EQ(values("TRACKTOTAL"), std::vector<std::string>{"13"});
    EXPECT_EQ(values("MOOD"), std::vector<std::string>{"calm"});
    EXPECT_EQ(values("ENCODER"), std::vector<std::string>{"x"});

    // A comment without fields of its own outside the table leaves the model's additional metadata.
    Ogg::XiphComment plain;
    plain.addField("TITLE", "T");
    addMetadataFromTagLibXiphComment(metadata, &plain);
    EXPECT_EQ(*metadata.additionalMetadata(), (Dictionary{{"MOOD", "calm"}}));
}

// Additional entries meet mapped fields in opposite ways. The ReplayGain field keeps the gain the
// model read, while the additional TITLE overrides the title set through its key.
TEST_F(XiphCommentTests, AnAdditionalEntryNamedLikeAReplayGainFieldGivesWay) {
    comment.addField("REPLAYGAIN_TRACK_GAIN", "-1.00 dB");
    KMRAudioMetadata metadata = read();
    metadata.setAdditionalMetadata(Dictionary{{"REPLAYGAIN_TRACK_GAIN", "+9.00 dB"}, {"TITLE", "from additional"}});
    metadata.setTitle("from the key");
    write(metadata);
    EXPECT_EQ(values("REPLAYGAIN_TRACK_GAIN"), std::vector<std::string>{"-1.00 dB"});
    EXPECT_EQ(values("TITLE"), std::vector<std::string>{"from additional"});
}

TEST_F(XiphCommentTests, PicturesBecomeFLACPicturesWithWhatTheirImagesTell) {
    KMRAudioMetadata metadata;
    metadata.attachPicture(Picture(tag_fixtures::JPEGImage(640, 480), 3, "front"));
    metadata.attachPicture(Picture(tag_fixtures::PNGImage(300, 200), 4));
    metadata.attachPicture(Picture(tag_fixtures::UnknownImage(), 0));
    write(metadata);
    // Copies of the list share storage that deletes the pictures: none may outlive a change.
    auto pictureAt = [&](unsigned int index) { return comment.pictureList()[index]; };
    ASSERT_EQ(comment.pictureList().size(), 3u);
    struct Expected {
        const char *mimeType;
        int width, height, depth;
        FLAC::Picture::Type type;
        const char *description;
    };
    // The unknown bytes give an empty MIME type and zero dimensions, and a missing description is
    // written as an empty text.
    const Expected expected[] = {{"image/jpeg", 640, 480, 8, FLAC::Picture::FrontCover, "front"},
                                 {"image/png", 300, 200, 8, FLAC::Picture::BackCover, ""},
                                 {"", 0, 0, 0, FLAC::Picture::Other, ""}};
    for (std::size_t index = 0; index < 3; ++index) {
        const FLAC::Picture &picture = *pictureAt(static_cast<unsigned int>(index));
        EXPECT_EQ(picture.mimeType(), expected[index].mimeType);
        EXPECT_EQ(picture.width(), expected[index].width);
        EXPECT_EQ(picture.height(), expected[index].height);
        EXPECT_EQ(picture.colorDepth(), expected[index].depth);
        EXPECT_EQ(picture.numColors(), 0);
        EXPECT_EQ(picture.type(), expected[index].type);
        EXPECT_EQ(picture.description(), expected[index].description);
    }

    // Read back through the bytes of the comment: equal pictures, no description where it was empty.
    Ogg::XiphComment parsed(comment.render());
    KMRAudioMetadata read;
    addMetadataFromTagLibXiphComment(read, &parsed);
    ASSERT_EQ(read.attachedPictures().size(), 3u);
    // The PNG's empty description reads back as no description.
    EXPECT_EQ(read.attachedPictures()[1]->pictureDescription(), std::nullopt);
    EXPECT_TRUE(read.attachedPictures()[2]->isEqual(*metadata.attachedPictures()[2]));

    // Pictures the model holds keep their blocks; the others go.
    pictureAt(0)->setMimeType("image/x-kept");
    metadata.removeAttachedPicturesOfType(4);
    // A JPEG with the same bytes and type but a new description. After the write only two blocks
    // remain, and the first still carries its mark and its old description.
    metadata.attachPicture(Picture(tag_fixtures::JPEGImage(640, 480), 3, "no matter"));
    write(metadata);
    ASSERT_EQ(comment.pictureList().size(), 2u);
    EXPECT_EQ(pictureAt(0)->mimeType(), "image/x-kept");
    EXPECT_EQ(pictureAt(0)->description(), "front");

    write(metadata, false);
    EXPECT_TRUE(comment.pictureList().isEmpty());
}

TEST_F(XiphCommentTests, PictureConversionFailsOnlyForNoBytes) {
    // Only empty bytes fail to give a block. The WebP is sniffed for its MIME type and size, and
    // picture type 6 passes through as its number.
    EXPECT_EQ(kmr::ConvertAttachedPictureToFLACPicture(Picture(Data()).get()), nullptr);
    const auto picture = kmr::ConvertAttachedPictureToFLACPicture(Picture(tag_fixtures::WebPImage(5, 7), 6).get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->mimeType(), "image/webp");
    EXPECT_EQ(picture->width(), 5);
    EXPECT_EQ(picture->height(), 7);
    EXPECT_EQ(picture->type(), FLAC::Picture::Type(6));
}
