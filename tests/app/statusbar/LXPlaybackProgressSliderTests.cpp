/*
 * Tests the playback progress slider and its cell: the cell's bar geometry at different height
 * scales, the hover animation that grows and shrinks that scale, and the colours painted for the
 * played and unplayed parts. The fixture puts a 200 x 12 slider into a 240 x 40 window and sends
 * it enter and leave events directly, so no real pointer is needed. The near and over helpers let
 * pixel checks allow for rounding and for a translucent track drawn over the window's background.
 */
#include "app/LXPlaybackProgressSlider.h"
#include "tests/support/UITest.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

class ProgressSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(240, 40);
        slider = new LXPlaybackProgressSlider(&window);
        // The slider's origin is (20, 14) in the window. enter() works out its window and global
        // points from this.
        slider->setGeometry(20, 14, 200, 12);
        window.show();
    }

    void enter() {
        // The local point (10, 6) lies inside the slider. Adding the slider's origin (20, 14)
        // gives (30, 20), the point passed as both the scene and the global position.
        QEnterEvent event(QPointF(10, 6), QPointF(30, 20), QPointF(30, 20));
        QApplication::sendEvent(slider, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(slider, &event);
    }
    // Reads the scale the hover animation is driving right now.
    double heightScale() const { return slider->cell().heightScale(); }

    QWidget window;
    LXPlaybackProgressSlider *slider = nullptr;
};

// Each channel within the tolerance.
bool near(QColor actual, QColor expected, int tolerance) {
    // Alpha is not compared, only red, green and blue.
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QColor over(QColor top, QColor below) {
    const double alpha = top.alphaF();
    const auto mix = [&](double a, double b) { return a * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(float(mix(top.redF(), below.redF())), float(mix(top.greenF(), below.greenF())),
                            float(mix(top.blueF(), below.blueF())));
}

} // namespace

TEST(ProgressSliderCellTest, TheBarGrowsAboutTheStandardBarsCentreLineFlippedOrNot) {
    struct Case {
        QRectF bounds;
        double scale;
        bool flipped;
    };
    // Covers both flip states at several scales, including bounds that are offset and have a
    // fractional width, where rounding would show up.
    const Case cases[] = {
        {{0, 0, 200, 12}, 1.0, true},   {{0, 0, 200, 12}, 1.0, false},   {{0, 0, 200, 12}, 1.25, true},
        {{0, 0, 200, 12}, 1.25, false}, {{10, 3, 90.5, 21}, 1.25, true}, {{10, 3, 90.5, 21}, 1.125, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bounds.height()) + " high, scale " + std::to_string(c.scale) +
                     (c.flipped ? ", flipped" : ", unflipped"));
        LXPlaybackProgressSliderCell cell;
        cell.setHeightScale(c.scale);
        const QRectF standard = LXPlaybackProgressSliderCell::standardBarRect(c.bounds, c.flipped);
        const QRectF bar = cell.barRectFlipped(c.bounds, c.flipped);
        // The standard bar sits centred vertically in the bounds. The scaled bar must then keep
        // that centre line.
        EXPECT_DOUBLE_EQ(standard.center().y(), c.bounds.center().y());
        EXPECT_DOUBLE_EQ(bar.x(), standard.x());
        EXPECT_DOUBLE_EQ(bar.width(), standard.width());
        // Only the thickness scales: the x position and the width stay those of the standard bar.
        EXPECT_DOUBLE_EQ(bar.height(), LXPlaybackProgressSliderCell::barThickness * c.scale);
        // midY(r) - h / 2: the top edge flipped, the bottom edge unflipped; the same centre line either way.
        EXPECT_DOUBLE_EQ(bar.y(), standard.center().y() - bar.height() / 2);
        EXPECT_DOUBLE_EQ(bar.center().y(), standard.center().y());
        // The cell draws no knob, whatever the flip.
        EXPECT_TRUE(cell.knobRectFlipped(c.flipped).isNull());
    }
}

TEST_F(ProgressSliderTest, AnInterruptedHoverShrinksBackFromWhereItWasToExactlyOne) {
    enter();
    // Waits only until growth has begun, so the leave can arrive while the bar is still growing.
    ASSERT_TRUE(test_support::runUntil([&] { return heightScale() > 1.0; }));
    leave();
    const double turned = heightScale();
    // The shrink starts from wherever growth had reached, never beyond the full hover scale.
    EXPECT_LE(turned, LXPlaybackProgressSlider::heightScale);
    ASSERT_TRUE(test_support::runUntil([&] { return !slider->isAnimating(); }));
    // An exact comparison: the shrink must end on 1.0, not just near it.
    EXPECT_EQ(heightScale(), 1.0);
}

TEST_F(ProgressSliderTest, AHoverGrowsToItsScaleAndASecondEnterChangesNothing) {
    enter();
    ASSERT_TRUE(test_support::runUntil([&] { return !slider->isAnimating(); }));
    EXPECT_EQ(heightScale(), LXPlaybackProgressSlider::heightScale);
    enter();
    // A second enter does start an animation again, yet it ends on the same scale.
    EXPECT_TRUE(slider->isAnimating());
    ASSERT_TRUE(test_support::runUntil([&] { return !slider->isAnimating(); }));
    EXPECT_EQ(heightScale(), LXPlaybackProgressSlider::heightScale);
    leave();
    ASSERT_TRUE(test_support::runUntil([&] { return !slider->isAnimating(); }));
    EXPECT_EQ(heightScale(), 1.0);
}

TEST_F(ProgressSliderTest, PaintsThePlayedPartInTheAccentColourOverTheTrack) {
    // Both colours are resolved against the slider, so they match what it paints in its current
    // appearance.
    const QColor accent = slider->cell().fillColor().resolved(slider);
    const QColor track = slider->cell().backgroundColor().resolved(slider);
    struct Case {
        double value;
        bool leftPlayed;
        bool middlePlayed;
        bool rightPlayed;
    };
    // Columns at 10 %, just right of 50 % and 90 % of the width.
    const Case cases[] = {{0.0, false, false, false}, {0.5, true, false, false}, {1.0, true, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value));
        slider->setDoubleValue(c.value);
        const QImage image = slider->grab().toImage();
        test_support::saveTestArtefact(image, "progress-slider-" + std::to_string(int(c.value * 100)));
        // The grab may have a device pixel ratio above 1, so point coordinates are scaled into
        // pixels. y is the middle of the 12-point-high slider.
        const double scale = image.devicePixelRatio();
        const int y = static_cast<int>(6 * scale);
        // The top row at mid-width is taken to be outside the bar, so it gives the background the
        // translucent track is blended onto.
        const QColor background = image.pixelColor(static_cast<int>(100 * scale), 0);
        for (const auto &[x, played] : {std::pair{20, c.leftPlayed}, {104, c.middlePlayed}, {180, c.rightPlayed}}) {
            const QColor pixel = image.pixelColor(static_cast<int>(x * scale), y);
            SCOPED_TRACE("x " + std::to_string(x) + ": " + pixel.name().toStdString());
            if (played) {
                // The gradient runs from the colour to its 10 % shadow.
                EXPECT_TRUE(near(pixel, accent, 28)) << accent.name().toStdString();
            } else {
                // Only rounding is allowed for here: the unplayed part is the flat track colour
                // over the background.
                EXPECT_TRUE(near(pixel, over(track, background), 3)) << over(track, background).name().toStdString();
            }
        }
    }
}
