/*
 * Checks how KMRAudioMetadata is read from and written to a TagLib ID3v2 tag. The fixture keeps
 * one ID3v2::Tag. The add helpers build frames of each kind and hand them to it, read() fills a
 * fresh model, write() sets the tag from a model, and texts, userTexts and frames inspect what was
 * left. The tests pin the reading and writing rules for number pairs, BPM, compilation, ratings,
 * lyrics, MusicBrainz IDs, replay gain and pictures. They also check that keys the model did not
 * change keep their frames exactly, and that a rendered tag reads back and rewrites to the same
 * bytes.
 */
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"

#include "tests/engine/files/TagFixtures.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/popularimeterframe.h>
#include <taglib/relativevolumeframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <gtest/gtest.h>

using foundation::Data;
using foundation::Value;
using tag_fixtures::Picture;
using namespace TagLib;

namespace {

class ID3v2TagTests : public tag_fixtures::TagMappingTest {
protected:
    // The frame is made with the given encoding, and its text is converted from UTF-8. addFrame
    // hands ownership of the frame to the tag.
    void addText(const char *id, const std::string &text, String::Type encoding = String::Latin1) {
        auto *frame = new ID3v2::TextIdentificationFrame(ByteVector(id), encoding);
        frame->setText(String(text, String::UTF8));
        tag.addFrame(frame);
    }
    // Makes a TXXX frame, whose description is what the reader and writer match on.
    void addUserText(const char *description, const std::string &text) {
        auto *frame = new ID3v2::UserTextIdentificationFrame(String::Latin1);
        frame->setDescription(description);
        frame->setText(String(text, String::UTF8));
        tag.addFrame(frame);
    }
    // Makes an RVA2 frame with one adjustment, in decibels, for each listed channel.
    void addRelativeVolume(const char *identification,
                           std::initializer_list<std::pair<ID3v2::RelativeVolumeFrame::ChannelType, float>> channels) {
        auto *frame = new ID3v2::RelativeVolumeFrame();
        frame->setIdentification(identification);
        for (const auto &[channel, adjustment] : channels)
            frame->setVolumeAdjustment(adjustment, channel);
        tag.addFrame(frame);
    }
    void addPopularimeter(const char *email, int rating, unsigned int counter) {
        auto *frame = new ID3v2::PopularimeterFrame();
        frame->setEmail(email);
        frame->setRating(rating);
        frame->setCounter(counter);
        tag.addFrame(frame);
    }
    void addPicture(const Data &bytes, ID3v2::AttachedPictureFrame::Type type, const char *description = "",
                    const char *mimeType = "image/png") {
        auto *frame = new ID3v2::AttachedPictureFrame();
        frame->setPicture(ByteVector(reinterpret_cast<const char *>(bytes.bytes()), bytes.size()));
        frame->setType(type);
        frame->setDescription(description);
        frame->setMimeType(mimeType);
        tag.addFrame(frame);
    }

    KMRAudioMetadata read() const {
        KMRAudioMetadata metadata;
        addMetadataFromTagLibID3v2Tag(metadata, &tag);
        return metadata;
    }
    void write(const KMRAudioMetadata &metadata, bool setAlbumArt = true) {
        kmr::setID3v2TagFromMetadata(&metadata, &tag, setAlbumArt);
    }

    // The texts of the frames of the id, in tag order.
    std::vector<std::string> texts(const char *id) const {
        // Each text is converted to UTF-8 so tests compare plain strings, and an id with no frames
        // gives an empty vector.
        std::vector<std::string> texts;
        for (const ID3v2::Frame *frame : tag.frameList(id))
            texts.push_back(frame->toString().to8Bit(true));
        return texts;
    }
    // A TXXX frame's field list holds the description first and then the values, so back() is its
    // last value. The description must match exactly, case included.
    std::vector<std::string> userTexts(const char *description) const {
        std::vector<std::string> texts;
        for (const ID3v2::Frame *frame : tag.frameList("TXXX")) {
            const auto *userText = dynamic_cast<const ID3v2::UserTextIdentificationFrame *>(frame);
            if (userText->description() == description)
                texts.push_back(userText->fieldList().back().to8Bit(true));
        }
        return texts;
    }
    // Casts each frame with the id to the frame class the caller names.
    template <typename Frame>
    std::vector<const Frame *> frames(const char *id) const {
        std::vector<const Frame *> found;
        for (const ID3v2::Frame *frame : tag.frameList(id))
            found.push_back(dynamic_cast<const Frame *>(frame));
        return found;
    }

    ID3v2::Tag tag;
};

} // namespace

// Each pass removes the previous frames and gives TRCK and TPOS the same text. The totals are
// preset to 99 to show when reading leaves them alone.
TEST_F(ID3v2TagTests, NumberPairsReadTheNumberAndTotalEachByTheNumberRule) {
    struct Case {
        const char *text;
        std::optional<std::int64_t> number, total;
    };
    // The total starts at 99: a text without one leaves it. "5 of 12" is no integer, so only the
    // generic track (TagLib's leading number) stands.
    for (const Case &c : {Case{"5/12", 5, 12}, Case{"/12", std::nullopt, 12}, Case{"5/", 5, 99}, Case{"5", 5, 99},
                          Case{"5 of 12", 5, 99}, Case{"x/y", std::nullopt, 99}, Case{" +7/ 9", 7, 9}}) {
        // The case " +7/ 9" shows that leading spaces and a plus sign are accepted on both sides
        // of the slash.
        SCOPED_TRACE(c.text);
        tag.removeFrames("TRCK");
        tag.removeFrames("TPOS");
        addText("TRCK", c.text);
        addText("TPOS", c.text);
        KMRAudioMetadata metadata;
        metadata.setTrackTotal(99);
        metadata.setDiscTotal(99);
        addMetadataFromTagLibID3v2Tag(metadata, &tag);
        EXPECT_EQ(metadata.trackNumber(), c.number);
        EXPECT_EQ(metadata.trackTotal(), c.total);
        // The disc number has no leading-number fallback, so "5 of 12" leaves it empty.
        EXPECT_EQ(metadata.discNumber(), std::string(c.text) == "5 of 12" ? std::nullopt : c.number);
        EXPECT_EQ(metadata.discTotal(), c.total);
    }
}

TEST_F(ID3v2TagTests, TextRulesOfBPMCompilationRatingLyricsAndMusicBrainz) {
    // Here "120.5" is not an integer and gives no BPM, and an empty TCMP reads as a compilation.
    // The rating is the POPM rating and the lyrics are those of the first USLT frame. A
    // MusicBrainz description must match in case, so the lower-case album ID is not read.
    addText("TBPM", "120.5");
    addText("TCMP", "");
    addPopularimeter("someone@example.org", 196, 3);
    auto *lyrics = new ID3v2::UnsynchronizedLyricsFrame(String::UTF8);
    lyrics->setLanguage("deu");
    lyrics->setText("Erste");
    tag.addFrame(lyrics);
    auto *second = new ID3v2::UnsynchronizedLyricsFrame(String::UTF8);
    second->setText("Second");
    tag.addFrame(second);
    addUserText("musicbrainz album id", "lower");
    addUserText("MusicBrainz Track Id", "recording");
    KMRAudioMetadata metadata = read();
    EXPECT_EQ(metadata.bpm(), std::nullopt);
    EXPECT_EQ(metadata.isCompilation(), true);
    EXPECT_EQ(metadata.rating(), 196);
    EXPECT_EQ(metadata.lyrics(), "Erste");
    EXPECT_EQ(metadata.musicBrainzReleaseID(), std::nullopt);
    EXPECT_EQ(metadata.musicBrainzRecordingID(), "recording");

    struct Case {
        const char *bpm, *compilation;
        std::optional<std::int64_t> readBPM;
        bool readCompilation;
    };
    // In these cases only "0" reads as not a compilation, and a negative BPM is kept.
    for (const Case &c :
         {Case{"120", "1", 120, true}, Case{"fast", "0", std::nullopt, false}, Case{"-3", "yes", -3, true}}) {
        tag.removeFrames("TBPM");
        tag.removeFrames("TCMP");
        addText("TBPM", c.bpm);
        addText("TCMP", c.compilation);
        metadata = read();
        EXPECT_EQ(metadata.bpm(), c.readBPM) << c.bpm;
        EXPECT_EQ(metadata.isCompilation(), c.readCompilation) << c.compilation;
    }
}

TEST_F(ID3v2TagTests, ReplayGainFromTXXXFramesWithUpperCaseWinning) {
    // Both cases of the track gain description are present, and the upper-case one wins. "abc"
    // reads as 0.0 rather than nothing, and the TXXX track gain shuts out the RVA2 frame. The
    // reference loudness comes out as 89 though no frame holds it.
    addUserText("replaygain_track_gain", "+1.00 dB");
    addUserText("REPLAYGAIN_TRACK_GAIN", "-6.47 dB");
    addUserText("replaygain_track_peak", "0.5");
    addUserText("REPLAYGAIN_ALBUM_GAIN", "abc");
    addRelativeVolume("track", {{ID3v2::RelativeVolumeFrame::MasterVolume, -3.0f}});
    const KMRAudioMetadata metadata = read();
    EXPECT_EQ(metadata.replayGainTrackGain(), -6.47);
    EXPECT_EQ(metadata.replayGainTrackPeak(), 0.5);
    EXPECT_EQ(metadata.replayGainAlbumGain(), 0.0);
    EXPECT_EQ(metadata.replayGainAlbumPeak(), std::nullopt);
    EXPECT_EQ(metadata.replayGainReferenceLoudness(), 89.0);
}

TEST_F(ID3v2TagTests, RelativeVolumeFramesSpeakOnlyWithoutATXXXGain) {
    using Channel = ID3v2::RelativeVolumeFrame::ChannelType;
    // With no TXXX gain, the RVA2 frames decide. Here the track gain comes from the "normalize"
    // frame and the album gain from the master volume of the second "album" frame, both as float
    // values. RVA2 gives no reference loudness and no peak.
    addRelativeVolume("normalize", {{Channel::MasterVolume, -3.5f}});
    addRelativeVolume("album", {{Channel::FrontRight, -1.0f}, {Channel::FrontLeft, -2.0f}});
    addRelativeVolume("album", {{Channel::FrontRight, 0.0f}, {Channel::MasterVolume, 2.0f}});
    addRelativeVolume("track", {{Channel::MasterVolume, 0.0f}});
    KMRAudioMetadata metadata = read();
    EXPECT_EQ(metadata.objectForKey(KMRAudioMetadataKeyReplayGainTrackGain), Value(-3.5f));
    EXPECT_EQ(metadata.objectForKey(KMRAudioMetadataKeyReplayGainAlbumGain), Value(2.0f));
    EXPECT_EQ(metadata.replayGainReferenceLoudness(), std::nullopt);
    EXPECT_EQ(metadata.replayGainTrackPeak(), std::nullopt);

    tag.removeFrames("RVA2");
    addRelativeVolume("album", {{Channel::FrontRight, -1.0f}, {Channel::FrontLeft, -2.0f}});
    EXPECT_EQ(read().replayGainAlbumGain(), -1.0); // front right has the lowest type

    // A TXXX album gain alone is enough to stop the RVA2 track gain below from being read.
    addUserText("REPLAYGAIN_ALBUM_GAIN", "-4 dB");
    addRelativeVolume("track", {{Channel::MasterVolume, -5.0f}});
    metadata = read();
    EXPECT_EQ(metadata.replayGainTrackGain(), std::nullopt); // shut out by the album gain
    EXPECT_EQ(metadata.replayGainAlbumGain(), -4.0);
}

TEST_F(ID3v2TagTests, PicturesAreReadIntoTheSet) {
    // The first two frames have the same bytes and type, so only the first is kept. The back cover
    // has the same bytes but a different type, so it is kept too, and its empty description reads
    // as none.
    addPicture(Data{1, 2, 3}, ID3v2::AttachedPictureFrame::FrontCover, "front");
    addPicture(Data{1, 2, 3}, ID3v2::AttachedPictureFrame::FrontCover, "again");
    addPicture(Data{1, 2, 3}, ID3v2::AttachedPictureFrame::BackCover);
    const auto pictures = read().attachedPictures();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0]->pictureDescription(), "front");
    EXPECT_EQ(pictures[1]->pictureType(), 4u);
    EXPECT_EQ(pictures[1]->pictureDescription(), std::nullopt);
}

// An empty TIT2 counts as no value, so the title read before stays.
TEST_F(ID3v2TagTests, AnUntitledTagLeavesAnotherTagsTitle) {
    addText("TALB", "Album");
    addText("TIT2", "");
    KMRAudioMetadata metadata;
    metadata.setTitle("B"); // from a RIFF INFO chunk read before
    addMetadataFromTagLibID3v2Tag(metadata, &tag);
    EXPECT_EQ(metadata.title(), "B");
    EXPECT_EQ(metadata.albumTitle(), "Album");
}

TEST_F(ID3v2TagTests, ReplayGainIsWrittenAsTXXXTextAndRVA2) {
    // The lower-case TXXX and the "normalize" RVA2 frame are replaced. Gains are written in upper
    // case as signed texts with two decimals and " dB", and peaks with eight decimals. Each gain
    // is also written as an RVA2 master volume, track first.
    addUserText("replaygain_track_gain", "+1.00 dB");
    addRelativeVolume("normalize", {{ID3v2::RelativeVolumeFrame::MasterVolume, -1.0f}});
    KMRAudioMetadata metadata;
    metadata.setReplayGainTrackGain(-6.47);
    metadata.setReplayGainTrackPeak(0.98765);
    metadata.setReplayGainAlbumGain(3);
    metadata.setReplayGainReferenceLoudness(83);
    write(metadata);
    EXPECT_EQ(userTexts("REPLAYGAIN_TRACK_GAIN"), std::vector<std::string>{"-6.47 dB"});
    EXPECT_EQ(userTexts("REPLAYGAIN_TRACK_PEAK"), std::vector<std::string>{"0.98765000"});
    EXPECT_EQ(userTexts("REPLAYGAIN_ALBUM_GAIN"), std::vector<std::string>{"+3.00 dB"});
    EXPECT_TRUE(userTexts("replaygain_track_gain").empty());
    EXPECT_EQ(tag.frameList("TXXX").size(), 3u); // no reference loudness
    const auto volumes = frames<ID3v2::RelativeVolumeFrame>("RVA2");
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0]->identification(), "track");
    EXPECT_EQ(volumes[0]->channels(),
              List<ID3v2::RelativeVolumeFrame::ChannelType>().append(ID3v2::RelativeVolumeFrame::MasterVolume));
    // The RVA2 index is the gain times 512. For example, −6.47 × 512 = −3312.64, which is stored
    // as −3312, and the album's 3 dB gives 1536.
    EXPECT_EQ(volumes[0]->volumeAdjustmentIndex(), -3312);
    EXPECT_EQ(volumes[1]->identification(), "album");
    EXPECT_EQ(volumes[1]->volumeAdjustmentIndex(), 3 * 512);

    // An empty model removes every TXXX and RVA2 frame.
    write(KMRAudioMetadata());
    EXPECT_TRUE(tag.frameList("TXXX").isEmpty());
    EXPECT_TRUE(tag.frameList("RVA2").isEmpty());
}

TEST_F(ID3v2TagTests, NumberPairsCompilationAndDatesAreWrittenAsTheyStand) {
    struct Case {
        std::optional<std::int64_t> number, total;
        std::vector<std::string> expected;
    };
    // Each pass starts from "1/2" frames. The number and total are written as "n/t", "n" or "/t",
    // and no frame is left when both are missing.
    for (const Case &c : {Case{5, 12, {"5/12"}}, Case{5, std::nullopt, {"5"}}, Case{std::nullopt, 12, {"/12"}},
                          Case{std::nullopt, std::nullopt, {}}}) {
        tag.removeFrames("TRCK");
        tag.removeFrames("TPOS");
        addText("TRCK", "1/2");
        addText("TPOS", "1/2");
        KMRAudioMetadata metadata;
        metadata.setTrackNumber(c.number);
        metadata.setTrackTotal(c.total);
        metadata.setDiscNumber(c.number);
        metadata.setDiscTotal(c.total);
        write(metadata);
        EXPECT_EQ(texts("TRCK"), c.expected);
        EXPECT_EQ(texts("TPOS"), c.expected);
    }

    // Any release date stays as it was written, in one Latin-1 frame.
    for (const char *date : {"2004", "2004-05-03", "2021-03-04T10:00:00Z"}) {
        addText("TDRC", "1999");
        KMRAudioMetadata metadata;
        metadata.setReleaseDate(date);
        write(metadata);
        EXPECT_EQ(texts("TDRC"), std::vector<std::string>{date});
        EXPECT_EQ(frames<ID3v2::TextIdentificationFrame>("TDRC")[0]->textEncoding(), String::Latin1);
    }

    // A compilation is written as "1" or "0", and without one no TCMP frame is left.
    for (const auto &[compilation, expected] : {std::pair{std::optional<bool>(false), std::vector<std::string>{"0"}},
                                                std::pair{std::optional<bool>(true), std::vector<std::string>{"1"}},
                                                std::pair{std::optional<bool>(), std::vector<std::string>{}}}) {
        KMRAudioMetadata metadata;
        metadata.setCompilation(compilation);
        write(metadata);
        EXPECT_EQ(texts("TCMP"), expected);
    }
}

TEST_F(ID3v2TagTests, RatingsUpdateTheFirstPopularimeterKeepingOwnersAndCounters) {
    // Only the first POPM frame takes a changed rating. Its email and counter stay, and the second
    // frame is left as it was.
    addPopularimeter("a@example.org", 196, 5);
    addPopularimeter("b@example.org", 64, 9);
    KMRAudioMetadata metadata = read();
    metadata.setTitle("New"); // nothing else changed: both frames stay
    write(metadata);
    auto popularimeters = frames<ID3v2::PopularimeterFrame>("POPM");
    ASSERT_EQ(popularimeters.size(), 2u);
    EXPECT_EQ(popularimeters[1]->counter(), 9u);

    metadata.setRating(3);
    write(metadata);
    popularimeters = frames<ID3v2::PopularimeterFrame>("POPM");
    ASSERT_EQ(popularimeters.size(), 2u);
    EXPECT_EQ(popularimeters[0]->email(), "a@example.org");
    EXPECT_EQ(popularimeters[0]->rating(), 3);
    EXPECT_EQ(popularimeters[0]->counter(), 5u);
    EXPECT_EQ(popularimeters[1]->rating(), 64);

    // No rating removes every POPM frame, the second one too.
    metadata.setRating(std::nullopt);
    write(metadata);
    EXPECT_TRUE(tag.frameList("POPM").isEmpty());

    // A rating above 255 is written as 255, in a new frame with no email and a zero counter.
    metadata.setRating(300);
    write(metadata);
    popularimeters = frames<ID3v2::PopularimeterFrame>("POPM");
    ASSERT_EQ(popularimeters.size(), 1u);
    EXPECT_EQ(popularimeters[0]->email(), "");
    EXPECT_EQ(popularimeters[0]->rating(), 255);
    EXPECT_EQ(popularimeters[0]->counter(), 0u);
}

TEST_F(ID3v2TagTests, UnchangedKeysKeepTheirFramesExactly) {
    // The tag holds frames in several uncommon shapes: a two-value TPE1, two TCOM frames, a
    // lower-case replay gain TXXX with an RVA2 frame, a foreign MusicBrainz description, a comment
    // with a description, and a picture with its own MIME type.
    auto *artists = new ID3v2::TextIdentificationFrame("TPE1", String::UTF8);
    artists->setText(StringList(String("A")).append("B"));
    tag.addFrame(artists);
    addText("TRCK", "3/12");
    addText("TCOM", "X");
    addText("TCOM", "Y");
    addUserText("replaygain_track_gain", "-1.5 dB");
    addRelativeVolume("track", {{ID3v2::RelativeVolumeFrame::MasterVolume, -2.0f}});
    addUserText("MUSICBRAINZ_ALBUMID", "foreign");
    auto *comment = new ID3v2::CommentsFrame(String::UTF8);
    comment->setDescription("other");
    comment->setText("kept");
    tag.addFrame(comment);
    addPicture(Data{7, 7, 7}, ID3v2::AttachedPictureFrame::FrontCover, "original", "image/x-original");

    KMRAudioMetadata metadata = read();
    metadata.setTitle("New");
    // Only the title differs from what was read, so only TIT2 is written anew.
    write(metadata);
    EXPECT_EQ(dynamic_cast<const ID3v2::TextIdentificationFrame *>(tag.frameList("TPE1").front())->fieldList(),
              StringList(String("A")).append("B"));
    EXPECT_EQ(texts("TRCK"), std::vector<std::string>{"3/12"});
    EXPECT_EQ(texts("TCOM"), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(userTexts("replaygain_track_gain"), std::vector<std::string>{"-1.5 dB"});
    EXPECT_EQ(tag.frameList("RVA2").size(), 1u);
    EXPECT_EQ(userTexts("MUSICBRAINZ_ALBUMID"), std::vector<std::string>{"foreign"});
    EXPECT_EQ(texts("COMM"), std::vector<std::string>{"kept"});
    const auto pictures = frames<ID3v2::AttachedPictureFrame>("APIC");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->mimeType(), "image/x-original");
    EXPECT_EQ(pictures[0]->description(), "original");
    EXPECT_EQ(texts("TIT2"), std::vector<std::string>{"New"});

    // A changed value replaces its frames: one composer, one comment more, the artist as one value.
    metadata.setComposer("");
    // An empty composer is written as one frame with an empty text rather than removed. The new
    // comment takes the place of the one described "other".
    metadata.setArtist("C");
    metadata.setComment("new");
    write(metadata);
    EXPECT_EQ(texts("TCOM"), std::vector<std::string>{""});
    EXPECT_EQ(texts("TPE1"), std::vector<std::string>{"C"});
    EXPECT_EQ(texts("COMM"), std::vector<std::string>{"new"});
    // Keys set to nothing lose their frames.
    metadata.setComment(std::nullopt);
    metadata.setTitle(std::nullopt);
    write(metadata);
    EXPECT_TRUE(tag.frameList("COMM").isEmpty());
    EXPECT_TRUE(tag.frameList("TIT2").isEmpty());
}

TEST_F(ID3v2TagTests, PicturesTheModelHoldsStayAndOthersComeAndGo) {
    // The model's type 3 picture has the bytes of the "kept" frame, so that frame stays with its
    // own description and MIME type, while the "dropped" frame goes. New frames get image/png for
    // the PNG, an empty MIME type for the unknown image, and an empty description when the picture
    // has none.
    addPicture(Data{1}, ID3v2::AttachedPictureFrame::FrontCover, "kept", "image/x-kept");
    addPicture(Data{2}, ID3v2::AttachedPictureFrame::FrontCover, "dropped");
    KMRAudioMetadata metadata;
    metadata.attachPicture(Picture(Data{1}, 3, "another description"));
    metadata.attachPicture(Picture(tag_fixtures::PNGImage(4, 3), 4));
    metadata.attachPicture(Picture(tag_fixtures::UnknownImage(), 0, "unknown"));
    metadata.attachPicture(Picture(Data(), 0)); // no bytes: nothing to write
    write(metadata);
    const auto pictures = frames<ID3v2::AttachedPictureFrame>("APIC");
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0]->description(), "kept");
    EXPECT_EQ(pictures[0]->mimeType(), "image/x-kept");
    EXPECT_EQ(pictures[1]->mimeType(), "image/png");
    EXPECT_EQ(pictures[1]->type(), ID3v2::AttachedPictureFrame::BackCover);
    EXPECT_EQ(pictures[1]->description(), "");
    EXPECT_EQ(pictures[2]->mimeType(), "");
    EXPECT_EQ(pictures[2]->description(), "unknown");
    EXPECT_EQ(pictures[2]->picture(),
              ByteVector(tag_fixtures::UnknownImage().stringView().data(), tag_fixtures::UnknownImage().size()));

    // Without album art every APIC frame is removed.
    write(metadata, false);
    EXPECT_TRUE(tag.frameList("APIC").isEmpty());
}

TEST_F(ID3v2TagTests, MusicBrainzFramesAreReplacedByExactDescription) {
    // Both frames with the exact description are replaced by one, and the frame with another
    // description for the same ID stays.
    addUserText("MusicBrainz Album Id", "old");
    addUserText("MusicBrainz Album Id", "older");
    addUserText("MUSICBRAINZ_ALBUMID", "foreign");
    KMRAudioMetadata metadata;
    metadata.setMusicBrainzReleaseID("new");
    write(metadata);
    EXPECT_EQ(userTexts("MusicBrainz Album Id"), std::vector<std::string>{"new"});
    EXPECT_EQ(userTexts("MUSICBRAINZ_ALBUMID"), std::vector<std::string>{"foreign"});
}

// Every frame the writer makes, rendered and parsed again, reads back to the key it came from.
TEST_F(ID3v2TagTests, WrittenTagsReadBackToTheModel) {
    KMRAudioMetadata model;
    model.setTitle("Tïtle");
    model.setArtist("Artist");
    model.setAlbumTitle("Album");
    model.setAlbumArtist("Album Artist");
    model.setComposer("Compöser");
    model.setGenre("Genre");
    model.setReleaseDate("2004-05-03");
    model.setComment("Comment");
    model.setBpm(128);
    model.setRating(200);
    model.setTrackNumber(3);
    model.setTrackTotal(12);
    model.setCompilation(true);
    model.setDiscNumber(1);
    model.setDiscTotal(2);
    model.setLyrics("Lyrics\nin two lines");
    model.setIsrc("USRC17607839");
    model.setMusicBrainzReleaseID("release");
    model.setMusicBrainzRecordingID("recording");
    model.setTitleSortOrder("Title, The");
    model.setAlbumTitleSortOrder("Album, The");
    model.setArtistSortOrder("Artist, The");
    model.setAlbumArtistSortOrder("Album Artist, The");
    model.setComposerSortOrder("Composer, The");
    model.setGrouping("Grouping");
    model.setReplayGainTrackGain(-6.5);
    model.setReplayGainTrackPeak(0.5);
    model.setReplayGainAlbumGain(-7.25);
    model.setReplayGainAlbumPeak(0.75);
    model.attachPicture(Picture(tag_fixtures::JPEGImage(10, 20), 3, "front"));
    model.attachPicture(Picture(tag_fixtures::PNGImage(4, 3), 4));
    write(model);

    const auto parsed = tag_fixtures::parseID3v2(tag.render());
    KMRAudioMetadata read;
    addMetadataFromTagLibID3v2Tag(read, parsed.get());
    // Written replay gain reads back with a reference loudness of 89, so the expected model adds
    // it.
    KMRAudioMetadata expected = model;
    expected.setReplayGainReferenceLoudness(89.0);
    for (std::string_view key : KMRAudioMetadata::sharedKeySet())
        EXPECT_EQ(read.objectForKey(key), expected.objectForKey(key)) << key;
    ASSERT_EQ(read.attachedPictures().size(), 2u);
    EXPECT_EQ(read.attachedPictures()[0]->pictureDescription(), "front");
    // The back cover was written without a description, and it must come back equal to the model's
    // picture.
    EXPECT_TRUE(read.attachedPictures()[1]->isEqual(*model.attachedPictures()[1]));

    // Written again unchanged, the tag stays byte for byte what it was.
    const ByteVector rendered = parsed->render();
    kmr::setID3v2TagFromMetadata(&read, parsed.get(), true);
    EXPECT_EQ(parsed->render(), rendered);
}
