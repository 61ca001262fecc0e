/*
 * Tests of the track metadata editor's header. They check the three header text fields and their
 * placeholders when one track of a list is shown and when several tracks are shown. They check
 * which previous and next buttons are visible and enabled, how the artwork view cycles through
 * shared images on a timer and shows an outline when there is none, and that decoded artwork keeps
 * its colours for every pixel format. Each case builds a sheet with the fixture's present, reads
 * widgets, and then dismisses the sheet and runs the loop until idle. That way the next case
 * starts from a newly presented editor.
 */
#include "ui/editors/LXTrackMetadataEditorBasicPane.h"

#include "tests/ui/editors/LXTrackMetadataEditorFixture.h"
#include "tests/support/PictureFormats.h"
#include "tests/support/ShownText.h"

#include "platform/appkit/Appearance.h"
#include "platform/appkit/ManualTimers.h"

namespace {

// The marker for a key whose tracks hold differing values. The header shows it as "<Multiple>" for
// one track of a list, and as "Multiple Artists" or "Multiple Albums" when several tracks are
// edited.
const LXMetadataValue multiple = LXMetadataMultipleValues();

// Only the row id and the encoded bytes vary between the test images. The other constructor
// arguments are fixed to a default UUID, 0 and empty data.
LXImage image(std::int64_t rowid, foundation::Data data) {
    return LXImage(rowid, foundation::UUID(), 0, std::move(data), foundation::Data());
}

class TrackMetadataHeaderTest : public TrackMetadataEditorTest {
protected:
    // Pairs a field's text with its placeholder. The defaulted == lets EXPECT_EQ compare whole
    // headers as vectors.
    struct Shown {
        std::string text;
        std::string placeholder;
        bool operator==(const Shown &) const = default;
    };
    // Reads the primary, secondary and tertiary fields in that order. The expectations depend on
    // it: one track of a list gives title, artist, album, while several tracks give artist, album
    // and an empty third field with no placeholder.
    std::vector<Shown> header() {
        std::vector<Shown> shown;
        for (appkit::TextField *field :
             {editor->primaryTextField(), editor->secondaryTextField(), editor->tertiaryTextField()}) {
            shown.push_back({field->stringValue(), field->placeholderString()});
        }
        return shown;
    }
    // Runs the loop until idle before the first grab so pending layout and loads land. It switches
    // the window to light and then dark appearance, idling after each switch so the grab shows the
    // repainted sheet. Each picture is saved under the name plus "-light" or "-dark".
    void shoot(const std::string &name) {
        test_support::runUntilIdle();
        for (const bool dark : {false, true}) {
            appkit::Appearance::setForWidget(editor->view()->window(),
                                             dark ? appkit::Appearance::darkAqua() : appkit::Appearance::aqua());
            test_support::runUntilIdle();
            test_support::saveTestArtefact(editor->view()->window()->grab().toImage(),
                                           name + (dark ? "-dark" : "-light"));
        }
    }
};

// fromList decides the mode. A TrackList of ids 1, 2, 3 starting at 2 makes a one-track-of-a-list
// sheet, and a null source makes a several-tracks sheet.
TEST_F(TrackMetadataHeaderTest, TheTwoModes) {
    struct Case {
        const char *name;
        LXTagMetadata::Values values;
        bool fromList;
        std::vector<Shown> expected;
    };
    const std::vector<Case> cases{
        {"one track of a list",
         {{KMRAudioMetadataKeyTitle, std::string("Song")},
          {KMRAudioMetadataKeyArtist, std::string("Ann")},
          {KMRAudioMetadataKeyAlbumTitle, std::string("Alpha")}},
         true,
         {{"Song", "Unknown Track"}, {"Ann", "Unknown Artist"}, {"Alpha", "Unknown Album"}}},
        {"one track of a list, without title and with differing artists",
         {{KMRAudioMetadataKeyArtist, multiple}},
         true,
         {{"", "Unknown Track"}, {"<Multiple>", "Unknown Artist"}, {"", "Unknown Album"}}},
        {"several tracks",
         {{KMRAudioMetadataKeyTitle, std::string("Song")},
          {KMRAudioMetadataKeyArtist, std::string("Ann")},
          {KMRAudioMetadataKeyAlbumTitle, std::string("Alpha")}},
         false,
         {{"Ann", "Unknown Artist"}, {"Alpha", "Unknown Album"}, {"", ""}}},
        {"several tracks, differing",
         {{KMRAudioMetadataKeyArtist, multiple}, {KMRAudioMetadataKeyAlbumTitle, multiple}},
         false,
         {{"Multiple Artists", "Unknown Artist"}, {"Multiple Albums", "Unknown Album"}, {"", ""}}},
        {"no values", {}, false, {{"", "Unknown Artist"}, {"", "Unknown Album"}, {"", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Arguments are the tag values, empty artwork, tab 0, the list "2", and the optional track
        // source.
        present(std::make_shared<LXTagMetadata>(c.values), std::make_shared<LXArtworkMetadata>(), 0, "2",
                c.fromList ? std::make_shared<TrackList>(std::vector<std::int64_t>{1, 2, 3}, 2) : nullptr);
        EXPECT_EQ(header(), c.expected);
        // The previous and next buttons are visible only when a track source was given.
        EXPECT_EQ(editor->previousTrackButton()->isVisible(), c.fromList);
        EXPECT_EQ(editor->nextTrackButton()->isVisible(), c.fromList);
        // Dismissing and idling before the next case makes each case start from a newly presented
        // editor.
        presenter->dismissViewController(editor);
        test_support::runUntilIdle();
    }
}

// A track's title, artist and album show in the header as written, whatever they hold.
TEST_F(TrackMetadataHeaderTest, TagsShowAsWritten) {
    // The " by" and " on" suffixes keep the three fields' texts distinct, so a value shown in the
    // wrong field fails the comparison.
    for (const std::string &text : test_support::hostileTexts()) {
        SCOPED_TRACE(text);
        present(std::make_shared<LXTagMetadata>(LXTagMetadata::Values{{KMRAudioMetadataKeyTitle, text},
                                                                      {KMRAudioMetadataKeyArtist, text + " by"},
                                                                      {KMRAudioMetadataKeyAlbumTitle, text + " on"}}),
                std::make_shared<LXArtworkMetadata>(), 0, "2",
                std::make_shared<TrackList>(std::vector<std::int64_t>{1, 2, 3}, 2));
        EXPECT_EQ(header(),
                  (std::vector<Shown>{
                      {text, "Unknown Track"}, {text + " by", "Unknown Artist"}, {text + " on", "Unknown Album"}}));
    }
}
// The enabled state follows the TrackList's starting position, even though the list string is "1"
// in every case. Starting at 1 disables previous, starting at 3 disables next, and starting at 2
// enables both.
TEST_F(TrackMetadataHeaderTest, PreviousAndNextAtTheEndsOfTheList) {
    struct Case {
        std::int64_t starting;
        bool previous;
        bool next;
    };
    for (const Case &c : {Case{1, false, true}, Case{2, true, true}, Case{3, true, false}}) {
        present(std::make_shared<LXTagMetadata>(), std::make_shared<LXArtworkMetadata>(), 0, "1",
                std::make_shared<TrackList>(std::vector<std::int64_t>{1, 2, 3}, c.starting));
        EXPECT_EQ(editor->previousTrackButton()->isEnabled(), c.previous) << c.starting;
        EXPECT_EQ(editor->nextTrackButton()->isEnabled(), c.next) << c.starting;
        presenter->dismissViewController(editor);
        test_support::runUntilIdle();
    }
}

TEST_F(TrackMetadataHeaderTest, SharedImagesCycleAndNoneShowsTheOutline) {
    // Manual timers replace real ones, so each advance below fires the artwork cycle
    // deterministically.
    appkit::ManualTimers timers;
    const std::vector<unsigned> colours{0xff0000, 0x00ff00, 0x0000ff};
    // Images are passed out of id order (30, 10, 20, 40). Id 40's bytes are not an image.
    present({}, {{30, image(30, encodedImage(colours[2], "PNG", QSize(300, 200)))},
                 {10, image(10, encodedImage(colours[0], "PNG", QSize(300, 200)))},
                 {20, image(20, encodedImage(colours[1], "PNG", QSize(300, 200)))},
                 {40, image(40, foundation::Data::fromString("no image"))}});
    appkit::ArtworkView *art = editor->artworkView();
    // While artwork is shown the view sits at 20,20 and is 96 by 96, with no outline.
    EXPECT_EQ(art->geometry(), QRect(20, 20, 96, 96));
    EXPECT_EQ(art->outlineWidth(), 0);
    // In ascending image id, decoded at most 96 points wide, the undecodable one left out.
    for (int step = 0; step < 4; ++step) {
        const QImage shown = art->image().qimage();
        ASSERT_FALSE(shown.isNull());
        EXPECT_LE(std::max(shown.width(), shown.height()), 96);
        // Alpha is masked off so only the RGB value is compared.
        EXPECT_EQ(shown.pixel(5, 5) & 0xffffff, colours[step % 3]) << step;
        timers.advance(dispatch::DispatchTimeInterval::seconds(5));
    }
    EXPECT_TRUE(timers.isRunning(LXTrackMetadataEditorViewController::artworkTimerName));
    // The test calls updateHeader after setArtwork before reading the view. With empty artwork the
    // view shows the 2-wide outline and no image, and the cycle timer stops.
    editor->setArtwork(std::make_shared<LXArtworkMetadata>());
    editor->updateHeader();
    EXPECT_EQ(art->outlineWidth(), 2);
    EXPECT_TRUE(art->image().qimage().isNull());
    EXPECT_FALSE(timers.isRunning(LXTrackMetadataEditorViewController::artworkTimerName));
    // Closing the sheet stops the cycle.
    editor->setArtwork(std::make_shared<LXArtworkMetadata>(
        LXArtworkMetadata::Values{{1, image(1, encodedImage(1, "PNG", QSize(300, 200)))},
                                  {2, image(2, encodedImage(2, "PNG", QSize(300, 200)))}}));
    // Two decodable images are enough to restart the cycle timer, which the assertion needs before
    // dismissal can be shown to stop it.
    editor->updateHeader();
    ASSERT_TRUE(timers.isRunning(LXTrackMetadataEditorViewController::artworkTimerName));
    presenter->dismissViewController(editor);
    test_support::runUntilIdle();
    EXPECT_FALSE(timers.isRunning(LXTrackMetadataEditorViewController::artworkTimerName));
}

TEST_F(TrackMetadataHeaderTest, Screenshots) {
    // Values mix shared, differing, integer and float entries so each of the four panes has
    // something to show in the screenshots. The second image does not decode.
    present({{KMRAudioMetadataKeyTitle, multiple},
             {KMRAudioMetadataKeyArtist, std::string("The Artist")},
             {KMRAudioMetadataKeyAlbumTitle, multiple},
             {KMRAudioMetadataKeyTrackNumber, multiple},
             {KMRAudioMetadataKeyTrackTotal, std::int64_t{12}},
             {KMRAudioMetadataKeyDiscNumber, multiple},
             {KMRAudioMetadataKeyCompilation, multiple},
             {KMRAudioMetadataKeyRating, std::int64_t{3}},
             {KMRAudioMetadataKeyReleaseDate, std::string("2004")},
             {KMRAudioMetadataKeyTitleSortOrder, multiple},
             {KMRAudioMetadataKeyArtistSortOrder, std::string("Artist, The")},
             {KMRAudioMetadataKeyReplayGainTrackGain, multiple},
             {KMRAudioMetadataKeyReplayGainTrackPeak, 0.98765f},
             {KMRAudioMetadataKeyReplayGainAlbumGain, -4.2f},
             {LXMetadataKeyPlaybackStartTime, 1.5f}},
            {{1, image(1, encodedImage(0xcc8800, "PNG", QSize(300, 200)))},
             {2, image(2, foundation::Data::fromString("no image"))}});
    // Tab names in tab order; each index is selected, then shot under "track-metadata-editor-"
    // plus its name.
    const char *names[] = {"basic", "sorting", "replaygain", "artwork"};
    for (int tab = 0; tab < 4; ++tab) {
        selectTab(tab);
        shoot(std::string("track-metadata-editor-") + names[tab]);
    }
    // The header of tracks without artwork: the dashed outline.
    editor->setArtwork(std::make_shared<LXArtworkMetadata>());
    // The header is refreshed after clearing the artwork, and the basic tab is reselected before
    // the no-artwork shot.
    editor->updateHeader();
    selectTab(0);
    shoot("track-metadata-editor-no-artwork");
}

// The header's artwork looks like its picture whatever the picture's pixel format.
TEST_F(TrackMetadataHeaderTest, ArtworkOfEveryPixelFormatKeepsItsColours) {
    // Each picture's longer side must come out exactly 96, unlike the cycle test's at-most-96.
    // showsHalvesOf checks that both halves keep their colours after decoding and scaling.
    for (const test_support::TwoHalvesPicture &picture : test_support::twoHalvesPictures()) {
        SCOPED_TRACE(picture.name);
        present({}, {{1, image(1, picture.data)}});
        const QImage shown = editor->artworkView()->image().qimage();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(std::max(shown.width(), shown.height()), 96);
        EXPECT_TRUE(test_support::showsHalvesOf(shown, picture));
        presenter->dismissViewController(editor);
        test_support::runUntilIdle();
    }
}

} // namespace
