/*
 * Supplies the responder chain's defaults. A responder that is also a QWidget gets its next
 * responder from ActionRouter and takes focus by its focus policy and enabled state; any other
 * responder gets null and takes no focus unless it overrides these. Errors climb the chain through
 * willPresentError and end at the shared Application. The Touch Bar is made lazily, at most once.
 */
#include "platform/appkit/Responder.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Application.h"

#include <QWidget>

namespace appkit {

Responder *Responder::nextResponder() const {
    if (const auto *widget = dynamic_cast<const QWidget *>(this))
        return ActionRouter::nextResponderOfView(widget);
    return nullptr;
}

bool Responder::acceptsFirstResponder() const {
    if (const auto *widget = dynamic_cast<const QWidget *>(this))
        return widget->focusPolicy() != Qt::NoFocus && widget->isEnabled();
    return false;
}

bool Responder::becomeFirstResponder() {
    return true;
}

bool Responder::resignFirstResponder() {
    return true;
}

bool Responder::validateProposedFirstResponder(Responder &, const Event &) {
    return true;
}

bool Responder::insertText(const std::string &) {
    return false;
}

bool Responder::doCommandBySelector(const Selector &selector) {
    return tryToPerform(selector, nullptr);
}

foundation::NSErrorPtr Responder::willPresentError(foundation::NSErrorPtr error) {
    return error;
}

Object *Responder::supplementalTargetForAction(const Selector &action, Object *sender) {
    (void)action;
    (void)sender;
    return nullptr;
}

void Responder::presentError(foundation::NSErrorPtr error) {
    // Each responder up the chain may replace the error in turn before passing it on.
    error = willPresentError(std::move(error));
    if (Responder *next = nextResponder())
        next->presentError(std::move(error));
    else
        Application::shared().presentError(std::move(error));
}

void Responder::presentError(foundation::NSErrorPtr error, Window *window) {
    error = willPresentError(std::move(error));
    if (Responder *next = nextResponder())
        next->presentError(std::move(error), window);
    else
        Application::shared().presentError(std::move(error), window);
}

std::shared_ptr<TouchBar> Responder::touchBar() {
    // touchBarMade_ keeps a null result from makeTouchBar from being asked for again on every
    // call.
    if (!touchBar_ && !touchBarMade_) {
        touchBarMade_ = true;
        touchBar_ = makeTouchBar();
    }
    return touchBar_;
}

void Responder::setTouchBar(std::shared_ptr<TouchBar> touchBar) {
    touchBar_ = std::move(touchBar);
    // Also marks the bar as made, so setting null keeps makeTouchBar from ever being called
    // afterwards.
    touchBarMade_ = true;
}

std::shared_ptr<TouchBar> Responder::makeTouchBar() {
    return nullptr;
}

} // namespace appkit
