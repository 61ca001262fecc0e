/*
 * Tests how drag images are rendered: bitmapImageRep turns a point size, a scale and a paint
 * function into a bitmap, and snapshotImage captures what a widget draws. The pixel size is the
 * bounds times the scale, truncated, and the image's point size is worked back from those pixels.
 * Sizes that are not finite, are not positive or are too large yield a null image and a fault log,
 * without the paint function ever being called.
 */
#include "app/LXDragImages.h"
#include "platform/log/Logger.h"
#include "tests/support/UITest.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// Case three traced: 33.3 x 10.9 at scale 3 is 99.9 x 32.7 pixels, truncated to 99 x 32.
TEST(DragImageTest, ALayerRendersAtItsScaleInTheTruncatedPixelSize) {
    struct Case {
        QSizeF bounds;
        double scale;
        QSize pixels;
    };
    const Case cases[] = {
        {{100, 80}, 2.0, {200, 160}},
        {{100.7, 20}, 1.0, {100, 20}},
        {{33.3, 10.9}, 3.0, {99, 32}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bounds.width()) + " x " + std::to_string(c.bounds.height()) + " at " +
                     std::to_string(c.scale));
        const QRectF square(0, 0, 10, 10);
        const appkit::Image image =
            bitmapImageRep({c.bounds, c.scale, [&](QPainter &painter) { painter.fillRect(square, Qt::red); }});
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.qimage().size(), c.pixels);
        EXPECT_EQ(image.scale(), c.scale);
        // The point size comes from the truncated pixels, not the bounds: 100.7 at scale 1 becomes
        // 100 points, and 99 pixels at scale 3 become 33.
        EXPECT_DOUBLE_EQ(image.size().width(), c.pixels.width() / c.scale);
        // The paint function draws in points: its 10-point square covers 10 x scale pixels.
        const int inside = static_cast<int>(10 * c.scale) - 1;
        // At scale 2, inside is 19: pixel 19 is the square's last red one and pixel 20 is still
        // transparent, so the bitmap starts clear.
        EXPECT_EQ(image.qimage().pixelColor(inside, inside), QColor(Qt::red));
        EXPECT_EQ(image.qimage().pixelColor(inside + 1, inside + 1).alpha(), 0);
    }
    // When the bounds times the scale are whole pixels (200 x 160 here), the point size is the
    // bounds exactly. An empty paint function still gives an image.
    const appkit::Image exact = bitmapImageRep({{100, 80}, 2.0, {}});
    EXPECT_EQ(exact.size(), QSizeF(100, 80));
}

TEST(DragImageTest, ASizeThatIsNotFiniteOrTooLargeGivesANullImageAndAFault) {
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QSizeF bounds;
        double scale;
    };
    // 3e9 is past INT_MAX. 20000 x 20000 is 400 million pixels, over 256 MB even at one byte each.
    // 0.4 at scale 2 is 0.8 pixel, which truncates to zero width.
    const Case cases[] = {
        {"infinite width", {infinity, 10}, 1.0},
        {"NaN height", {10, nan}, 1.0},
        {"NaN scale", {10, 10}, nan},
        {"beyond an int", {3e9, 1}, 1.0},
        {"beyond 256 MB", {20000, 20000}, 1.0},
        {"empty", {0.4, 10}, 2.0},
        {"negative", {-10, 10}, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture in each case, so a fault logged by an earlier case cannot satisfy a
        // later check.
        const oslog::CaptureSink log;
        bool painted = false;
        const appkit::Image image = bitmapImageRep({c.bounds, c.scale, [&](QPainter &) { painted = true; }});
        EXPECT_TRUE(image.isNull());
        // The size is rejected before any painting starts.
        EXPECT_FALSE(painted);
        EXPECT_TRUE(log.contains(oslog::Level::fault, "Error rendering layer"));
    }
}

TEST(DragImageTest, ASnapshotHoldsWhatTheViewDrawsAtTheBoundsSize) {
    QWidget window;
    window.resize(200, 100);
    auto *view = new QWidget(&window);
    view->setGeometry(10, 10, 120, 30);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(20, 120, 220));
    view->setPalette(palette);
    window.show();
    // The snapshot covers the view's bounds (120 x 30), not the 200 x 100 window around it.
    const appkit::Image image = snapshotImage(view);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSizeF(120, 30));
    // The bottom-right pixel holds the palette's fill, so the auto-filled background is part of
    // the capture.
    EXPECT_EQ(image.qimage().pixelColor(image.qimage().width() - 1, image.qimage().height() - 1), QColor(20, 120, 220));
}
