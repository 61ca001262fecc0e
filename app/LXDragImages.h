#pragma once

#include "platform/appkit/Image.h"

#include <QSizeF>

#include <functional>

class QPainter;
class QWidget;

// The drag images of the browsers. The user interface has no layer tree: a layer here is what one would
// draw, its bounds in points (fractional allowed), its scale and the function that paints it in points.
struct LXLayer {
    QSizeF bounds;
    double contentsScale = 1.0;
    std::function<void(QPainter &painter)> paint;
};

// The layer as drawn now, in an image of bounds x contentsScale pixels (each truncated towards zero) at
// that scale, transparent where the layer paints nothing. A pixel size that is not finite, not positive or
// larger than an image may be (256 MB of pixels) is a caller's mistake: logged at fault level, and the
// image is null.
appkit::Image bitmapImageRep(const LXLayer &layer);

// What the view draws in its bounds now, at the screen's scale, its size in points the bounds' size.
appkit::Image snapshotImage(QWidget *view);
