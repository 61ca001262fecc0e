#pragma once

#include "platform/appkit/Object.h"

#include <optional>

class QKeyEvent;
class QWidget;

namespace appkit {

class Event;

// The standard key bindings: a key press that no widget took becomes a selector sent up the responder
// chain from the first responder (insertText: with its text, moveUp: ... moveRight: for the bare arrows,
// moveUpAndModifySelection: ... with Shift, the word, line and document moves with other modifiers,
// insertNewline:, insertTab:, insertBacktab:, cancelOperation:, deleteBackward:, deleteForward:). Space,
// Return, Backspace and Delete that no responder takes go to the main menu's key equivalents; Backspace as
// the Delete key, since both delete on this desktop. A modal window's keys (a sheet's) stop at its own
// chain. Main thread.
namespace KeyBindings {

// The command of a key, or nothing for a key that types text (or means nothing).
std::optional<Selector> commandForKey(const QKeyEvent &event);

// What a window does with a key press no widget took; answers whether something handled it.
bool handleUnhandledKey(QWidget *window, const QKeyEvent &event);

// The main menu's key equivalent for a key that a view of the window did not take (a list's Return or
// Space); answers whether an item took it. Never from a modal window (a sheet): the menu's items act on the
// window beneath it, which the sheet is there to hold back.
bool performMainMenuKeyEquivalent(QWidget *window, const Event &event);

// Tab and Backtab go up the chain as insertTab: and insertBacktab: before Qt moves the focus; only when no
// responder takes them does the focus move on. Answers whether a responder took the key.
bool handleTab(QWidget *focus, const QKeyEvent &event);

// A key equivalent of a button in the widget's window (Return for a default button, Escape for Cancel):
// clicks the button and answers true.
bool performButtonKeyEquivalent(QWidget *focus, const QKeyEvent &event);

} // namespace KeyBindings

} // namespace appkit
