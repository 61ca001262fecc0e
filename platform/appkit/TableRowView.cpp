/*
 * A row view holds a row key, not an index, so row() looks it up each time and follows the row as
 * it moves; once gone, everything answers empty.
 */
#include "platform/appkit/TableRowView.h"

#include "platform/appkit/TableView.h"

namespace appkit {

int TableRowView::row() const {
    return table_ != nullptr ? table_->rowOfKey(key_) : -1;
}

TableCellView *TableRowView::viewAtColumn(int column) const {
    const int shown = row();
    return shown >= 0 ? table_->viewAtColumn(column, shown, true) : nullptr;
}

Image TableRowView::snapshotImage() const {
    const int shown = row();
    return shown >= 0 ? table_->snapshotImageOfRow(shown) : Image();
}

} // namespace appkit
