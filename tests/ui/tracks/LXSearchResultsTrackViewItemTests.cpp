/*
 * Tests the track item's two text lines, its artwork (a placeholder, one thumbnail, or several
 * cycled by a timer), its selection colours, its reuse, and the clipping of long lines. Before
 * each test the fixture sizes the view to 280 by 44 and lays it out, which fixes where the art
 * square sits. The helpers read the title, the second line, and the colour at the art image's
 * top-left pixel. Time moves only through advanceSeconds on the ManualTimers member, so the tests
 * can check which thumbnail shows at each second and which timers are running.
 */
#include "ui/tracks/LXSearchResultsTrackViewItem.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/ManualTimers.h"
#include "platform/appkit/TextField.h"
#include "tests/support/TextFieldShown.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tiny image has one solid colour, so any pixel tells which thumbnail is shown.
QImage picture(QColor colour) {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

LXTrackSearchResult withThumbnails(std::vector<QColor> colours) {
    // Title, artist and album are fixed; only the thumbnail list differs between calls.
    LXTrackSearchResult result{"Title", "Artist", "Album", {}};
    for (const QColor &colour : colours)
        result.thumbnails.push_back(picture(colour));
    return result;
}

class TrackItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A height of 44 makes the art square 40 by 40 at (2, 2), as the artwork test expects.
        item->view()->resize(280, 44);
        item->viewDidLayout();
    }

    std::string title() const { return item->textField()->stringValue(); }
    std::string secondLine() const { return item->secondaryTextField()->stringValue(); }
    QColor shownColour() const { return item->artView()->image().qimage().pixelColor(0, 0); }
    void advanceSeconds(int seconds) { timers.advance(dispatch::DispatchTimeInterval::seconds(seconds)); }

    appkit::ManualTimers timers;
    std::shared_ptr<LXSearchResultsTrackViewItem> item = std::make_shared<LXSearchResultsTrackViewItem>();
};

} // namespace

TEST_F(TrackItemTest, TheLinesShowTitleArtistAndAlbum) {
    struct Case {
        const char *name;
        std::optional<LXTrackSearchResult> result;
        std::string title;
        std::string secondLine;
    };
    for (const Case &entry : {
             // The second line is "artist - album"; without an artist it is empty even when the
             // album is present, and an empty album still leaves "Ann - ".
             Case{"everything", LXTrackSearchResult{"Song", "Ann", "Alpha", {}}, "Song", "Ann - Alpha"},
             Case{"no album", LXTrackSearchResult{"Song", "Ann", std::nullopt, {}}, "Song", "Ann"},
             Case{"no artist", LXTrackSearchResult{"Song", std::nullopt, "Alpha", {}}, "Song", ""},
             Case{"no title", LXTrackSearchResult{std::nullopt, "Ann", "Alpha", {}}, "", "Ann - Alpha"},
             Case{"an empty title", LXTrackSearchResult{"", "Ann", "", {}}, "", "Ann - "},
             Case{"no result", std::nullopt, "", ""},
         }) {
        // Each case first shows "Earlier" text, so a configure that left a line unchanged would
        // fail the case.
        item->configure(LXTrackSearchResult{"Earlier", "Earlier", "Earlier", {}});
        item->configure(entry.result);
        EXPECT_EQ(title(), entry.title) << entry.name;
        EXPECT_EQ(secondLine(), entry.secondLine) << entry.name;
    }
}

TEST_F(TrackItemTest, ArtworkShowsThePlaceholderOneThumbnailOrCyclesThroughSeveral) {
    item->configure(std::nullopt);
    // With no result, the art view shows no image and draws its outline at artOutlineWidth.
    EXPECT_EQ(item->artView()->outlineWidth(), LXSearchResultsTrackViewItem::artOutlineWidth);
    EXPECT_TRUE(item->artView()->image().isNull());
    // The square: 4 smaller than the row, 2 from the leading edge, centred.
    EXPECT_EQ(item->artView()->geometry(), QRect(2, 2, 40, 40));

    item->configure(withThumbnails({Qt::red}));
    // A thumbnail replaces the outline with the picture.
    EXPECT_EQ(item->artView()->outlineWidth(), 0);
    EXPECT_EQ(shownColour(), QColor(Qt::red));
    EXPECT_FALSE(item->isCycling());
    // A single thumbnail needs no timer.
    EXPECT_TRUE(timers.running().empty());

    item->configure(withThumbnails({Qt::red, Qt::green, Qt::blue}));
    EXPECT_EQ(shownColour(), QColor(Qt::red));
    ASSERT_EQ(timers.running().size(), 1u);
    // Several thumbnails run one repeating timer with a 5 second interval and 250 ms leeway.
    EXPECT_EQ(timers.running()[0].interval, dispatch::DispatchTimeInterval::seconds(5));
    EXPECT_EQ(timers.running()[0].leeway, dispatch::DispatchTimeInterval::milliseconds(250));
    // The picture changes only when a full 5 seconds have passed: red until second 5, then green,
    // blue at 10, and red again at 15 as the cycle wraps around.
    advanceSeconds(4);
    EXPECT_EQ(shownColour(), QColor(Qt::red));
    advanceSeconds(1);
    EXPECT_EQ(shownColour(), QColor(Qt::green));
    advanceSeconds(5);
    EXPECT_EQ(shownColour(), QColor(Qt::blue));
    advanceSeconds(5);
    EXPECT_EQ(shownColour(), QColor(Qt::red));
}

TEST_F(TrackItemTest, AReconfiguredItemCyclesOnlyItsOwnThumbnails) {
    struct Case {
        const char *name;
        std::optional<LXTrackSearchResult> next;
        bool placeholder;
    };
    for (const Case &entry : {Case{"one thumbnail", withThumbnails({Qt::yellow}), false},
                              Case{"no thumbnail", withThumbnails({}), true}, Case{"no result", std::nullopt, true}}) {
        // Each case starts from a running cycle that has already moved on to green.
        item->configure(withThumbnails({Qt::red, Qt::green, Qt::blue}));
        advanceSeconds(5);
        item->configure(entry.next);
        EXPECT_FALSE(item->isCycling()) << entry.name;
        // Twenty more seconds would have changed a picture four times if the old timer were still
        // running.
        advanceSeconds(20);
        if (entry.placeholder) {
            EXPECT_TRUE(item->artView()->image().isNull()) << entry.name;
            EXPECT_EQ(item->artView()->outlineWidth(), LXSearchResultsTrackViewItem::artOutlineWidth) << entry.name;
        } else {
            EXPECT_EQ(shownColour(), QColor(Qt::yellow)) << entry.name;
        }
    }
    // A new cycle starts from its own first thumbnail, on its own schedule.
    item->configure(withThumbnails({Qt::red, Qt::green}));
    // The first cycle is 3 seconds into its 5 second interval when it is replaced.
    advanceSeconds(3);
    item->configure(withThumbnails({Qt::blue, Qt::yellow}));
    advanceSeconds(3);
    // Six seconds after the first cycle began, blue still shows, so the new cycle's timer started
    // again from zero.
    EXPECT_EQ(shownColour(), QColor(Qt::blue));
    advanceSeconds(2);
    EXPECT_EQ(shownColour(), QColor(Qt::yellow));
    // Replacing a cycle leaves one timer, not two.
    EXPECT_EQ(timers.running().size(), 1u);
}

TEST_F(TrackItemTest, SelectionAndReuseSetTheLinesColours) {
    item->configure(withThumbnails({Qt::red, Qt::green}));
    // Selection turns both lines to the alternate selected text colour; deselecting restores label
    // and secondary label colours.
    item->setSelected(true);
    EXPECT_EQ(item->textField()->textColor(), appkit::Color::alternateSelectedControlTextColor());
    EXPECT_EQ(item->secondaryTextField()->textColor(), appkit::Color::alternateSelectedControlTextColor());
    item->setSelected(false);
    EXPECT_EQ(item->textField()->textColor(), appkit::Color::labelColor());
    EXPECT_EQ(item->secondaryTextField()->textColor(), appkit::Color::secondaryLabelColor());

    item->setSelected(true);
    // Reuse stops the cycle and restores unselected colours, even though the item was selected.
    item->prepareForReuse();
    EXPECT_FALSE(item->isCycling());
    EXPECT_EQ(item->secondaryTextField()->textColor(), appkit::Color::secondaryLabelColor());
}

// A title or second line longer than the row shows its beginning.
TEST_F(TrackItemTest, LongLinesShowTheirBeginnings) {
    item->configure(LXTrackSearchResult{"A rather long title that might not fit into the row",
                                        "An artist with a long name",
                                        "An album with a long title",
                                        {}});
    // showsBeginning checks that the field shows the start of its text when the text is too long
    // for the row.
    EXPECT_TRUE(test_support::showsBeginning(*item->textField(), "A rather long"));
    EXPECT_TRUE(test_support::showsBeginning(*item->secondaryTextField(), "An artist with"));
}
