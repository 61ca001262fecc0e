/*
 * Runs AppKit-style drags over QDrag. run() asks the source which operations it allows, builds a
 * QDrag carrying every item's pasteboard data and one picture composed from their images, runs it
 * to its end, records the resulting operation and tells the source if it still exists. make()
 * followed by run() lets the source adjust the items in between; begin() does both at once.
 */
#include "platform/appkit/DraggingSession.h"

#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/Pasteboard.h"

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

namespace appkit {

namespace {

// One picture of all the items' images, each at its place relative to the others.
QPixmap dragPixmap(const std::vector<DraggingItem> &items, QRectF &bounds) {
    // bounds becomes the union of every item's frame, in the source view's coordinates; the null
    // starting rect adds nothing.
    bounds = QRectF();
    for (const DraggingItem &item : items)
        bounds = bounds.united(item.frame);
    // With no area there is no picture, and dragForItems then sets neither a pixmap nor a hot
    // spot.
    if (bounds.isEmpty())
        return {};
    // The picture is drawn at twice its size with a device pixel ratio of 2, so it shows at its
    // logical size with finer detail: bounds of 100 × 40 give a 200 × 80 image.
    const double scale = 2.0;
    QImage picture((bounds.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const DraggingItem &item : items) {
        if (!item.image.isNull())
            painter.drawImage(item.frame.translated(-bounds.topLeft()), item.image.qimage());
    }
    painter.end();
    picture.setDevicePixelRatio(scale);
    return QPixmap::fromImage(picture);
}

} // namespace

QDrag *DraggingSession::dragForItems(QWidget *sourceView, const std::vector<DraggingItem> &items, const Event &event) {
    std::vector<PasteboardItem> pasteboardItems;
    for (const DraggingItem &item : items)
        pasteboardItems.push_back(item.item);
    auto *drag = new QDrag(sourceView);
    // The QDrag takes ownership of the released mime data.
    drag->setMimeData(Pasteboard::mimeDataForItems(pasteboardItems).release());
    QRectF bounds;
    const QPixmap pixmap = dragPixmap(items, bounds);
    if (!pixmap.isNull()) {
        drag->setPixmap(pixmap);
        const QPointF location = sourceView->mapFrom(sourceView->window(), event.locationInWindow());
        // The hot spot is the pointer's offset in the picture: the event's window location mapped
        // into the view, less the bounds' top-left corner.
        drag->setHotSpot((location - bounds.topLeft()).toPoint());
    }
    return drag;
}

std::shared_ptr<DraggingSession> DraggingSession::begin(QWidget *sourceView, std::vector<DraggingItem> items,
                                                        const Event &event, DraggingSource *source) {
    std::shared_ptr<DraggingSession> session = make(std::move(items));
    session->run(sourceView, event, source);
    return session;
}

std::shared_ptr<DraggingSession> DraggingSession::make(std::vector<DraggingItem> items) {
    auto session = std::make_shared<DraggingSession>();
    session->items_ = std::move(items);
    return session;
}

void DraggingSession::run(QWidget *sourceView, const Event &event, DraggingSource *source) {
    // The source is held weakly because it may go away during exec's nested event loop.
    Weak<DraggingSource> weakSource(source);
    // Without a source the drag allows copy only.
    const DragOperation allowed = source != nullptr
                                      ? source->sourceOperationMask(*this, DraggingContext::withinApplication) |
                                            source->sourceOperationMask(*this, DraggingContext::outsideApplication)
                                      : DragOperations::copy;
    QDrag *drag = dragForItems(sourceView, items_, event);
    const Qt::DropAction result = drag->exec(dropActionsForOperations(allowed));
    drag->deleteLater();
    // A cancelled drag returns IgnoreAction, which maps to none; a copy comes back as copy |
    // generic.
    operation_ = operationsForDropActions(result);
    if (DraggingSource *delegate = weakSource.get())
        delegate->draggingSessionEnded(*this, QCursor::pos(), operation_);
}

void DraggingSession::enumerateDraggingItems(
    const std::function<void(DraggingItem &item, std::size_t index, bool &stop)> &block) {
    bool stop = false;
    // The item whose block sets stop is the last one visited.
    for (std::size_t index = 0; index < items_.size() && !stop; ++index)
        block(items_[index], index, stop);
}

} // namespace appkit
