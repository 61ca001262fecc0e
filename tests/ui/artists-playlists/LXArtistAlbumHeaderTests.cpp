/*
 * Checks the album header view's texts, artwork cycling and play button through its public
 * accessors. Cycling runs on manual timers, so it moves on only when the test calls fireDue or
 * advance. Each test configures a header with an album summary and reads back what it shows.
 * Configuring again, configuring with nullopt, or calling prepareForReuse must undo what the
 * earlier configuration left behind.
 */
#include "tests/support/UITest.h"

#include "ui/artists-playlists/LXArtistAlbumHeader.h"

#include "platform/appkit/Image.h"
#include "platform/appkit/ManualTimers.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// A 40 by 40 image of one colour, so the image on screen can be identified from a single pixel.
QImage solid(QColor color) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Fixed texts with 185 seconds, one track and one disc, which give "3 minutes, 5 seconds" (185 =
// 3·60 + 5); only the thumbnails change between tests.
LXArtistAlbumSummary content(std::vector<QImage> thumbnails) {
    return {"Album Title", "Artist Name", 185, 1, 1, std::move(thumbnails)};
}

} // namespace

TEST(LXArtistAlbumHeaderTest, ShowsTheTextsAndTheOutlineWithoutArtwork) {
    LXArtistAlbumHeader header;
    header.resize(500, 100);
    header.configure(content({}));
    EXPECT_EQ(header.albumTextField()->stringValue(), "Album Title");
    EXPECT_EQ(header.artistTextField()->stringValue(), "Artist Name");
    EXPECT_EQ(header.summaryTextField()->stringValue(), "1 track  |  3 minutes, 5 seconds");
    // In a 500 by 100 header the artwork is an 80 by 80 square inset by 10 on each side, which is
    // the height less 10 top and bottom.
    EXPECT_EQ(header.artView()->geometry(), QRect(10, 10, 80, 80));
    EXPECT_TRUE(header.artView()->image().isNull());
    EXPECT_EQ(header.shownImage(), std::nullopt);
    EXPECT_FALSE(header.isCycling());
    EXPECT_TRUE(header.playButton()->isHidden());
    test_support::saveTestArtefact(header.grab().toImage(), "LXArtistAlbumHeader-placeholder");

    // Configuring with nullopt empties the texts set above.
    header.configure(std::nullopt);
    EXPECT_EQ(header.albumTextField()->stringValue(), "");
    EXPECT_EQ(header.summaryTextField()->stringValue(), "");
}

TEST(LXArtistAlbumHeaderTest, CyclesSeveralImagesEveryFiveSecondsAndAReconfigurationKeepsOneCycle) {
    // Declared before the header so that it outlives it; the counts below are keyed by the
    // header's name.
    appkit::ManualTimers timers;
    LXArtistAlbumHeader header;
    header.resize(500, 100);
    header.configure(content({solid(Qt::red), solid(Qt::green), solid(Qt::blue)}));
    // Running the due timers puts the first image up, so index 0 is shown before any interval
    // passes.
    timers.fireDue();
    EXPECT_EQ(header.shownImage(), 0u);
    test_support::saveTestArtefact(header.grab().toImage(), "LXArtistAlbumHeader-artwork");
    std::vector<std::size_t> shown;
    // Four 5-second steps over three images wrap around: 1, 2, then back to 0, then 1.
    for (int step = 0; step < 4; ++step) {
        timers.advance(dispatch::DispatchTimeInterval::seconds(5));
        shown.push_back(*header.shownImage());
    }
    EXPECT_EQ(shown, (std::vector<std::size_t>{1, 2, 0, 1}));

    // Configured again before reuse: one cycle, of the new images only.
    header.configure(content({solid(Qt::black), solid(Qt::white)}));
    timers.fireDue();
    // Exactly one timer is running for the header, so the second configure replaced the earlier
    // cycle rather than adding to it.
    EXPECT_EQ(timers.runningCount("LXArtistAlbumHeader"), 1u);
    EXPECT_EQ(header.shownImage(), 0u);
    timers.advance(dispatch::DispatchTimeInterval::seconds(5));
    EXPECT_EQ(header.shownImage(), 1u);
    // Index 1 of the new images is the white one, identified by its top-left pixel.
    EXPECT_EQ(header.artView()->image().qimage().pixelColor(0, 0), QColor(Qt::white));

    // One image: no cycle. Reuse stops any cycle and forgets the album.
    header.configure(content({solid(Qt::red)}));
    timers.fireDue();
    EXPECT_EQ(timers.runningCount("LXArtistAlbumHeader"), 0u);
    header.configure(content({solid(Qt::black), solid(Qt::white)}));
    // Set directly so that prepareForReuse can be seen to clear it.
    header.album = 4;
    header.prepareForReuse();
    EXPECT_EQ(timers.runningCount("LXArtistAlbumHeader"), 0u);
    EXPECT_EQ(header.album, std::nullopt);
    EXPECT_TRUE(header.playButton()->isHidden());
}

TEST(LXArtistAlbumHeaderTest, ThePlayButtonShowsWhileThePointerIsOverTheArtworkAndPlaysNothingWithoutAnAlbum) {
    LXArtistAlbumHeader header;
    header.configure(content({}));
    header.mouseEntered(appkit::Event());
    EXPECT_FALSE(header.playButton()->isHidden());
    // No album is set, so play is called with a null sender and must do nothing.
    header.play(nullptr);
    header.mouseExited(appkit::Event());
    EXPECT_TRUE(header.playButton()->isHidden());
}
