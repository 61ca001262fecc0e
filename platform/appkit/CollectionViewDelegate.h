#pragma once

#include "platform/appkit/DragOperation.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/IndexPath.h"
#include "platform/appkit/PasteboardItem.h"

#include <QPointF>

#include <optional>
#include <set>
#include <vector>

namespace appkit {

class CollectionView;
class DraggingInfo;
class DraggingSession;

// Where a drop goes: on an item, or before it (an index path one past a section's last item is its end).
enum class CollectionViewDropOperation : int { on = 0, before = 1 };

// What a collection view asks of its view controller (NSCollectionViewDelegate). The should-methods filter
// the user's selection changes (the defaults allow all); the did-methods hear of them. Changes made by code
// reach neither. Held weakly; the delegate must be an Object.
class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;

    virtual std::set<IndexPath> shouldSelectItems(CollectionView &view, const std::set<IndexPath> &paths) {
        (void)view;
        return paths;
    }
    virtual std::set<IndexPath> shouldDeselectItems(CollectionView &view, const std::set<IndexPath> &paths) {
        (void)view;
        return paths;
    }
    virtual void didSelectItems(CollectionView &view, const std::set<IndexPath> &paths) {
        (void)view;
        (void)paths;
    }
    virtual void didDeselectItems(CollectionView &view, const std::set<IndexPath> &paths) {
        (void)view;
        (void)paths;
    }

    // Dragging from the view: nothing is dragged unless the delegate allows it and writes the items.
    virtual bool canDragItems(CollectionView &view, const std::set<IndexPath> &paths, const Event &event) {
        (void)view;
        (void)paths;
        (void)event;
        return false;
    }
    virtual std::optional<PasteboardItem> pasteboardWriterForItem(CollectionView &view, const IndexPath &path) {
        (void)view;
        (void)path;
        return std::nullopt;
    }
    virtual void draggingSessionWillBegin(CollectionView &view, DraggingSession &session, QPointF screenPoint,
                                          const std::set<IndexPath> &paths) {
        (void)view;
        (void)session;
        (void)screenPoint;
        (void)paths;
    }

    // Dropping on the view (data of the registered types only). The delegate may retarget the proposal.
    virtual DragOperation validateDrop(CollectionView &view, const DraggingInfo &info, IndexPath &proposedPath,
                                       CollectionViewDropOperation &proposedOperation) {
        (void)view;
        (void)info;
        (void)proposedPath;
        (void)proposedOperation;
        return DragOperations::none;
    }
    virtual bool acceptDrop(CollectionView &view, const DraggingInfo &info, const IndexPath &path,
                            CollectionViewDropOperation operation) {
        (void)view;
        (void)info;
        (void)path;
        (void)operation;
        return false;
    }
};

// Told of items about to come into view, to load what they show ahead (NSCollectionViewPrefetching). Held
// weakly; must be an Object.
class CollectionViewPrefetching {
public:
    virtual ~CollectionViewPrefetching() = default;
    virtual void prefetchItems(CollectionView &view, const std::vector<IndexPath> &paths) = 0;
};

} // namespace appkit
