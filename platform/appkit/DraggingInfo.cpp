/*
 * Turns a Qt drop event into what a drop target learns of a drag, and translates between Qt's drop
 * actions and AppKit's drag operations. The constructor reads everything from the event at once:
 * source, pasteboard, position in window coordinates and allowed operations.
 */
#include "platform/appkit/DraggingInfo.h"

#include <QDropEvent>
#include <QWidget>

#include <algorithm>

namespace appkit {

DraggingInfo::DraggingInfo(const QDropEvent &event, const QWidget *receiver)
    : source_(dynamic_cast<Object *>(event.source())), pasteboard_(Pasteboard::fromMimeData(*event.mimeData())),
      location_(receiver != nullptr ? receiver->mapTo(receiver->window(), event.position()) : event.position()),
      operations_(operationsForDropActions(event.possibleActions())) {}

std::vector<foundation::URL> DraggingInfo::localFileURLs() const {
    std::vector<foundation::URL> urls;
    for (const PasteboardItem &item : pasteboard_.pasteboardItems()) {
        const std::optional<std::string> text = item.stringForType(PasteboardTypes::fileURL);
        // Items without a file URL string, or whose string does not parse as a file URL, are
        // skipped.
        if (!text)
            continue;
        std::optional<foundation::URL> url = foundation::URL::fromString(*text);
        if (url && url->isFileURL())
            urls.push_back(std::move(*url));
    }
    return urls;
}

Qt::DropActions dropActionsForOperations(DragOperation operations) {
    // Copy and generic both become CopyAction. The private and delete operations have no Qt action
    // and are dropped, so a mask of 8 alone gives no actions.
    Qt::DropActions actions;
    if (operations & (DragOperations::copy | DragOperations::generic))
        actions |= Qt::CopyAction;
    if (operations & DragOperations::move)
        actions |= Qt::MoveAction;
    if (operations & DragOperations::link)
        actions |= Qt::LinkAction;
    return actions;
}

DragOperation operationsForDropActions(Qt::DropActions actions) {
    DragOperation operations = DragOperations::none;
    // CopyAction stands for both copy and generic, so copy goes to CopyAction and comes back as
    // copy | generic (5).
    if (actions & Qt::CopyAction)
        operations |= DragOperations::copy | DragOperations::generic;
    if (actions & Qt::MoveAction)
        operations |= DragOperations::move;
    if (actions & Qt::LinkAction)
        operations |= DragOperations::link;
    return operations;
}

Qt::DropAction preferredDropAction(Qt::DropActions actions) {
    return actions & Qt::MoveAction ? Qt::MoveAction : actions & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction;
}

bool offersDraggedType(const QMimeData &data, const std::vector<PasteboardType> &types) {
    // An empty list offers nothing, so the data isn't read.
    if (types.empty())
        return false;
    const std::vector<PasteboardType> offered = Pasteboard::fromMimeData(data).types();
    return std::any_of(offered.begin(), offered.end(), [&](const PasteboardType &type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    });
}

} // namespace appkit
