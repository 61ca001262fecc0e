/*
 * Setters store a column's values and, while a table shows the column, report each change through
 * columnDidChange, which updates the header and the saved columns.
 */
#include "platform/appkit/TableColumn.h"

#include "platform/appkit/TableView.h"

#include <algorithm>

namespace appkit {

TableColumn::TableColumn(std::string identifier) : identifier_(std::move(identifier)) {}

std::shared_ptr<TableColumn> TableColumn::make(std::string identifier) {
    return std::make_shared<TableColumn>(std::move(identifier));
}

void TableColumn::setTitle(std::string title) {
    title_ = std::move(title);
    if (tableView_ != nullptr)
        tableView_->columnDidChange(*this);
}

void TableColumn::setWidth(double width) {
    // Widths stay between the minimum and 100000: with minWidth 10, setWidth(4) leaves 10.
    width_ = std::clamp(width, minWidth_, 100000.0);
    if (tableView_ != nullptr)
        tableView_->columnDidChange(*this);
}

void TableColumn::setMinWidth(double width) {
    // Raising the minimum above the width lifts the width with it.
    minWidth_ = std::clamp(width, 1.0, 100000.0);
    if (width_ < minWidth_)
        width_ = minWidth_;
    if (tableView_ != nullptr)
        tableView_->columnDidChange(*this);
}

void TableColumn::setResizingMask(unsigned mask) {
    resizingMask_ = mask;
    if (tableView_ != nullptr)
        tableView_->columnDidChange(*this);
}

void TableColumn::setHidden(bool hidden) {
    hidden_ = hidden;
    if (tableView_ != nullptr)
        tableView_->columnDidChange(*this);
}

} // namespace appkit
