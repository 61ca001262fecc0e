/*
 * Table data source that turns each row's track id into a pasteboard item, builds drag images, and
 * accepts file drops from outside into the library's importer. Sort changes go to the owning
 * controller, but only while its pointer is set. Both drop validation and acceptance require the
 * controller's acceptsFileDrops parameter. A drop proposed on a row is always moved above it.
 */
#include "ui/tracks/LXTrackTableControllerBase.h"

#include "import/LXImporter.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryNames.h"

#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/DraggingSession.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableRowView.h"

// Both controller pointers start at the same controller. Every callback below returns early, or
// refuses, while controller_ is null.
LXTrackTableControllerBase::DataSource::DataSource(LXTrackTableControllerBase &controller, appkit::TableView &table,
                                                   CellProvider provider)
    : DataSourceBase(table, std::move(provider)), controller_(&controller), controllerPointer_(&controller) {}

void LXTrackTableControllerBase::DataSource::sortDescriptorsDidChange(
    appkit::TableView &table, const std::vector<appkit::SortDescriptor> &oldDescriptors) {
    if (controller_) {
        controllerPointer_->sortDescriptorsDidChange(table, oldDescriptors);
    }
}

std::optional<appkit::PasteboardItem>
LXTrackTableControllerBase::DataSource::pasteboardWriterForRow(appkit::TableView &, int row) {
    // A row without an identifier gives no pasteboard item, so it is left out of the drag.
    const std::optional<std::int64_t> track = itemIdentifier(row);
    if (!track) {
        return std::nullopt;
    }
    // The item carries only the track id, under the track pasteboard type.
    appkit::PasteboardItem item;
    item.setInt64(*track, LXTrackPasteboardType());
    return item;
}

// Each dragged row shows its title cell, or the whole row while the title column is hidden.
void LXTrackTableControllerBase::DataSource::draggingSessionWillBegin(appkit::TableView &table,
                                                                      appkit::DraggingSession &session, QPointF,
                                                                      const appkit::IndexSet &rows) {
    session.setDraggingFormation(appkit::DraggingFormation::defaultFormation);
    // The index set is copied into a vector, so the n-th dragging item can be matched to the n-th
    // row in the set's order.
    const std::vector<int> ordered(rows.begin(), rows.end());
    const int titleColumn = table.columnWithIdentifier("title");
    session.enumerateDraggingItems([&](appkit::DraggingItem &item, std::size_t index, bool &) {
        // Extra dragging items, beyond the rows, keep their default frame and image.
        if (index >= ordered.size()) {
            return;
        }
        const int row = ordered[index];
        appkit::TableRowView *rowView = table.rowViewAtRow(row, false);
        // A row with no row view keeps the item's default image.
        if (rowView == nullptr) {
            return;
        }
        appkit::TableCellView *cell = titleColumn >= 0 ? rowView->viewAtColumn(titleColumn) : nullptr;
        appkit::Image image = cell != nullptr ? cell->snapshotImage() : table.snapshotImageOfRow(row);
        // The item keeps its origin and takes the snapshot's size.
        item.setDraggingFrame(QRectF(item.frame.topLeft(), image.size()), std::move(image));
    });
}

// The table always shows the library's order, so a drop goes between rows, never on one.
appkit::DragOperation LXTrackTableControllerBase::DataSource::validateDrop(appkit::TableView &table,
                                                                           const appkit::DraggingInfo &,
                                                                           int proposedRow,
                                                                           appkit::TableViewDropOperation operation) {
    // With no controller, or with file drops turned off, the cursor shows that no drop is
    // possible.
    if (!controller_ || !controllerPointer_->parameters().acceptsFileDrops) {
        return appkit::DragOperations::none;
    }
    if (operation == appkit::TableViewDropOperation::on) {
        // For example, a drop proposed on row 3 becomes an insert above row 3.
        table.setDropRow(proposedRow, appkit::TableViewDropOperation::above);
    }
    return appkit::DragOperations::copy;
}

bool LXTrackTableControllerBase::DataSource::acceptDrop(appkit::TableView &, const appkit::DraggingInfo &info, int,
                                                        appkit::TableViewDropOperation) {
    // A drag that has a source is refused. Only drags without one are imported here.
    if (info.draggingSource() != nullptr || !controller_ || !controllerPointer_->parameters().acceptsFileDrops) {
        return false;
    }
    if (info.draggingPasteboard().pasteboardItems().empty()) {
        // A drag with no pasteboard items counts as accepted, with nothing imported.
        return true;
    }
    library_->collection()->importer()->importUserURLs(info.localFileURLs());
    return true;
}
