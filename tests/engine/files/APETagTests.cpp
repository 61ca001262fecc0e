/*
 * Checks how KMRAudioMetadata and a TagLib APE tag map onto each other in both directions. The
 * fixture keeps one APE::Tag. read() turns it into a fresh model, write() sets it from a model,
 * and binary() and values() inspect it, so each step of a test sees what the step before it wrote.
 * Cover-art items are binary items holding a description, a zero byte and then the image, and
 * coverBytes builds them. The tests cover reading, skipping, choosing and keeping such items, the
 * text field mapping, and a rendered round trip.
 */
#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"

#include "platform/log/Logger.h"
#include "tests/engine/files/TagFixtures.h"

#include <taglib/apeitem.h>

#include <gtest/gtest.h>

using foundation::Data;
using foundation::Dictionary;
using tag_fixtures::Picture;
using namespace TagLib;

namespace {

class APETagTests : public tag_fixtures::TagMappingTest {
protected:
    KMRAudioMetadata read() const {
        KMRAudioMetadata metadata;
        addMetadataFromTagLibAPETag(metadata, &tag);
        return metadata;
    }
    void write(const KMRAudioMetadata &metadata, bool setAlbumArt = true) {
        kmr::setAPETagFromMetadata(&metadata, &tag, setAlbumArt);
    }
    // The bytes of the binary item, or nothing.
    std::optional<std::string> binary(const char *key) const {
        // The key is upper-cased to match how the tag's item map is keyed, so an item is found
        // however its key was cased when it was set. A text item under the key also gives nothing.
        const auto found = tag.itemListMap().find(String(key).upper());
        if (found == tag.itemListMap().end() || found->second.type() != APE::Item::Binary)
            return std::nullopt;
        const ByteVector bytes = found->second.binaryData();
        return std::string(bytes.data(), bytes.size());
    }
    StringList values(const char *key) const {
        const auto found = tag.itemListMap().find(String(key).upper());
        return found == tag.itemListMap().end() ? StringList() : found->second.values();
    }
    // Builds a cover-art item from the description, one zero byte, then the image bytes. For
    // example, coverBytes("", Data{9, 9}) gives the three bytes 0, 9, 9.
    static ByteVector coverBytes(const std::string &description, const Data &image) {
        ByteVector bytes(description.data(), static_cast<unsigned int>(description.size()));
        bytes.append('\0');
        bytes.append(
            ByteVector(reinterpret_cast<const char *>(image.bytes()), static_cast<unsigned int>(image.size())));
        return bytes;
    }
    static std::string text(const Data &data) { return std::string(data.stringView()); }

    APE::Tag tag;
};

} // namespace

TEST_F(APETagTests, CoverArtItemsCarryDescriptionAndImage) {
    const Data jpeg = tag_fixtures::JPEGImage(10, 10);
    tag.setData("cover art (front)", coverBytes("front.jpg", jpeg));
    // This back cover has no description, and its three bytes are no image. It is still read as a
    // picture of type 4.
    tag.setData("Cover Art (Back)", coverBytes("", Data{1, 2, 3}));
    tag.setData("Cover Art (Other)", coverBytes("other", jpeg));
    KMRAudioMetadata metadata = read();
    ASSERT_EQ(metadata.attachedPictures().size(), 2u);
    const auto back = metadata.attachedPicturesOfType(4);
    const auto front = metadata.attachedPicturesOfType(3);
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(front[0]->pictureDescription(), "front.jpg");
    EXPECT_EQ(front[0]->imageData(), jpeg);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->pictureDescription(), "");

    // A damaged cover is skipped and logged; the items after it are read.
    for (const ByteVector &bytes : {ByteVector("ab\0", 3), ByteVector("abcdef")}) {
        // The first value has a zero byte but no image after it, and the second has no zero byte
        // at all. The sink captures what is logged while it lives, so each pass checks its own
        // error line.
        oslog::CaptureSink log;
        APE::Tag damaged;
        damaged.setData("Cover Art (Front)", bytes);
        damaged.addValue("Title", "After");
        KMRAudioMetadata none;
        addMetadataFromTagLibAPETag(none, &damaged);
        EXPECT_TRUE(none.attachedPictures().empty());
        EXPECT_EQ(none.title(), "After");
        EXPECT_TRUE(log.contains(oslog::Level::error, "Skipped the damaged APE tag item \"Cover Art (Front)\""));
    }

    // Written: a picture without description starts with the zero byte; other binary items stay.
    metadata.removeAllAttachedPictures();
    metadata.attachPicture(Picture(Data{9, 9}, 4));
    write(metadata);
    // The model holds no type 3 picture, so the old front item is removed rather than kept.
    EXPECT_EQ(binary("Cover Art (Front)"), std::nullopt);
    EXPECT_EQ(binary("Cover Art (Back)"), std::string("\0\x09\x09", 3));
    EXPECT_EQ(binary("Cover Art (Other)"), std::string("other\0", 6) + text(jpeg));

    // Without album art the back item goes, but the other item still stays.
    write(metadata, false);
    EXPECT_EQ(binary("Cover Art (Back)"), std::nullopt);
    EXPECT_NE(binary("Cover Art (Other)"), std::nullopt);
}

// Each case first removes the front and back items, because the fixture tag lives across the loop.
// A later type 3 picture beats an earlier one, and a type 0 picture takes the front item when no
// type 3 picture is there. A type 6 picture is written to neither item.
TEST_F(APETagTests, TheFrontCoverIsTheLastOfItsTypeOrElseTheFirstOtherPicture) {
    struct Case {
        const char *what;
        std::vector<KMRAttachedPicturePtr> pictures;
        std::optional<std::string> front, back;
    };
    // The literals are split so the digit after \0 is not read as part of an octal escape, and the
    // explicit lengths keep the zero byte.
    const Case cases[] = {
        {"two front covers: the later one",
         {Picture(Data{'1'}, 3, "one"), Picture(Data{'2'}, 3, "two")},
         std::string("two\0"
                     "2",
                     5),
         std::nullopt},
        {"edited artwork of type 0 becomes the front cover",
         {Picture(Data{'e'}, 0, "edited"), Picture(Data{'b'}, 4)},
         std::string("edited\0"
                     "e",
                     8),
         std::string("\0b", 2)},
        {"other types do not stand in for a front cover the model has",
         {Picture(Data{'6'}, 6), Picture(Data{'f'}, 3)},
         std::string("\0f", 2),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tag.removeItem("Cover Art (Front)");
        tag.removeItem("Cover Art (Back)");
        KMRAudioMetadata metadata;
        for (const auto &picture : c.pictures)
            metadata.attachPicture(picture);
        write(metadata);
        EXPECT_EQ(binary("Cover Art (Front)"), c.front);
        EXPECT_EQ(binary("Cover Art (Back)"), c.back);
    }
}

TEST_F(APETagTests, CoverItemsTheModelHoldsStayAsTheyAre) {
    tag.setData("Cover Art (Front)", coverBytes("original", Data{'x'}));
    KMRAudioMetadata metadata = read();
    write(metadata);
    EXPECT_EQ(binary("Cover Art (Front)"), std::string("original\0x", 10));

    // Edited artwork with the same image, as type 0: the item stands for it already.
    metadata.removeAllAttachedPictures();
    metadata.attachPicture(Picture(Data{'x'}, 0, "edited"));
    write(metadata);
    EXPECT_EQ(binary("Cover Art (Front)"), std::string("original\0x", 10));

    metadata.removeAllAttachedPictures();
    // A different image replaces the item, and with no description it starts with the zero byte.
    metadata.attachPicture(Picture(Data{'y'}, 0));
    write(metadata);
    EXPECT_EQ(binary("Cover Art (Front)"), std::string("\0y", 2));
}

// Known keys such as TRACKNUMBER go to model fields. Unknown ones, like "Track" and a text item
// under a cover key, go to the additional metadata. Only keys whose value changed are rewritten.
TEST_F(APETagTests, TextItemsMapByTheFieldTableAndKeepTheirValuesWhenUnchanged) {
    tag.addValue("Artist", "A");
    // Passing false appends instead of replacing, so Artist holds A and B, and the model reads
    // only the first.
    tag.addValue("Artist", "B", false);
    tag.addValue("Track", "3/12");
    tag.addValue("TRACKNUMBER", "3/12");
    tag.addValue("Cover Art (Front)", "a text item");
    KMRAudioMetadata metadata = read();
    EXPECT_EQ(metadata.artist(), "A");
    EXPECT_EQ(metadata.trackTotal(), 12);
    EXPECT_EQ(*metadata.additionalMetadata(), (Dictionary{{"Track", "3/12"}, {"Cover Art (Front)", "a text item"}}));

    // Only the title changes, so Artist keeps both values and both track items stay.
    metadata.setTitle("T");
    write(metadata);
    EXPECT_EQ(values("Artist"), StringList(String("A")).append("B"));
    EXPECT_EQ(values("TRACKNUMBER"), StringList("3/12"));
    EXPECT_EQ(values("Track"), StringList("3/12"));
    EXPECT_EQ(values("Cover Art (Front)"), StringList()); // a cover-art item holding no picture goes

    metadata.setArtist("C");
    write(metadata);
    EXPECT_EQ(values("Artist"), StringList("C"));

    // An empty tag changes nothing, not even the additional metadata.
    APE::Tag empty;
    addMetadataFromTagLibAPETag(metadata, &empty);
    EXPECT_EQ(metadata.additionalMetadata()->size(), 2u);
}

// The written tag is rendered and parsed into a new tag, so every shared key is checked as it
// comes back from the bytes.
TEST_F(APETagTests, RenderedTagsReadBackToTheModel) {
    KMRAudioMetadata model;
    model.setTitle("Tïtle");
    model.setTrackNumber(3);
    model.setTrackTotal(12);
    model.setCompilation(false);
    model.setReplayGainAlbumGain(-7.25);
    model.setAdditionalMetadata(Dictionary{{"Mood", "calm"}});
    model.attachPicture(Picture(tag_fixtures::PNGImage(2, 2), 3, "front"));
    write(model);
    const auto parsed = tag_fixtures::parseAPE(tag.render());
    KMRAudioMetadata read;
    addMetadataFromTagLibAPETag(read, parsed.get());
    for (std::string_view key : KMRAudioMetadata::sharedKeySet())
        EXPECT_EQ(read.objectForKey(key), model.objectForKey(key)) << key;
    ASSERT_EQ(read.attachedPictures().size(), 1u);
    EXPECT_EQ(read.attachedPictures()[0]->pictureDescription(), "front");
}
