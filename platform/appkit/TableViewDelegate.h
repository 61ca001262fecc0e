#pragma once

#include <optional>
#include <string>

namespace appkit {

class TableColumn;
class TableView;

// What a table view tells and asks its view controller (NSTableViewDelegate). Held weakly; must be an
// Object.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // After every change of the selected rows, by the user or by code (NSTableViewSelectionDidChange).
    virtual void tableViewSelectionDidChange(TableView &table) { (void)table; }
    // The text type-select matches in a cell; none leaves the cell out.
    virtual std::optional<std::string> typeSelectStringForTableColumn(TableView &table, TableColumn &column, int row) {
        (void)table;
        (void)column;
        (void)row;
        return std::nullopt;
    }
};

} // namespace appkit
