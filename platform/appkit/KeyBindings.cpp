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
    return (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
}

bool sendUpTheChain(Responder *first, const Selector &selector) {
    for (Responder *responder : ActionRouter::chain(first)) {
        if (responder->doCommandBySelector(selector))
            return true;
    }
    return false;
}

} // namespace

std::optional<Selector> commandForKey(const QKeyEvent &event) {
    switch (event.key()) {
    case Qt::Key_Up: return "moveUp:";
    case Qt::Key_Down: return "moveDown:";
    case Qt::Key_Left: return "moveLeft:";
    case Qt::Key_Right: return "moveRight:";
    case Qt::Key_Return:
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
    const bool plain = (event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == 0;
    if (const std::optional<Selector> command = commandForKey(event)) {
        if (sendUpTheChain(first, *command))
            return true;
        if (!plain)
            return false;
        if (*command == "insertNewline:" || *command == "deleteForward:")
            return performMainMenuKeyEquivalent(window, appKitEvent);
        if (*command == "deleteBackward:") {
            const QKeyEvent deleteKey(QEvent::KeyPress, Qt::Key_Delete, event.modifiers());
            return performMainMenuKeyEquivalent(window, Event::fromKeyEvent(deleteKey, window));
        }
        return false;
    }
    const QString text = event.text();
    if (text.isEmpty() || hasCommandModifiers(event) || !text.at(0).isPrint())
        return false;
    for (Responder *responder : ActionRouter::chain(first)) {
        if (responder->insertText(text.toStdString()))
            return true;
    }
    if (event.key() == Qt::Key_Space && plain)
        return performMainMenuKeyEquivalent(window, appKitEvent);
    return false;
}

bool performMainMenuKeyEquivalent(QWidget *window, const Event &event) {
    if (window != nullptr && window->isModal())
        return false;
    std::shared_ptr<Menu> menu = Application::shared().mainMenu();
    return menu != nullptr && menu->performKeyEquivalent(event);
}

bool handleTab(QWidget *focus, const QKeyEvent &event) {
    if (event.key() != Qt::Key_Tab && event.key() != Qt::Key_Backtab)
        return false;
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
    const bool candidate = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter ||
                           event.key() == Qt::Key_Escape || hasCommandModifiers(event);
    if (!candidate)
        return false;
    QWidget *window = focus->window();
    for (Button *button : detail::childrenOfType<Button>(*window)) {
        if (button->isVisibleTo(window) && button->isEnabled() && button->window() == window &&
            button->matchesKeyEquivalent(appKitEvent)) {
            button->performClick(nullptr);
            return true;
        }
    }
    return false;
}

} // namespace appkit::KeyBindings
