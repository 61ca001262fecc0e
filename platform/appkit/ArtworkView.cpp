#include "platform/appkit/ArtworkView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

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

QPainterPath ArtworkView::shape(const QRectF &rect) const {
    QPainterPath path;
    if (ellipse_) {
        // Started at the top, as the dash pattern expects.
        path.moveTo(rect.center().x(), rect.top());
        path.arcTo(rect, 90, 360);
        path.closeSubpath();
        return path;
    }
    const double limit = std::min(rect.width(), rect.height()) / 2;
    const double topLeft = std::clamp(radii_.topLeft, 0.0, limit);
    const double topRight = std::clamp(radii_.topRight, 0.0, limit);
    const double bottomRight = std::clamp(radii_.bottomRight, 0.0, limit);
    const double bottomLeft = std::clamp(radii_.bottomLeft, 0.0, limit);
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
        const double scale = std::max(bounds.width() / imageSize.width(), bounds.height() / imageSize.height());
        const QSizeF drawn = imageSize * scale;
        const QRectF target(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter.drawImage(target, image_.qimage());
        return;
    }
    if (outlineWidth_ <= 0)
        return;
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
    painter.drawPath(shape(bounds.adjusted(inset, inset, -inset, -inset)));
}

} // namespace appkit
