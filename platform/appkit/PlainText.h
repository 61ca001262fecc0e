#pragma once

#include <QString>

namespace appkit {

// AppKit's strings are plain text, but Qt reads more into some of the texts it shows: a tool tip that looks
// like HTML as HTML, "[*]" in a window title as the place of the unsaved-changes mark, and an ampersand in
// the text of a button or a menu item as the mark of its mnemonic. These give Qt what shows a text exactly as
// written, whatever a file's name or tag holds. (Labels are told Qt::PlainText instead.)

// As it is when Qt reads it as plain text; otherwise escaped, as rich text that keeps its spaces and lines.
QString plainToolTip(const QString &text);
QString plainWindowTitle(const QString &title);
QString plainMnemonicText(const QString &text);

} // namespace appkit
