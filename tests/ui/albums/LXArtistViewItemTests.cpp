/*
 * Tests LXArtistViewItem's layout, its name and artwork, the timer that cycles thumbnails, and its
 * drag image. Each test gets a fresh item shown at 300 × 48. ManualTimers replaces real time, so
 * cycling only happens when a test calls advance(). Every thumbnail comes from filled() as one
 * solid colour, so shown() can tell which thumbnail is displayed from a single pixel.
 */
#include "tests/ui/albums/LXCollectionFixture.h"

#include "ui/albums/LXArtistViewItem.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/ManualTimers.h"
#include "platform/appkit/TextField.h"
#include "tests/support/UITest.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using albums_tests::filled;
using dispatch::DispatchTimeInterval;

class LXArtistViewItemTest : public ::testing::Test {
protected:
    // Waits for the art view to get a real width so the geometry checks see a finished layout; if
    // it never does, ASSERT ends the test here.
    void SetUp() override {
        item->view()->resize(300, 48);
        item->view()->show();
        ASSERT_TRUE(test_support::runUntil([&] { return item->artView()->width() > 0; }));
    }
    // Hides the view, releases the item, then drains pending events so nothing it queued runs
    // during the next test.
    void TearDown() override {
        item->view()->hide();
        item.reset();
        test_support::runUntilIdle();
    }

    // The colour of the artwork shown, or none for the placeholder.
    std::optional<QColor> shown() const {
        // A null image means the art view is showing the placeholder instead of a thumbnail.
        const appkit::Image &image = item->artView()->image();
        if (image.isNull())
            return std::nullopt;
        // Any pixel of a solid thumbnail gives its colour; (0, 0) is used.
        return image.qimage().pixelColor(0, 0);
    }
    // The placeholder is the dashed circle: no image and a 2-point outline. With artwork the
    // outline width drops to 0.
    bool showsPlaceholder() const { return !shown() && item->artView()->outlineWidth() == 2; }
    // Moves the manual clock forward; any timer that falls due in that span fires.
    void advance(int seconds) { timers.advance(DispatchTimeInterval::seconds(seconds)); }

    // Declared before item, so it is constructed before the item and destroyed after it.
    appkit::ManualTimers timers;
    std::shared_ptr<LXArtistViewItem> item = std::make_shared<LXArtistViewItem>();
};

// 48 high less 8 gives a 40-point circle at (4, 4), so its right edge is 4 + 40 = 44 and the text
// must start at or beyond it.
TEST_F(LXArtistViewItemTest, TheCircleIsTheHeightLessEightFourPointsFromTheLeftEdge) {
    EXPECT_EQ(item->artView()->geometry(), QRect(4, 4, 40, 40));
    EXPECT_TRUE(item->artView()->masksToEllipse());
    EXPECT_GE(item->textField()->x(), 44);
}

// With no thumbnails, or with one, nothing cycles, so no timer named "LXArtistViewItem" should be
// running.
TEST_F(LXArtistViewItemTest, NoThumbnailsShowTheDashedCircleAndOneShowsWithoutCycling) {
    item->configure(LXArtistSummary{"Nina", {}});
    EXPECT_EQ(item->textField()->stringValue(), "Nina");
    EXPECT_TRUE(showsPlaceholder());
    EXPECT_FALSE(timers.isRunning("LXArtistViewItem"));

    item->configure(LXArtistSummary{"Nina", {filled(Qt::red)}});
    EXPECT_EQ(shown(), QColor(Qt::red));
    EXPECT_EQ(item->artView()->outlineWidth(), 0);
    EXPECT_FALSE(timers.isRunning("LXArtistViewItem"));

    // No summary empties the name; an empty name empties it too but keeps the artwork.
    item->configure(std::nullopt);
    EXPECT_EQ(item->textField()->stringValue(), "");
    EXPECT_TRUE(showsPlaceholder());
    item->configure(LXArtistSummary{"", {filled(Qt::blue)}});
    EXPECT_EQ(item->textField()->stringValue(), "");
    EXPECT_EQ(shown(), QColor(Qt::blue));
}

// Three thumbnails start one timer: 5 s interval, 250 ms leeway. Three fires step red → green →
// blue → red, wrapping back to the first.
TEST_F(LXArtistViewItemTest, SeveralThumbnailsCycleEveryFiveSecondsInOrder) {
    item->configure(LXArtistSummary{"Nina", {filled(Qt::red), filled(Qt::green), filled(Qt::blue)}});
    ASSERT_EQ(timers.running().size(), 1u);
    EXPECT_EQ(timers.running()[0].interval, DispatchTimeInterval::seconds(5));
    EXPECT_EQ(timers.running()[0].leeway, DispatchTimeInterval::milliseconds(250));
    std::vector<QColor> seen{*shown()};
    for (int fire = 0; fire < 3; ++fire) {
        advance(5);
        seen.push_back(*shown());
    }
    EXPECT_EQ(seen, (std::vector<QColor>{Qt::red, Qt::green, Qt::blue, Qt::red}));

    // Reuse stops the cycle; the next artist starts from its own first thumbnail.
    item->prepareForReuse();
    EXPECT_FALSE(timers.isRunning("LXArtistViewItem"));
    advance(10);
    EXPECT_EQ(shown(), QColor(Qt::red));
    item->configure(LXArtistSummary{"Odetta", {filled(Qt::yellow), filled(Qt::cyan)}});
    EXPECT_EQ(shown(), QColor(Qt::yellow));
}

// Nina's timer is 3 s into its interval when Odetta replaces it. A fresh 5 s timer fires at 5 s
// and 10 s of the 12 one-second steps, which records yellow, cyan, yellow. If Nina's timer had
// kept running, it would fire at 2, 7 and 12 s and record one more change.
TEST_F(LXArtistViewItemTest, AReconfiguredItemCyclesOnlyItsOwnThumbnails) {
    item->configure(LXArtistSummary{"Nina", {filled(Qt::red), filled(Qt::green), filled(Qt::blue)}});
    advance(3);
    item->configure(LXArtistSummary{"Odetta", {filled(Qt::yellow), filled(Qt::cyan)}});
    EXPECT_EQ(timers.runningCount("LXArtistViewItem"), 1u);
    std::vector<QColor> seen{*shown()};
    for (int second = 0; second < 12; ++second) {
        advance(1);
        if (seen.back() != *shown())
            seen.push_back(*shown());
    }
    EXPECT_EQ(seen, (std::vector<QColor>{Qt::yellow, Qt::cyan, Qt::yellow}));
    // Configured without artwork, nothing cycles into the placeholder.
    item->configure(std::nullopt);
    // 20 s would be four fires; the placeholder must still be there afterwards.
    advance(20);
    EXPECT_TRUE(showsPlaceholder());
}

// The icon component sits at the art view's frame. Its centre is the thumbnail colour, and its
// corner pixel is transparent because the square's corner lies outside the circle.
TEST_F(LXArtistViewItemTest, TheDragImageAddsTheCircleAsDrawn) {
    item->configure(LXArtistSummary{"Nina", {filled(Qt::red)}});
    const std::vector<appkit::DraggingImageComponent> components = item->draggingImageComponents();
    ASSERT_FALSE(components.empty());
    const appkit::DraggingImageComponent &art = components.back();
    EXPECT_EQ(art.key, appkit::DraggingImageComponentKey::icon);
    EXPECT_EQ(art.frame, QRectF(4, 4, 40, 40));
    ASSERT_FALSE(art.contents.isNull());
    const QImage &pixels = art.contents.qimage();
    EXPECT_EQ(pixels.pixelColor(pixels.width() / 2, pixels.height() / 2), QColor(Qt::red));
    EXPECT_EQ(pixels.pixelColor(0, 0).alpha(), 0) << "cut to the circle";
}

} // namespace
