/*
 * Draws the image centred in the view, sized by the chosen Scaling and passed through
 * Image::tinted. It also holds the gesture recognisers added to it. A new image updates the size
 * hint and repaints; a new scaling only repaints.
 */
#include "platform/appkit/ImageView.h"

#include "platform/appkit/Color.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace appkit {

ImageView::ImageView(QWidget *parent) : QWidget(parent), Control(static_cast<QWidget &>(*this)) {}

void ImageView::setImage(Image image) {
    image_ = std::move(image);
    // The size hint follows the image's point size, so layouts must be told it may have changed.
    updateGeometry();
    update();
}

void ImageView::setImageScaling(Scaling scaling) {
    scaling_ = scaling;
    update();
}

void ImageView::addGestureRecognizer(std::shared_ptr<ClickGestureRecognizer> recognizer) {
    // The view keeps the recogniser alive for its own lifetime through the shared pointer.
    recognizer->attachToView(this);
    recognizers_.push_back(std::move(recognizer));
}

QSize ImageView::sizeHint() const {
    // With no image the hint is a fixed 32 by 32.
    return image_.isNull() ? QSize(32, 32) : image_.size().toSize();
}

bool ImageView::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        noteParentChange();
    return QWidget::event(event);
}

void ImageView::paintEvent(QPaintEvent *) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QSizeF size = image_.size();
    // Example in a 100×100 view: a 200×100 image becomes 100×50 under both proportional modes,
    // while a 20×10 image stays 20×10 under proportionallyDown and grows to 100×50 under
    // proportionallyUpOrDown. axesIndependently stretches to 100×100, and none keeps the image
    // size, so a larger image is cut at the edges.
    switch (scaling_) {
    case Scaling::proportionallyDown:
        if (size.width() > bounds.width() || size.height() > bounds.height())
            size.scale(bounds.size(), Qt::KeepAspectRatio);
        break;
    case Scaling::axesIndependently: size = bounds.size(); break;
    case Scaling::none: break;
    case Scaling::proportionallyUpOrDown: size.scale(bounds.size(), Qt::KeepAspectRatio); break;
    }
    const QRectF target(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                        size.height());
    if (!isEnabled())
        painter.setOpacity(0.5);
    // tinted leaves non-template images unchanged, so only templates take the control text colour.
    painter.drawImage(target, image_.tinted(Color::controlTextColor().resolved(this)));
}

} // namespace appkit
