#pragma once

#include "platform/appkit/DragOperation.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/Object.h"
#include "platform/appkit/PasteboardItem.h"

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <functional>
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

    void setDraggingFrame(QRectF draggingFrame, Image contents) {
        frame = draggingFrame;
        image = std::move(contents);
    }
};

// How the items gather under the pointer (NSDraggingFormation). Qt shows one picture of the items as they
// were laid out: the formation is kept for the code that asks, not drawn.
enum class DraggingFormation : int { defaultFormation = 0, none = 1, pile = 2, list = 3, stack = 4 };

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

    // A session not yet run, for the source to set the items' images and frames (a view's
    // draggingSession:willBeginAtPoint: callbacks) before run().
    static std::shared_ptr<DraggingSession> make(std::vector<DraggingItem> items);
    // Runs it as begin() does. Qt cannot tell where the drop will land, so the drag allows what the source
    // allows within the application and outside it.
    void run(QWidget *sourceView, const Event &event, DraggingSource *source);

    // Each item with its index, until the block sets `stop`.
    void enumerateDraggingItems(const std::function<void(DraggingItem &item, std::size_t index, bool &stop)> &block);
    DraggingFormation draggingFormation() const { return formation_; }
    void setDraggingFormation(DraggingFormation formation) { formation_ = formation; }

    // The drag that begin() runs, not yet started: the items' data and one picture of their images, the
    // pointer where the event was.
    static QDrag *dragForItems(QWidget *sourceView, const std::vector<DraggingItem> &items, const Event &event);

    const std::vector<DraggingItem> &items() const { return items_; }
    // The operation the drop made (none when the drag was cancelled).
    DragOperation operation() const { return operation_; }

private:
    std::vector<DraggingItem> items_;
    DragOperation operation_ = DragOperations::none;
    DraggingFormation formation_ = DraggingFormation::defaultFormation;
};

} // namespace appkit
