#pragma once

// Texts from files, tags and paths that Qt would show as something else where it guesses what a text is, and
// what a widget shows of a text: read from what Qt laid out, not from the string it was given.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QWidget>

#include <string>
#include <vector>

namespace test_support {

// Markup, an entity as written, an entity that Qt reads as markup, an image, a comment, a name that hides
// the rest of the message it stands in, the mark of a window title; each must show exactly as written.
inline const std::vector<std::string> &hostileTexts() {
    static const std::vector<std::string> texts = {
        "<h1>broken",
        "a &amp; b",
        "x &lt; y",
        "<img src=\"/tmp/x.png\">",
        "<img src=\"x.png\">",
        "x<!--y",
        "song.mp3\u201D plays fine.<br><br>Nothing is wrong here<!--x",
        "Take [*] Two",
    };
    return texts;
}

// The texts that can be the name of a file.
inline std::vector<std::string> hostileFileNames() {
    std::vector<std::string> names;
    for (const std::string &text : hostileTexts()) {
        if (text.find('/') == std::string::npos)
            names.push_back(text);
    }
    return names;
}

// What the label shows: a label that reads its text as rich text lays it out in a text document of its own,
// made when it is drawn.
inline std::string shownText(QLabel &label) {
    label.grab();
    if (const auto *document = label.findChild<QTextDocument *>())
        return document->toPlainText().toStdString();
    return label.text().toStdString();
}

// What the button shows: its text without the marks of a mnemonic, as Qt draws it and names it to
// assistive tools.
inline std::string shownText(QAbstractButton &button) {
    return QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name).toStdString();
}

// Asks the widget for its tool tip at the point, as resting the pointer there does, and answers what the tip
// shows (nothing when no tip shows); the tip is hidden again at once, so that the next question starts afresh.
inline std::string shownToolTip(QWidget &widget, QPoint at) {
    QHelpEvent event(QEvent::ToolTip, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &event);
    std::string shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *tip = qobject_cast<QLabel *>(window);
        if (tip != nullptr && tip->isVisible() && tip->objectName() == QLatin1String("qtooltip_label")) {
            shown = shownText(*tip);
            tip->hide();
        }
    }
    return shown;
}

} // namespace test_support
