/*
 * Reads and writes a QLineEdit's text and selection through a QPointer, so once the line edit is
 * destroyed every query gives an empty result and every change does nothing. Offsets and lengths
 * are the QString's UTF-16 units, converted to and from NSRange-style ranges.
 */
#include "platform/appkit/FieldEditor.h"

#include <QLineEdit>

#include <algorithm>

namespace appkit {

std::string FieldEditor::string() const {
    return editor_ != nullptr ? editor_->text().toStdString() : std::string();
}

FieldEditor::Range FieldEditor::selectedRange() const {
    if (editor_ == nullptr)
        return {};
    if (editor_->hasSelectedText())
        return Range{static_cast<std::size_t>(editor_->selectionStart()),
                     static_cast<std::size_t>(editor_->selectionLength())};
    return Range{static_cast<std::size_t>(editor_->cursorPosition()), 0};
}

void FieldEditor::setSelectedRange(Range range) {
    if (editor_ == nullptr)
        return;
    const auto size = static_cast<std::size_t>(editor_->text().size());
    // Both ends are clamped to the text: with five units of text, {3, 10} selects 3 for 2, and {8,
    // 1} puts the caret at 5 with no selection.
    const auto start = static_cast<int>(std::min(range.location, size));
    const auto length = static_cast<int>(std::min(range.length, size - static_cast<std::size_t>(start)));
    if (length == 0)
        editor_->setCursorPosition(start);
    else
        editor_->setSelection(start, length);
}

void FieldEditor::insertText(const std::string &text) {
    if (editor_ != nullptr)
        editor_->insert(QString::fromStdString(text));
}

} // namespace appkit
