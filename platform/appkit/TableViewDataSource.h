#pragma once

#include "platform/appkit/DragOperation.h"
#include "platform/appkit/IndexPath.h"
#include "platform/appkit/PasteboardItem.h"
#include "platform/appkit/SortDescriptor.h"

#include <QPointF>

#include <optional>
#include <vector>

namespace appkit {

class DraggingInfo;
class DraggingSession;
class TableCellView;
class TableColumn;
class TableView;

namespace detail {
class DiffableCore;
}

// Where a drop goes: on a row, or above it (above the row count: after the last row).
enum class TableViewDropOperation : int { on = 0, above = 1 };

// Where a table view's cells come from, and what it asks about sorting, dragging and dropping
// (NSTableViewDataSource). The diffable data source is one; its subclasses override the rest. Held
// weakly; must be an Object.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;

    // The cell for a visible row, made with the table's makeViewWithIdentifier.
    virtual TableCellView *viewForTableColumn(TableView &table, TableColumn &column, int row) = 0;
    // After each change of the sort descriptors, by a click on a header or by code, with the old ones.
    virtual void sortDescriptorsDidChange(TableView &table, const std::vector<SortDescriptor> &oldDescriptors) {
        (void)table;
        (void)oldDescriptors;
    }
    virtual std::optional<PasteboardItem> pasteboardWriterForRow(TableView &table, int row) {
        (void)table;
        (void)row;
        return std::nullopt;
    }
    // Before a drag of the rows starts: the place to set each dragged item's image and frame.
    virtual void draggingSessionWillBegin(TableView &table, DraggingSession &session, QPointF screenPoint,
                                          const IndexSet &rows) {
        (void)table;
        (void)session;
        (void)screenPoint;
        (void)rows;
    }
    // May retarget the drop with the table's setDropRow.
    virtual DragOperation validateDrop(TableView &table, const DraggingInfo &info, int proposedRow,
                                       TableViewDropOperation proposedOperation) {
        (void)table;
        (void)info;
        (void)proposedRow;
        (void)proposedOperation;
        return DragOperations::none;
    }
    virtual bool acceptDrop(TableView &table, const DraggingInfo &info, int row, TableViewDropOperation operation) {
        (void)table;
        (void)info;
        (void)row;
        (void)operation;
        return false;
    }
    // The diffable data source's core, whose model the table shows.
    virtual detail::DiffableCore *diffableCore() { return nullptr; }
};

} // namespace appkit
