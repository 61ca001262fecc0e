#pragma once

#include "platform/appkit/DragOperation.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Object.h"
#include "platform/appkit/PasteboardItem.h"

#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

class QDrag;
class QWidget;

namespace appkit {

class DraggingSession;

// AppKit's dragging contexts.
enum class DraggingContext : int { outsideApplication = 0, withinApplication = 1 };

// One dragged item: what it writes to the dragging pasteboard, and its image at its place in the source
// view's coordinates.
struct DraggingItem {
    PasteboardItem item;
    QRectF frame;
    Image image;
};

// The view that begins a drag and is told how it ends (NSDraggingSource). Held weakly.
class DraggingSource {
public:
    virtual ~DraggingSource() = default;
    virtual DragOperation sourceOperationMask(DraggingSession &session, DraggingContext context) = 0;
    virtual void draggingSessionEnded(DraggingSession &session, QPointF screenPoint, DragOperation operation) {
        (void)session;
        (void)screenPoint;
        (void)operation;
    }
};

// A drag (NSDraggingSession) over QDrag: the items' data goes on the dragging pasteboard at once, the
// drag image is one picture made of the items' images. Main thread only.
class DraggingSession {
public:
    // Runs the drag from the source view to its end (QDrag::exec is a nested event loop, in which the main
    // queue keeps running), then tells the source. The session that ended is returned.
    static std::shared_ptr<DraggingSession> begin(QWidget *sourceView, std::vector<DraggingItem> items,
                                                  const Event &event, DraggingSource *source);

    // The drag that begin() runs, not yet started: the items' data and one picture of their images, the
    // pointer where the event was.
    static QDrag *dragForItems(QWidget *sourceView, const std::vector<DraggingItem> &items, const Event &event);

    const std::vector<DraggingItem> &items() const { return items_; }
    // The operation the drop made (none when the drag was cancelled).
    DragOperation operation() const { return operation_; }

private:
    std::vector<DraggingItem> items_;
    DragOperation operation_ = DragOperations::none;
};

} // namespace appkit
