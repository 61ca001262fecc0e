/*
 * Turns key presses that no widget took into AppKit commands. commandForKey maps a key and its
 * modifiers to a selector. handleUnhandledKey sends that selector, or the typed text as
 * insertText, up the responder chain from the window's first responder, and for a few plain keys
 * falls back to the main menu's key equivalents. handleTab runs before Qt moves the focus, so a
 * responder can take Tab. performButtonKeyEquivalent clicks the first matching button in the focus
 * widget's window.
 */
#include "platform/appkit/KeyBindings.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/detail/Children.h"

#include <QKeyEvent>
#include <QWidget>

namespace appkit::KeyBindings {

namespace {

bool hasCommandModifiers(const QKeyEvent &event) {
    // Ctrl and Meta both count, so either one keeps a key out of text insertion and makes it a
    // button key-equivalent candidate.
    return (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
}

bool sendUpTheChain(Responder *first, const Selector &selector) {
    // Stops at the first responder that takes the selector; later responders never see it.
    for (Responder *responder : ActionRouter::chain(first)) {
        if (responder->doCommandBySelector(selector))
            return true;
    }
    return false;
}

// The commands of an arrow key, by the modifiers held with it: none, Shift, Alt (Option), Alt+Shift, Ctrl
// (Command), Ctrl+Shift, Meta (Control). Only the bare arrow moves one step; with a modifier it moves by a word,
// a paragraph, to an end or a page, which lists and windows do not take. Other combinations mean nothing.
struct ArrowCommands {
    const char *plain;
    const char *shift;
    const char *option;
    const char *optionShift;
    const char *command;
    const char *commandShift;
    const char *control;
};

constexpr ArrowCommands upCommands{"moveUp:",
                                   "moveUpAndModifySelection:",
                                   "moveToBeginningOfParagraph:",
                                   "moveParagraphBackwardAndModifySelection:",
                                   "moveToBeginningOfDocument:",
                                   "moveToBeginningOfDocumentAndModifySelection:",
                                   "scrollPageUp:"};
constexpr ArrowCommands downCommands{"moveDown:",
                                     "moveDownAndModifySelection:",
                                     "moveToEndOfParagraph:",
                                     "moveParagraphForwardAndModifySelection:",
                                     "moveToEndOfDocument:",
                                     "moveToEndOfDocumentAndModifySelection:",
                                     "scrollPageDown:"};
constexpr ArrowCommands leftCommands{"moveLeft:",
                                     "moveLeftAndModifySelection:",
                                     "moveWordLeft:",
                                     "moveWordLeftAndModifySelection:",
                                     "moveToLeftEndOfLine:",
                                     "moveToLeftEndOfLineAndModifySelection:",
                                     "moveToLeftEndOfLine:"};
constexpr ArrowCommands rightCommands{"moveRight:",
                                      "moveRightAndModifySelection:",
                                      "moveWordRight:",
                                      "moveWordRightAndModifySelection:",
                                      "moveToRightEndOfLine:",
                                      "moveToRightEndOfLineAndModifySelection:",
                                      "moveToRightEndOfLine:"};

std::optional<Selector> arrowCommand(const ArrowCommands &commands, Qt::KeyboardModifiers held) {
    // Keypad and other flags are masked off first, so a keypad arrow counts as a bare arrow.
    const Qt::KeyboardModifiers modifiers =
        held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const char *command = nullptr;
    // Only these seven exact sets give a command. For example, Alt+Shift+Up gives
    // moveParagraphBackwardAndModifySelection:, while Ctrl+Alt+Up matches none and gives nothing.
    if (modifiers == Qt::NoModifier)
        command = commands.plain;
    else if (modifiers == Qt::ShiftModifier)
        command = commands.shift;
    else if (modifiers == Qt::AltModifier)
        command = commands.option;
    else if (modifiers == (Qt::AltModifier | Qt::ShiftModifier))
        command = commands.optionShift;
    else if (modifiers == Qt::ControlModifier)
        command = commands.command;
    else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        command = commands.commandShift;
    else if (modifiers == Qt::MetaModifier)
        command = commands.control;
    if (command == nullptr)
        return std::nullopt;
    return Selector(command);
}

} // namespace

std::optional<Selector> commandForKey(const QKeyEvent &event) {
    switch (event.key()) {
    // An arrow with an unmapped modifier set gives nothing here, so handleUnhandledKey treats it
    // as a text key.
    case Qt::Key_Up: return arrowCommand(upCommands, event.modifiers());
    case Qt::Key_Down: return arrowCommand(downCommands, event.modifiers());
    case Qt::Key_Left: return arrowCommand(leftCommands, event.modifiers());
    case Qt::Key_Right: return arrowCommand(rightCommands, event.modifiers());
    case Qt::Key_Return:
    // Return and keypad Enter give the same command.
    case Qt::Key_Enter: return "insertNewline:";
    case Qt::Key_Tab: return "insertTab:";
    case Qt::Key_Backtab: return "insertBacktab:";
    case Qt::Key_Escape: return "cancelOperation:";
    case Qt::Key_Backspace: return "deleteBackward:";
    case Qt::Key_Delete: return "deleteForward:";
    default: return std::nullopt;
    }
}

bool handleUnhandledKey(QWidget *window, const QKeyEvent &event) {
    Responder *first = ActionRouter::firstResponderOfWindow(window);
    const Event appKitEvent = Event::fromKeyEvent(event, window);
    // Shift and Keypad do not spoil plainness, so Shift+Return still reaches the menu, but
    // Ctrl+Return does not.
    const bool plain = (event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == 0;
    if (const std::optional<Selector> command = commandForKey(event)) {
        // The chain gets the first chance at every command; the menu fallbacks below run only if
        // no responder took it.
        if (sendUpTheChain(first, *command))
            return true;
        if (!plain)
            return false;
        // Only Return, Enter and Delete fall back to the menu; Tab, Escape and the arrows end here
        // unhandled.
        if (*command == "insertNewline:" || *command == "deleteForward:")
            return performMainMenuKeyEquivalent(window, appKitEvent);
        if (*command == "deleteBackward:") {
            // A fresh Delete key event with the same modifiers is built, so a menu item whose key
            // equivalent is Delete also takes Backspace.
            const QKeyEvent deleteKey(QEvent::KeyPress, Qt::Key_Delete, event.modifiers());
            return performMainMenuKeyEquivalent(window, Event::fromKeyEvent(deleteKey, window));
        }
        return false;
    }
    const QString text = event.text();
    // Keys with Ctrl or Meta, or whose first character is not printable, are never typed as text.
    if (text.isEmpty() || hasCommandModifiers(event) || !text.at(0).isPrint())
        return false;
    for (Responder *responder : ActionRouter::chain(first)) {
        if (responder->insertText(text.toStdString()))
            return true;
    }
    // Space first goes to the chain as text; only a Space that no responder inserted goes to the
    // menu.
    if (event.key() == Qt::Key_Space && plain)
        return performMainMenuKeyEquivalent(window, appKitEvent);
    return false;
}

bool performMainMenuKeyEquivalent(QWidget *window, const Event &event) {
    // A null window is allowed and skips the modal check.
    if (window != nullptr && window->isModal())
        return false;
    std::shared_ptr<Menu> menu = Application::shared().mainMenu();
    // With no main menu set, nothing is handled.
    return menu != nullptr && menu->performKeyEquivalent(event);
}

bool handleTab(QWidget *focus, const QKeyEvent &event) {
    if (event.key() != Qt::Key_Tab && event.key() != Qt::Key_Backtab)
        return false;
    // Ctrl, Meta or Alt with Tab is left to Qt's own focus handling.
    if (hasCommandModifiers(event) || (event.modifiers() & Qt::AltModifier))
        return false;
    const Selector selector = event.key() == Qt::Key_Tab ? "insertTab:" : "insertBacktab:";
    // A field's delegate hears of Tab first, as the field editor's doCommandBySelector would tell it.
    if (auto *field = dynamic_cast<TextField *>(focus); field != nullptr && field->delegateHandlesCommand(selector))
        return true;
    return sendUpTheChain(ActionRouter::responderAtOrAbove(focus), selector);
}

bool performButtonKeyEquivalent(QWidget *focus, const QKeyEvent &event) {
    const Event appKitEvent = Event::fromKeyEvent(event);
    // Only these keys qualify, so a plain letter never clicks a button even if it matches a key
    // equivalent.
    const bool candidate = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter ||
                           event.key() == Qt::Key_Escape || hasCommandModifiers(event);
    if (!candidate)
        return false;
    QWidget *window = focus->window();
    // The first matching button in child order wins. The window check skips buttons inside a
    // nested top-level window, since those are children too but belong to another window.
    for (Button *button : detail::childrenOfType<Button>(*window)) {
        if (button->isVisibleTo(window) && button->isEnabled() && button->window() == window &&
            button->matchesKeyEquivalent(appKitEvent)) {
            // The null argument passes no sender to the click.
            button->performClick(nullptr);
            return true;
        }
    }
    return false;
}

} // namespace appkit::KeyBindings
