#include "platform/appkit/KeyBindings.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Only a bare arrow is the one-step move that lists take and that the library window turns into a seek. With
// Shift it extends the selection; with Ctrl (Command), Alt (Option) or Meta (Control) it is the word, line,
// paragraph, document or page move of the platform's standard bindings, which no list or window takes. A
// combination those bindings leave out means nothing.
TEST(KeyBindings, OnlyABareArrowIsAOneStepMove) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<std::string> command;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const std::vector<Case> cases = {
        {Qt::Key_Right, none, "moveRight:"},
        {Qt::Key_Left, none, "moveLeft:"},
        {Qt::Key_Up, none, "moveUp:"},
        {Qt::Key_Down, none, "moveDown:"},
        {Qt::Key_Right, Qt::KeypadModifier, "moveRight:"},
        {Qt::Key_Right, Qt::ShiftModifier, "moveRightAndModifySelection:"},
        {Qt::Key_Left, Qt::ShiftModifier, "moveLeftAndModifySelection:"},
        {Qt::Key_Up, Qt::ShiftModifier, "moveUpAndModifySelection:"},
        {Qt::Key_Down, Qt::ShiftModifier, "moveDownAndModifySelection:"},
        {Qt::Key_Right, Qt::ControlModifier, "moveToRightEndOfLine:"},
        {Qt::Key_Left, Qt::ControlModifier, "moveToLeftEndOfLine:"},
        {Qt::Key_Up, Qt::ControlModifier, "moveToBeginningOfDocument:"},
        {Qt::Key_Down, Qt::ControlModifier, "moveToEndOfDocument:"},
        {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "moveToRightEndOfLineAndModifySelection:"},
        {Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, "moveToEndOfDocumentAndModifySelection:"},
        {Qt::Key_Right, Qt::AltModifier, "moveWordRight:"},
        {Qt::Key_Left, Qt::AltModifier, "moveWordLeft:"},
        {Qt::Key_Up, Qt::AltModifier, "moveToBeginningOfParagraph:"},
        {Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, "moveWordLeftAndModifySelection:"},
        {Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier, "moveParagraphForwardAndModifySelection:"},
        {Qt::Key_Right, Qt::MetaModifier, "moveToRightEndOfLine:"},
        {Qt::Key_Up, Qt::MetaModifier, "scrollPageUp:"},
        {Qt::Key_Down, Qt::MetaModifier, "scrollPageDown:"},
        {Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier, std::nullopt},
        {Qt::Key_Left, Qt::MetaModifier | Qt::ControlModifier, std::nullopt},
    };
    for (const Case &entry : cases) {
        const QKeyEvent event(QEvent::KeyPress, entry.key, entry.modifiers);
        EXPECT_EQ(appkit::KeyBindings::commandForKey(event), entry.command)
            << QKeySequence(entry.key | entry.modifiers).toString().toStdString();
    }
}

} // namespace
