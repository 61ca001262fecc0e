#pragma once

#include "platform/appkit/Image.h"
#include "platform/appkit/Object.h"

#include <QPointer>

#include <cstdint>

namespace appkit {

class TableCellView;
class TableView;

// A row of a table view as AppKit hands it out (NSTableRowView): the cells of one shown row. The table
// makes one for a visible row (or, asked to, for any row) and keeps it while the row is shown. Main
// thread only.
class TableRowView : public Object {
public:
    TableRowView(TableView &table, std::uint64_t key) : table_(&table), key_(key) {}

    // The row's index now, -1 once it is gone.
    int row() const;
    // The cell in the column (in display order), made when needed.
    TableCellView *viewAtColumn(int column) const;
    Image snapshotImage() const;

private:
    QPointer<TableView> table_;
    std::uint64_t key_;
};

} // namespace appkit
