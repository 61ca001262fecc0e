#pragma once

#include "platform/appkit/FieldEditor.h"
#include "platform/appkit/Object.h"

#include <cstddef>
#include <optional>
#include <string>

// What the search results' commands see of the toolbar search field, its popover and the results: the
// controller answers it over the real widgets, tests over fakes.
class LXSearchResultsField {
public:
    virtual ~LXSearchResultsField() = default;

    virtual std::string text() const = 0;
    // As code sets it: the field sends no action.
    virtual void setText(const std::string &text) = 0;
    // Popover mode (true) or filter mode.
    virtual bool showPopoverOnSearch() const = 0;
    virtual void setShowPopoverOnSearch(bool show) = 0;

    virtual bool isPopoverShown() const = 0;
    // Asks the field as the popover's delegate (in popover mode it empties itself), then closes.
    virtual void performClosePopover() = 0;
    // Closes without asking.
    virtual void closePopover() = 0;

    // Makes the field's next valid key view its window's first responder, when it accepts that.
    virtual void focusNextKeyView() = 0;
    // The field editor's selection and its text's length, in UTF-16 units; none while the field's window
    // has no field editor for it.
    virtual std::optional<appkit::FieldEditor::Range> editorSelection() const = 0;
    virtual std::size_t editorLength() const = 0;
    virtual void putCaretAtEnd() = 0;

    // Posts the window's library filter: the raw text, or none to remove it.
    virtual void postFilter(const std::optional<std::string> &text) = 0;

    virtual bool hasResults() const = 0;
    // Puts the focus into the results and selects the first item of the first section with items.
    virtual void moveFocusToFirstResult() = 0;
    virtual void deselectAllResults() = 0;
    virtual void clearResults() = 0;
    // Starts a full-text search of the whole collection for the text.
    virtual void search(const std::string &text) = 0;
};

// The two modes of the search field and the keys that move between them. In popover mode typing opens the
// results and searches; Return commits the text as the library filter and turns to filter mode, where each
// edit is posted as the filter and the popover stays closed, until the field is emptied or Escape meets an
// empty field. Main thread only.
namespace LXSearchResultsFieldCommands {

// The field's action, sent as the user types and when the field is emptied.
void performSearch(LXSearchResultsField &field);

// The field editor's commands while the field edits (Down, Tab, Return, Escape); true when handled here, so
// that the field editor does nothing more.
bool doCommandBySelector(LXSearchResultsField &field, const appkit::Selector &selector);

} // namespace LXSearchResultsFieldCommands
