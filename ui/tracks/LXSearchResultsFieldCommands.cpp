#include "ui/tracks/LXSearchResultsFieldCommands.h"

#include <QLineEdit>

namespace LXSearchResultsFieldCommands {

namespace {

bool caretAtEnd(const LXSearchResultsField &field) {
    const std::optional<appkit::FieldEditor::Range> selection = field.editorSelection();
    return selection && selection->length == 0 && selection->location == field.editorLength();
}

std::optional<std::string> filterOf(const std::string &text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

void performSearch(LXSearchResultsField &field) {
    const std::string text = field.text();
    if (text.empty()) {
        if (field.isPopoverShown())
            field.clearResults();
        else
            field.postFilter(std::nullopt);
        // The next text typed opens the popover again.
        field.setShowPopoverOnSearch(true);
        return;
    }
    // The field sends its action before it opens the popover for the first text typed: in popover mode
    // that text is searched as well.
    if (!field.isPopoverShown() && !field.showPopoverOnSearch()) {
        field.postFilter(text);
        return;
    }
    field.deselectAllResults();
    field.search(text);
}

bool doCommandBySelector(LXSearchResultsField &field, const appkit::Selector &selector) {
    if (selector == "moveDown:") {
        // Inside the text the arrow moves the caret; at its end it goes into the results.
        if ((field.editorSelection() && !caretAtEnd(field)) || !field.hasResults())
            return false;
        field.moveFocusToFirstResult();
        return true;
    }
    if (selector == "insertTab:") {
        if (field.isPopoverShown())
            field.performClosePopover();
        return false;
    }
    if (selector == "insertNewline:") {
        if (!field.isPopoverShown())
            return true;
        // Filter mode first, so that closing keeps the text.
        field.setShowPopoverOnSearch(false);
        field.performClosePopover();
        field.focusNextKeyView();
        if (field.editorSelection())
            field.putCaretAtEnd();
        field.postFilter(filterOf(field.text()));
        return true;
    }
    if (selector == "cancelOperation:") {
        if (field.isPopoverShown())
            field.closePopover();
        if (!field.text().empty()) {
            field.setText("");
            field.postFilter(std::nullopt);
        } else {
            field.focusNextKeyView();
            field.setShowPopoverOnSearch(true);
        }
        return true;
    }
    return false;
}

} // namespace LXSearchResultsFieldCommands
