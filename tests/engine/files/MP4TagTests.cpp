/*
 * Tests the mapping between the metadata model and TagLib MP4 tags in both directions, using an
 * MP4::Tag held by the fixture and, in one test, a real m4a file. read() fills a fresh model from
 * the tag and write() applies a model to that same tag, so a test can set raw items, read, change,
 * write and inspect the items left behind. text() joins an item's strings with | so multi-value
 * items compare as one string, and freeform() and cover() build the item names and cover objects
 * the tests set.
 */
#include "engine/files/KMRAudioMetadata+TagLibMP4Tag.h"

#include "tests/engine/files/TagFixtures.h"

#include <taglib/mp4file.h>

#include <gtest/gtest.h>

using foundation::Data;
using foundation::Value;
using tag_fixtures::Picture;
using namespace TagLib;

namespace {

class MP4TagTests : public tag_fixtures::TagMappingTest {
protected:
    KMRAudioMetadata read() const {
        KMRAudioMetadata metadata;
        addMetadataFromTagLibMP4Tag(metadata, &tag);
        return metadata;
    }
    void write(const KMRAudioMetadata &metadata, bool setAlbumArt = true) {
        kmr::setMP4TagFromMetadata(&metadata, &tag, setAlbumArt);
    }
    // to8Bit(true) returns UTF-8, so non-ASCII text compares against UTF-8 literals.
    std::string text(const char *name) const { return tag.item(name).toStringList().toString("|").to8Bit(true); }
    // Item name of an iTunes freeform item, the form the ReplayGain values are read from and
    // written to.
    static String freeform(const char *name) { return String("----:com.apple.iTunes:") + name; }
    // Copies the bytes into a ByteVector for a cover of the given format; the size is narrowed to
    // unsigned int.
    static MP4::CoverArt cover(MP4::CoverArt::Format format, const Data &bytes) {
        return MP4::CoverArt(
            format, ByteVector(reinterpret_cast<const char *>(bytes.bytes()), static_cast<unsigned int>(bytes.size())));
    }

    MP4::Tag tag;
};

} // namespace

TEST_F(MP4TagTests, ItemsReadIntoTheirKeys) {
    // Zero parts of a number pair read as absent: trkn 3/0 gives a track number without total,
    // disk 0/2 a total without number, and tmpo 0 no BPM; a false cpil also reads as absent.
    tag.setItem("trkn", MP4::Item(3, 0));
    tag.setItem("disk", MP4::Item(0, 2));
    tag.setItem("cpil", MP4::Item(false));
    tag.setItem("tmpo", MP4::Item(0));
    tag.setItem("\251day", StringList("2004-05-03"));
    tag.setItem("\251grp", StringList("Grouping"));
    tag.setItem("\251ART", StringList("A").append("B"));
    tag.setItem("aART", StringList("C").append("D"));
    // The gain is read with its dB suffix dropped into a float, while an album gain of non-numeric
    // text reads as absent.
    tag.setItem(freeform("replaygain_track_gain"), StringList("-7.25 dB"));
    tag.setItem(freeform("replaygain_album_gain"), StringList("loud"));
    // The PNG cover is read as a picture of type 0.
    tag.setItem("covr", MP4::CoverArtList().append(cover(MP4::CoverArt::PNG, Data{1})));
    const KMRAudioMetadata metadata = read();
    EXPECT_EQ(metadata.trackNumber(), 3);
    EXPECT_EQ(metadata.trackTotal(), std::nullopt);
    EXPECT_EQ(metadata.discNumber(), std::nullopt);
    EXPECT_EQ(metadata.discTotal(), 2);
    EXPECT_EQ(metadata.isCompilation(), std::nullopt);
    EXPECT_EQ(metadata.bpm(), std::nullopt);
    EXPECT_EQ(metadata.releaseDate(), "2004-05-03");
    EXPECT_EQ(metadata.grouping(), "Grouping");
    EXPECT_EQ(metadata.lyrics(), std::nullopt);
    EXPECT_EQ(metadata.artist(), "A, B");     // the generic interface joins with commas
    EXPECT_EQ(metadata.albumArtist(), "C D"); // the mapping with spaces
    EXPECT_EQ(metadata.objectForKey(KMRAudioMetadataKeyReplayGainTrackGain), Value(-7.25f));
    EXPECT_EQ(metadata.replayGainAlbumGain(), std::nullopt);
    ASSERT_EQ(metadata.attachedPictures().size(), 1u);
    EXPECT_EQ(metadata.attachedPictures()[0]->pictureType(), 0u);
}

TEST_F(MP4TagTests, ModelValuesAreWrittenAsTheirItems) {
    // The tag holds a disc pair the model lacks, so writing removes disk; trkn gets 0 for the
    // missing total and a false compilation is still written as an item.
    tag.setItem("disk", MP4::Item(1, 2));
    KMRAudioMetadata metadata;
    metadata.setTrackNumber(3);
    metadata.setCompilation(false);
    metadata.setBpm(120);
    metadata.setReplayGainTrackGain(3);
    metadata.setReplayGainAlbumGain(-6.5);
    metadata.setReplayGainReferenceLoudness(89);
    metadata.setReplayGainTrackPeak(0.5);
    metadata.setRating(5); // MP4 has no place for it
    write(metadata);
    EXPECT_EQ(tag.item("trkn").toIntPair().first, 3);
    EXPECT_EQ(tag.item("trkn").toIntPair().second, 0);
    EXPECT_FALSE(tag.contains("disk"));
    ASSERT_TRUE(tag.contains("cpil"));
    EXPECT_FALSE(tag.item("cpil").toBool());
    EXPECT_EQ(tag.item("tmpo").toInt(), 120);
    // Gains are written with two decimals and dB, the reference loudness with one decimal and the
    // peak with eight decimals and no unit.
    EXPECT_EQ(text("----:com.apple.iTunes:replaygain_track_gain"), "3.00 dB");
    EXPECT_EQ(text("----:com.apple.iTunes:replaygain_album_gain"), "-6.50 dB");
    EXPECT_EQ(text("----:com.apple.iTunes:replaygain_reference_loudness"), "89.0 dB");
    EXPECT_EQ(text("----:com.apple.iTunes:replaygain_track_peak"), "0.50000000");
    // Seven items: trkn, cpil, tmpo and the four freeform ReplayGain items; the rating added none.
    EXPECT_EQ(tag.itemMap().size(), 7u);
}

TEST_F(MP4TagTests, UnchangedItemsAndCoversStayAsTheyAre) {
    tag.setItem("\251ART", StringList("A").append("B"));
    tag.setItem("trkn", MP4::Item(3, 12));
    tag.setItem(freeform("replaygain_track_gain"), StringList("-7.25 dB"));
    tag.setItem(
        "covr",
        MP4::CoverArtList().append(cover(MP4::CoverArt::JPEG, Data{1})).append(cover(MP4::CoverArt::GIF, Data{2})));
    // Reading and writing back after only a title change leaves the other items as they were: the
    // two artists are not rejoined into one string, the total 12 and the gain text stay, and both
    // covers keep their formats.
    KMRAudioMetadata metadata = read();
    metadata.setTitle("New");
    write(metadata);
    EXPECT_EQ(text("\251ART"), "A|B");
    EXPECT_EQ(tag.item("trkn").toIntPair().second, 12);
    EXPECT_EQ(text("----:com.apple.iTunes:replaygain_track_gain"), "-7.25 dB");
    EXPECT_EQ(tag.item("covr").toCoverArtList().size(), 2u);
    EXPECT_EQ(tag.item("covr").toCoverArtList()[0].format(), MP4::CoverArt::JPEG);

    // A cover whose bytes the model has stays whatever the picture's type; the others go, and new
    // pictures are appended with the format their image has (none for unknown bytes).
    metadata.removeAllAttachedPictures();
    // Data{1} matches the JPEG cover's bytes, so that cover stays first despite type 3; the GIF
    // cover's bytes {2} are not in the model, so it is removed.
    metadata.attachPicture(Picture(Data{1}, 3));
    metadata.attachPicture(Picture(tag_fixtures::PNGImage(1, 1), 0));
    metadata.attachPicture(Picture(tag_fixtures::UnknownImage(), 0));
    write(metadata);
    const MP4::CoverArtList covers = tag.item("covr").toCoverArtList();
    ASSERT_EQ(covers.size(), 3u);
    EXPECT_EQ(covers[0].format(), MP4::CoverArt::JPEG);
    EXPECT_EQ(covers[1].format(), MP4::CoverArt::PNG);
    EXPECT_EQ(covers[2].format(), MP4::CoverArt::Unknown);
    write(metadata); // nothing new: the covers are not added twice
    EXPECT_EQ(tag.item("covr").toCoverArtList().size(), 3u);

    // With setAlbumArt false the covr item is removed even though the model still holds pictures.
    write(metadata, false);
    EXPECT_FALSE(tag.contains("covr"));
}

// Through a small m4a that ffmpeg makes: what is written and saved reads back.
TEST_F(MP4TagTests, AnM4AFileKeepsWhatWasWritten) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    const TemporaryDirectory directory;
    const std::string path = directory.pathFor("short.m4a").string();
    ASSERT_TRUE(test_support::CommandOutput("ffmpeg -v error -f lavfi -i anullsrc=r=44100:cl=mono -t 0.05 -c:a aac " +
                                            test_support::ShellQuote(path)));
    KMRAudioMetadata model;
    model.setTitle("Tïtle");
    model.setAlbumTitle("A");
    model.setArtist("Artist");
    model.setComposer("Composer");
    model.setReleaseDate("2004-05-03");
    model.setTrackNumber(3);
    model.setTrackTotal(12);
    model.setDiscNumber(1);
    model.setCompilation(true);
    model.setBpm(128);
    model.setLyrics("Lyrics");
    model.setAlbumArtistSortOrder("Sort");
    model.setMusicBrainzRecordingID("recording");
    model.setReplayGainTrackGain(-6.5);
    model.setReplayGainAlbumPeak(0.75);
    model.attachPicture(Picture(tag_fixtures::JPEGImage(3, 3), 0));
    {
        // The file is saved and closed inside this scope before it is reopened, so the read below
        // sees what was saved to disk.
        MP4::File file(path.c_str(), false);
        ASSERT_TRUE(file.isValid());
        kmr::setMP4TagFromMetadata(&model, file.tag(), true);
        ASSERT_TRUE(file.save());
    }
    MP4::File file(path.c_str(), false);
    KMRAudioMetadata read;
    addMetadataFromTagLibMP4Tag(read, file.tag());
    // metadataValuesEqual compares numbers by value, so a number stored back as another numeric
    // type still matches, and a key absent on both sides compares as two empty Values.
    for (std::string_view key : KMRAudioMetadata::sharedKeySet())
        EXPECT_TRUE(kmr::metadataValuesEqual(read.objectForKey(key).value_or(Value()),
                                             model.objectForKey(key).value_or(Value())))
            << key;
    ASSERT_EQ(read.attachedPictures().size(), 1u);
    EXPECT_TRUE(read.attachedPictures()[0]->isEqual(*model.attachedPictures()[0]));
    // The JPEG image is stored with the JPEG cover format.
    EXPECT_EQ(file.tag()->item("covr").toCoverArtList()[0].format(), MP4::CoverArt::JPEG);
}
