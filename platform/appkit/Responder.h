#pragma once

#include "platform/appkit/Object.h"
#include "platform/foundation/NSError.h"

#include <memory>
#include <string>

namespace appkit {

class Event;
class TouchBar;
class Window;

// An object of the responder chain (NSResponder): views (widgets that derive from it), view controllers,
// windows, window controllers, the application and its delegate. Actions sent with no target go up the
// chain to the first object that answers them (ActionRouter); key presses that no widget takes go up it as
// key-binding selectors (KeyBindings). Main thread only.
class Responder : public Object {
public:
    // The next object up the chain. A view's is its view controller, else the nearest enclosing view that
    // is a responder or has a controller; a controller's is the view enclosing its view; a window's is its
    // window controller. Null at the top: the ActionRouter adds the application and its delegate.
    virtual Responder *nextResponder() const;

    // Whether the object takes focus: a widget when its focus policy and enabled state allow; other objects
    // never.
    virtual bool acceptsFirstResponder() const;
    // Told when the object becomes or stops being its window's first responder (focus changes, clicks and
    // Window::makeFirstResponder). Answering false refuses the change: a field that will not end editing
    // keeps the focus.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    // Asked of every responder view enclosing a view that a mouse-down would make first responder (one that
    // takes the focus by clicks), before it does: answering false passes the view over for that press, which
    // goes to the view beneath it as though the view were not there (a collection view keeps the presses on
    // its items' fields for itself). By default true.
    virtual bool validateProposedFirstResponder(Responder &responder, const Event &event);

    // Typed text that no widget took (a key binding's insertText:); answers whether it was handled.
    virtual bool insertText(const std::string &text);
    // A key binding's command ("moveUp:", "insertNewline:", ...); the default performs the action when
    // the object has it.
    virtual bool doCommandBySelector(const Selector &selector);

    // An object off the chain that takes the action in this responder's place when this one does not
    // answer it: a window controller offers its content view controller, so that menu and toolbar actions
    // reach the window's content also while nothing in it has the focus.
    virtual Object *supplementalTargetForAction(const Selector &action, Object *sender);

    // Error presentation goes up the chain, each responder able to replace the error, to the application,
    // which shows an application-modal alert (without a nested event loop) or, given a window, an alert
    // sheet on it.
    virtual foundation::NSErrorPtr willPresentError(foundation::NSErrorPtr error);
    virtual void presentError(foundation::NSErrorPtr error);
    virtual void presentError(foundation::NSErrorPtr error, Window *window);

    // The responder's Touch Bar (a model only: there is no Touch Bar hardware): the one set, else the one
    // makeTouchBar() made on first use.
    std::shared_ptr<TouchBar> touchBar();
    void setTouchBar(std::shared_ptr<TouchBar> touchBar);
    virtual std::shared_ptr<TouchBar> makeTouchBar();

private:
    std::shared_ptr<TouchBar> touchBar_;
    bool touchBarMade_ = false;
};

} // namespace appkit
