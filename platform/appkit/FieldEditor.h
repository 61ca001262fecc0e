#pragma once

#include <QPointer>

#include <cstddef>
#include <string>

class QLineEdit;

namespace appkit {

// The text being edited in a field (the window's field editor while the field edits): its text and
// selection, in UTF-16 units as NSRange counts them.
class FieldEditor {
public:
    struct Range {
        std::size_t location = 0;
        std::size_t length = 0;
        bool operator==(const Range &) const = default;
    };

    explicit FieldEditor(QLineEdit *editor) : editor_(editor) {}

    std::string string() const;
    Range selectedRange() const;
    void setSelectedRange(Range range);
    // Replaces the selection with the text, as typing does.
    void insertText(const std::string &text);

private:
    QPointer<QLineEdit> editor_;
};

} // namespace appkit
