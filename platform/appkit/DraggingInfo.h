#pragma once

#include "platform/appkit/DragOperation.h"
#include "platform/appkit/Object.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/foundation/URL.h"

#include <QPointF>

#include <vector>

class QDropEvent;
class QMimeData;
class QWidget;

namespace appkit {

// What a drop target learns of a drag (NSDraggingInfo): its pasteboard, its position, the operations the
// source allows, and the source itself: the view that began the drag, only when that view is in this
// process (a drag from another application, or from another of our processes, has none).
class DraggingInfo {
public:
    // From the drag events Qt delivers to a view (the receiver).
    DraggingInfo(const QDropEvent &event, const QWidget *receiver);

    Object *draggingSource() const { return source_.get(); }
    const Pasteboard &draggingPasteboard() const { return pasteboard_; }
    // In the window's coordinates.
    QPointF draggingLocation() const { return location_; }
    DragOperation draggingSourceOperationMask() const { return operations_; }
    // The file URLs among the items.
    std::vector<foundation::URL> localFileURLs() const;

private:
    Weak<Object> source_;
    Pasteboard pasteboard_;
    QPointF location_;
    DragOperation operations_ = DragOperations::none;
};

// Qt's drop actions and AppKit's drag operations.
Qt::DropActions dropActionsForOperations(DragOperation operations);
DragOperation operationsForDropActions(Qt::DropActions actions);
// The action a drop target takes of those it may: move, else copy, else link.
Qt::DropAction preferredDropAction(Qt::DropActions actions);

// Whether a drag's data holds an item of one of the types a view registered for.
bool offersDraggedType(const QMimeData &data, const std::vector<PasteboardType> &types);

} // namespace appkit
