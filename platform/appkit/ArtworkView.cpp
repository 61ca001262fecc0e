/*
 * Paints artwork into a view. With an image, the image is scaled to fill the view, centred and
 * clipped to shape(). Without one, a stroked outline is drawn along the same shape, inset by half
 * the pen width. Each setter stores its field and schedules a repaint, and paintEvent reads those
 * fields. While dimmed, the image comes from a blurred copy cached with the image's cache key and
 * the blur radius in pixels, so it is rebuilt only when either changes. gaussianBlurred is a
 * standalone two-pass blur that this view uses for that copy.
 */
#include "platform/appkit/ArtworkView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace appkit {

ArtworkView::ArtworkView(QWidget *parent) : View(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void ArtworkView::setImage(Image image) {
    image_ = std::move(image);
    update();
}

void ArtworkView::setCornerRadii(CornerRadii radii) {
    radii_ = radii;
    update();
}

void ArtworkView::setMasksToEllipse(bool ellipse) {
    ellipse_ = ellipse;
    update();
}

void ArtworkView::setOutline(Color color, double width, std::vector<double> dashPattern) {
    outlineColor_ = std::move(color);
    outlineWidth_ = width;
    dashPattern_ = std::move(dashPattern);
    update();
}

void ArtworkView::setDimmed(bool dimmed) {
    // An unchanged flag returns early and schedules no repaint.
    if (dimmed == dimmed_)
        return;
    dimmed_ = dimmed;
    update();
}

void ArtworkView::setBlurRadius(double radius) {
    blurRadius_ = radius;
    update();
}

QPainterPath ArtworkView::shape(const QRectF &rect) const {
    QPainterPath path;
    if (ellipse_) {
        // Started at the top, as the dash pattern expects.
        path.moveTo(rect.center().x(), rect.top());
        // In Qt's angles, 90 is the top and a sweep of 360 traces the whole ellipse back to that
        // point.
        path.arcTo(rect, 90, 360);
        path.closeSubpath();
        return path;
    }
    // Clamping each radius to half the shorter side keeps adjacent corner arcs from overlapping; a
    // 40×30 rectangle with radius 20 gets corners of 15. Negative radii become square corners.
    const double limit = std::min(rect.width(), rect.height()) / 2;
    const double topLeft = std::clamp(radii_.topLeft, 0.0, limit);
    const double topRight = std::clamp(radii_.topRight, 0.0, limit);
    const double bottomRight = std::clamp(radii_.bottomRight, 0.0, limit);
    const double bottomLeft = std::clamp(radii_.bottomLeft, 0.0, limit);
    // The path starts right of the top-left corner and runs along the top edge. Each corner arc
    // has a negative sweep, so the outline is traced clockwise on screen.
    path.moveTo(rect.left() + topLeft, rect.top());
    path.lineTo(rect.right() - topRight, rect.top());
    if (topRight > 0)
        path.arcTo(QRectF(rect.right() - 2 * topRight, rect.top(), 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - bottomRight);
    if (bottomRight > 0)
        path.arcTo(
            QRectF(rect.right() - 2 * bottomRight, rect.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight),
            0, -90);
    path.lineTo(rect.left() + bottomLeft, rect.bottom());
    if (bottomLeft > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    path.lineTo(rect.left(), rect.top() + topLeft);
    if (topLeft > 0)
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

void ArtworkView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (!image_.isNull()) {
        painter.setClipPath(shape(bounds));
        // Filled: the image covers the view, cut evenly on the long side.
        const QSizeF imageSize = image_.size();
        // The larger ratio makes the image cover both dimensions. For a 100×50 view and a 200×200
        // image, the scale is max(0.5, 0.25) = 0.5, so the image is drawn 100×100 and 25 is cut
        // above and below.
        const double scale = std::max(bounds.width() / imageSize.width(), bounds.height() / imageSize.height());
        const QSizeF drawn = imageSize * scale;
        const QRectF target(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        if (!dimmed_) {
            painter.drawImage(target, image_.qimage());
            return;
        }
        // Multiplying by the image's scale puts the radius in the image's own pixels, which is
        // what gaussianBlurred and the cache key use.
        const double radius = blurRadius_ * image_.scale();
        if (blurred_.isNull() || blurredKey_ != image_.qimage().cacheKey() || blurredRadius_ != radius) {
            blurred_ = gaussianBlurred(image_.qimage(), radius);
            blurredKey_ = image_.qimage().cacheKey();
            blurredRadius_ = radius;
        }
        painter.setOpacity(dimmedOpacity);
        painter.drawImage(target, blurred_);
        return;
    }
    // Without an image, nothing is drawn unless an outline width has been set.
    if (outlineWidth_ <= 0)
        return;
    // The stroke is centred on the path, so insetting by half the width keeps it inside the
    // bounds.
    const double inset = outlineWidth_ / 2;
    QPen pen(outlineColor_.resolved(this), outlineWidth_);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (!dashPattern_.empty()) {
        QList<qreal> pattern;
        for (double length : dashPattern_)
            pattern.push_back(length / outlineWidth_);
        pen.setDashPattern(pattern);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (dimmed_)
        painter.setOpacity(dimmedOpacity);
    painter.drawPath(shape(bounds.adjusted(inset, inset, -inset, -inset)));
}

QImage gaussianBlurred(const QImage &image, double radius) {
    if (radius <= 0 || image.isNull())
        return image;
    // Separable: one pass along the rows, one down the columns, on premultiplied pixels so that transparent
    // edges do not darken.
    const int reach = static_cast<int>(std::ceil(3 * radius));
    std::vector<double> kernel(static_cast<std::size_t>(2 * reach + 1));
    double sum = 0;
    for (int offset = -reach; offset <= reach; ++offset) {
        const double weight = std::exp(-(offset * offset) / (2 * radius * radius));
        kernel[static_cast<std::size_t>(offset + reach)] = weight;
        sum += weight;
    }
    // Normalising the weights to sum to 1 keeps overall brightness and opacity unchanged.
    for (double &weight : kernel)
        weight /= sum;
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width();
    const int height = source.height();
    QImage pass(width, height, QImage::Format_ARGB32_Premultiplied);
    auto blur = [&](const QImage &from, QImage &to, bool alongRows) {
        for (int y = 0; y < height; ++y) {
            auto *out = reinterpret_cast<QRgb *>(to.scanLine(y));
            for (int x = 0; x < width; ++x) {
                double channels[4] = {0, 0, 0, 0};
                for (int offset = -reach; offset <= reach; ++offset) {
                    // Samples past the border reuse the nearest edge pixel.
                    const int sx = alongRows ? std::clamp(x + offset, 0, width - 1) : x;
                    const int sy = alongRows ? y : std::clamp(y + offset, 0, height - 1);
                    const QRgb pixel = reinterpret_cast<const QRgb *>(from.constScanLine(sy))[sx];
                    const double weight = kernel[static_cast<std::size_t>(offset + reach)];
                    channels[0] += weight * qRed(pixel);
                    channels[1] += weight * qGreen(pixel);
                    channels[2] += weight * qBlue(pixel);
                    channels[3] += weight * qAlpha(pixel);
                }
                // Each weighted sum is rounded and clamped back to a byte.
                auto channel = [](double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 255); };
                out[x] = qRgba(channel(channels[0]), channel(channels[1]), channel(channels[2]), channel(channels[3]));
            }
        }
    };
    // The rows are blurred into pass, then the columns back into source. Source can serve as the
    // output because the second pass reads only pass.
    blur(source, pass, true);
    blur(pass, source, false);
    // Carrying the device pixel ratio over keeps the result drawing at the input's logical size.
    source.setDevicePixelRatio(image.devicePixelRatio());
    return source;
}

} // namespace appkit
