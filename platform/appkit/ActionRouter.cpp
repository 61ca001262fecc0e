#include "platform/appkit/ActionRouter.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/detail/FocusTracker.h"

#include <QApplication>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

#include <unordered_set>

namespace appkit::ActionRouter {

namespace {

QWidget *contextViewOfSender(Object *from) {
    auto *item = dynamic_cast<MenuItem *>(from);
    if (item == nullptr)
        return nullptr;
    for (Menu *menu = item->menu(); menu != nullptr; menu = menu->supermenu()) {
        if (QWidget *view = menu->contextView())
            return view;
    }
    return nullptr;
}

// The window of a sender in a window's toolbar: a toolbar item, or a control in a toolbar. A click on such a
// sender in a window that is not key makes its window key before the action goes out, so that window's
// chain comes first, for the action and for the validation that says whether the click will act.
QWidget *toolbarWindowOfSender(Object *from) {
    if (auto *item = dynamic_cast<ToolbarItem *>(from)) {
        Toolbar *toolbar = item->toolbar();
        return toolbar != nullptr ? toolbar->window() : nullptr;
    }
    auto *widget = dynamic_cast<QWidget *>(from);
    for (QWidget *ancestor = widget; ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (qobject_cast<QToolBar *>(ancestor) != nullptr)
            return widget->window();
    }
    return nullptr;
}

} // namespace

std::vector<Responder *> chain(Responder *first) {
    std::vector<Responder *> result;
    std::unordered_set<Responder *> seen;
    for (Responder *responder = first; responder != nullptr && seen.insert(responder).second;
         responder = responder->nextResponder()) {
        result.push_back(responder);
    }
    return result;
}

std::vector<Responder *> defaultChain(QWidget *startView, QWidget *senderWindow) {
    std::vector<Responder *> result;
    std::unordered_set<Responder *> seen;
    auto append = [&](Responder *first) {
        for (Responder *responder : chain(first)) {
            if (seen.insert(responder).second)
                result.push_back(responder);
        }
    };
    if (startView != nullptr)
        append(responderAtOrAbove(startView));
    Application &application = Application::shared();
    if (senderWindow != nullptr)
        append(firstResponderOfWindow(senderWindow));
    QWidget *key = QApplication::activeWindow();
    if (key != nullptr)
        append(firstResponderOfWindow(key));
    Window *main = application.mainWindow();
    if (main != nullptr && main != key)
        append(main->firstResponder());
    append(&application);
    return result;
}

Responder *responderAtOrAbove(QWidget *widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (auto *responder = dynamic_cast<Responder *>(widget))
            return responder;
        if (ViewController *controller = ViewController::controllerOfView(widget))
            return controller;
    }
    return nullptr;
}

Responder *nextResponderOfView(const QWidget *view) {
    if (ViewController *controller = ViewController::controllerOfView(view))
        return controller;
    return view->isWindow() ? nullptr : responderAtOrAbove(view->parentWidget());
}

Responder *firstResponderOfWindow(QWidget *window) {
    if (QWidget *focus = window->focusWidget()) {
        // The menu bar holds Qt's focus while the keyboard moves through it (after Escape closed one of its
        // menus, say); as AppKit's, it is never first responder: the view that had the focus stays it.
        if (qobject_cast<QMenuBar *>(focus) != nullptr) {
            if (Responder *kept = detail::FocusTracker::shared().record(window))
                return kept;
        } else if (Responder *responder = responderAtOrAbove(focus)) {
            return responder;
        }
    }
    return dynamic_cast<Responder *>(window);
}

Object *targetForAction(const Selector &action, Object *to, Object *from) {
    if (action.empty())
        return nullptr;
    if (to != nullptr)
        return to;
    for (Responder *responder : defaultChain(contextViewOfSender(from), toolbarWindowOfSender(from))) {
        if (responder->respondsToSelector(action))
            return responder;
        if (Object *supplemental = responder->supplementalTargetForAction(action, from))
            return supplemental;
    }
    return nullptr;
}

bool sendAction(const Selector &action, Object *to, Object *from) {
    Object *target = targetForAction(action, to, from);
    return target != nullptr && target->tryToPerform(action, from);
}

} // namespace appkit::ActionRouter
