/*
 * Fills a cell's text field from a value, and gets a cell's picture from the table showing it.
 */
#include "platform/appkit/TableCellView.h"

#include "platform/appkit/TableView.h"

namespace appkit {

// Null clears the text; a string is copied; any other value shows its description.
void CellTextField::setObjectValue(const foundation::Value &value) {
    if (value.isNull())
        stringValue.clear();
    else if (const std::string *string = value.asString())
        stringValue = *string;
    else
        stringValue = value.description();
}

TableCellView::TableCellView(CellContent outlets) : content_(std::move(outlets)) {}

TableCellView::~TableCellView() = default;

Image TableCellView::snapshotImage() const {
    return table_ != nullptr ? table_->snapshotImageOfCell(*this) : Image();
}

} // namespace appkit
