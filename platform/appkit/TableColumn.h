#pragma once

#include "platform/appkit/Object.h"
#include "platform/appkit/SortDescriptor.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

namespace appkit {

class TableView;

// A column of a table view (NSTableColumn): its identifier, header title, width, whether it is hidden, and
// the sort descriptor a click on its header uses. The user may move columns and resize those whose resizing
// mask allows it; the table keeps the column's values in step. A column with the autoresizing mask takes
// its share of the table's spare width (TableView), never below its minimum width. Main thread only.
class TableColumn : public Object {
public:
    // NSTableColumnResizingOptions. Unlike AppKit's columns, a column autoresizes only when told to.
    enum ResizingMask : unsigned { noResizing = 0, autoresizingMask = 1, userResizingMask = 2 };

    explicit TableColumn(std::string identifier);
    static std::shared_ptr<TableColumn> make(std::string identifier);

    const std::string &identifier() const { return identifier_; }
    const std::string &title() const { return title_; }
    void setTitle(std::string title);
    double width() const { return width_; }
    void setWidth(double width);
    double minWidth() const { return minWidth_; }
    void setMinWidth(double width);
    unsigned resizingMask() const { return resizingMask_; }
    void setResizingMask(unsigned mask);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const std::optional<SortDescriptor> &sortDescriptorPrototype() const { return sortDescriptorPrototype_; }
    void setSortDescriptorPrototype(std::optional<SortDescriptor> prototype) {
        sortDescriptorPrototype_ = std::move(prototype);
    }

    // The table that shows the column, while one does.
    TableView *tableView() const { return tableView_; }

private:
    friend class TableView;

    std::string identifier_;
    std::string title_;
    double width_ = 100;
    double minWidth_ = 10;
    unsigned resizingMask_ = userResizingMask;
    bool hidden_ = false;
    std::optional<SortDescriptor> sortDescriptorPrototype_;
    QPointer<TableView> tableView_;
};

} // namespace appkit
