/*
 * Sends a control's action through the shared application and tells the control when a parent
 * change has put it in another window.
 */
#include "platform/appkit/Control.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"

#include <QWidget>

namespace appkit {

Control::Control(QWidget &widget) : widget_(widget) {}

bool Control::sendAction(const Selector &action, Object *target) {
    if (action.empty())
        return false;
    return Application::shared().sendAction(action, target, this);
}

void Control::noteParentChange() {
    // A widget with no parent counts as being in no window, because window() would otherwise
    // return the widget itself.
    const QWidget *window = widget_.parentWidget() != nullptr ? widget_.window() : nullptr;
    if (window == lastWindow_)
        return;
    lastWindow_ = window;
    viewWillMoveToWindow(Window::of(window));
}

} // namespace appkit
