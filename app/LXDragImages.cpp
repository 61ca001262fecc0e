/*
 * Renders a paint function into a premultiplied ARGB bitmap at the layer's scale. It first checks
 * that the pixel size is finite, at least one pixel each way, within int and within the byte
 * bound; otherwise it logs a fault and returns a null image. snapshotImage leaves the work to
 * Image::grab.
 */
#include "app/LXDragImages.h"

#include "platform/log/Logger.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

namespace {

// The bound that Image::fromData puts on decoded images, for the same reason: a drag image of that size is
// a mistake, not a picture.
constexpr double maximumImageBytes = 256.0 * 1024 * 1024;

} // namespace

appkit::Image bitmapImageRep(const LXLayer &layer) {
    // Example: 100.6 × 40.3 points at scale 2 gives 201 × 80 pixels, which is 64,320 bytes.
    const double wide = std::trunc(layer.bounds.width() * layer.contentsScale);
    const double high = std::trunc(layer.bounds.height() * layer.contentsScale);
    if (!std::isfinite(wide) || !std::isfinite(high) || !std::isfinite(layer.contentsScale) ||
        layer.contentsScale <= 0 || wide < 1 || high < 1 || wide > std::numeric_limits<int>::max() ||
        high > std::numeric_limits<int>::max() || wide * high * 4 > maximumImageBytes) {
        oslog::Logger::defaultLog().fault("Error rendering layer of %g x %g points at scale %g into a bitmap",
                                          layer.bounds.width(), layer.bounds.height(), layer.contentsScale);
        return {};
    }
    QImage pixels(static_cast<int>(wide), static_cast<int>(high), QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull()) {
        oslog::Logger::defaultLog().fault("Error allocating a bitmap of %g x %g pixels", wide, high);
        return {};
    }
    // A new QImage's pixels are not initialised, hence the fill; with no paint function the image
    // stays transparent.
    pixels.fill(Qt::transparent);
    if (layer.paint) {
        QPainter painter(&pixels);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling lets the paint function draw in points.
        painter.scale(layer.contentsScale, layer.contentsScale);
        layer.paint(painter);
    }
    return appkit::Image(std::move(pixels), layer.contentsScale);
}

appkit::Image snapshotImage(QWidget *view) {
    return appkit::Image::grab(view);
}
