/*
 * Holds a search field, at least 160 pixels wide, as the item's view, and on
 * beginSearchInteraction focuses it and selects its text.
 */
#include "platform/appkit/SearchToolbarItem.h"

#include "platform/appkit/Window.h"

namespace appkit {

SearchToolbarItem::SearchToolbarItem(std::string identifier) : ToolbarItem(std::move(identifier)) {
    setSearchField(new SearchField);
}

void SearchToolbarItem::setSearchField(SearchField *field) {
    field_ = field;
    if (field_ != nullptr)
        field_->setMinimumWidth(160);
    setView(field_);
}

void SearchToolbarItem::beginSearchInteraction() {
    if (field_ == nullptr)
        return;
    // Without a window the text is still selected, but the focus does not move.
    if (Window *window = Window::of(field_))
        window->makeFirstResponder(field_);
    field_->selectAll();
}

} // namespace appkit
