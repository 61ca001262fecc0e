#pragma once

#include "platform/appkit/Object.h"

#include <vector>

class QWidget;

namespace appkit {

class Responder;

// Where actions without a target go. The chain is: the key window's first responder and every responder
// above it (a view controller right after its view; the window; its window controller); then, when the
// main window is another one, the same from the main window's first responder; then the application and
// its delegate. A window without focus starts at the window itself; with no window, at the application.
// An item of a context menu starts at the view the menu was opened for; a toolbar item, or a control in a
// toolbar, at its window's first responder.
namespace ActionRouter {

// The responder chain from `first` upwards (first included), each responder once.
std::vector<Responder *> chain(Responder *first);
// The whole chain as an action without a target walks it, optionally starting at a given view, then at a
// given window's first responder.
std::vector<Responder *> defaultChain(QWidget *startView = nullptr, QWidget *senderWindow = nullptr);

// The responder at the widget or nearest above it: a widget that is a responder, or the view controller
// of a view (which comes before the view's ancestors).
Responder *responderAtOrAbove(QWidget *widget);
// What Responder::nextResponder answers for a view.
Responder *nextResponderOfView(const QWidget *view);
// The first responder of a top-level widget: its focus widget's responder, else the window when it is
// one, else null.
Responder *firstResponderOfWindow(QWidget *window);

// The object that would receive the action: `to` when given (even when it does not answer the action,
// as in AppKit), else the first object of the default chain that answers it. `from` is the sender (a menu
// item of a context menu starts the chain at that menu's view).
Object *targetForAction(const Selector &action, Object *to, Object *from);
// Sends the action to that target; answers whether some object performed it.
bool sendAction(const Selector &action, Object *to, Object *from);

} // namespace ActionRouter

} // namespace appkit
