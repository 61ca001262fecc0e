#pragma once

#include "platform/appkit/SearchField.h"
#include "platform/appkit/ToolbarItem.h"

namespace appkit {

// A toolbar item holding a search field (NSSearchToolbarItem). Its search field may be replaced (before the
// item goes into a toolbar); beginSearchInteraction puts the focus into the field. Main thread only.
class SearchToolbarItem : public ToolbarItem {
public:
    explicit SearchToolbarItem(std::string identifier);

    SearchField *searchField() const { return field_; }
    void setSearchField(SearchField *field);
    void beginSearchInteraction();

private:
    QPointer<SearchField> field_;
};

} // namespace appkit
