#pragma once

#include "platform/appkit/CellContent.h"
#include "platform/appkit/Object.h"

#include <QPointer>

#include <cstdint>
#include <string>

namespace appkit {

class TableView;

// A cell of a table view (NSTableCellView): the content its outlets show, made by the factory registered
// for its identifier and handed out by makeViewWithIdentifier. The table keeps cells for the visible rows
// only; the others go back to its pool, and makeViewWithIdentifier hands them out again after
// prepareForReuse, still showing what they showed. Main thread only.
class TableCellView : public Object {
public:
    // A cell with the parts of `outlets` (empty ones: the cell has no such outlet).
    explicit TableCellView(CellContent outlets = {});
    ~TableCellView() override;

    const CellContent &content() const { return content_; }
    const foundation::Value &objectValue() const { return content_.objectValue; }
    void setObjectValue(foundation::Value value) { content_.objectValue = std::move(value); }
    CellTextField *textField() { return content_.textField ? &*content_.textField : nullptr; }
    CellImageView *imageView() { return content_.imageView ? &*content_.imageView : nullptr; }
    CellLevelIndicator *levelIndicator() { return content_.levelIndicator ? &*content_.levelIndicator : nullptr; }

    virtual void prepareForReuse() {}

    const std::string &identifier() const { return identifier_; }
    // What the cell shows in its table now; a null image when it is not shown.
    Image snapshotImage() const;

private:
    friend class TableView;

    CellContent content_;
    std::string identifier_;
    // Where it shows, while it does.
    QPointer<TableView> table_;
    std::uint64_t rowKey_ = 0;
    int logicalColumn_ = -1;
};

} // namespace appkit
