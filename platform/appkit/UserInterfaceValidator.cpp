/*
 * Carries out the validation rules and the update schedule. The static isEnabled overloads resolve
 * an item's target through ActionRouter and ask that target; validateMenu and
 * validateKeyEquivalent apply them to menu items. One zero-interval single-shot timer collects the
 * requests from noteInput and noteMainQueueTurn into a single run. That run is the whole update
 * when noteInput has set updateDue_ since the last run, and only the toolbars otherwise.
 */
#include "platform/appkit/UserInterfaceValidator.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Responder.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarItem.h"
#include "platform/appkit/Window.h"

#include <QApplication>
#include <QTimer>

#include <utility>

namespace appkit {

// The timer is parented to the application object, so it is deleted with the application; timer_
// is a QPointer, and noteInput and noteMainQueueTurn check it for null.
UserInterfaceValidator::UserInterfaceValidator() : timer_(new QTimer(qApp)) {
    timer_->setSingleShot(true);
    // With a zero interval the timeout fires on a later pass of the event loop, so all requests
    // made before that pass share one run.
    timer_->setInterval(0);
    QObject::connect(timer_, &QTimer::timeout, [this] { timerFired(); });
}

UserInterfaceValidator::~UserInterfaceValidator() = default;

bool UserInterfaceValidator::isEnabled(MenuItem &item) {
    const Selector action = item.action();
    if (action.empty())
        return false;
    // The item is passed as the sender. With no target of its own, the responder chain is searched
    // for the action.
    Object *target = ActionRouter::targetForAction(action, item.target(), &item);
    // A target set on the item that does not answer the action disables it.
    return target != nullptr && target->respondsToSelector(action) && target->validateMenuItem(item);
}

bool UserInterfaceValidator::isEnabled(const ValidatedUserInterfaceItem &item, Object *target, Object *sender) {
    const Selector action = item.action();
    if (action.empty())
        return false;
    Object *resolved = ActionRouter::targetForAction(action, target, sender);
    return resolved != nullptr && resolved->respondsToSelector(action) && resolved->validateUserInterfaceItem(item);
}

void UserInterfaceValidator::validateMenu(Menu &menu) {
    if (!menu.autoenablesItems())
        return;
    // A copy: validation may change the menu.
    const std::vector<std::shared_ptr<MenuItem>> items = menu.items();
    for (const std::shared_ptr<MenuItem> &item : items) {
        if (item->isSeparatorItem())
            continue;
        // An item that only opens a submenu is always available.
        item->setEnabled(item->hasSubmenu() && item->action().empty() ? true : isEnabled(*item));
    }
}

namespace {

// Descends into every submenu whatever its autoenablesItems, but changes only items of menus that
// enable their items automatically. An item with a submenu is only descended into and is never
// itself compared with the key.
void validateMatching(Menu &menu, QKeyCombination key) {
    const std::vector<std::shared_ptr<MenuItem>> items = menu.items();
    for (const std::shared_ptr<MenuItem> &item : items) {
        if (item->hasSubmenu()) {
            validateMatching(*item->submenu(), key);
            continue;
        }
        const std::optional<QKeyCombination> combination = item->keyCombination();
        if (combination && *combination == key && menu.autoenablesItems())
            item->setEnabled(UserInterfaceValidator::isEnabled(*item));
    }
}

} // namespace

void UserInterfaceValidator::validateKeyEquivalent(QKeyCombination key) {
    // Qt sets KeypadModifier for numeric keypad keys. Removing it lets Ctrl with keypad 1 compare
    // equal to an item whose combination is Ctrl+1.
    if (std::shared_ptr<Menu> menu = Application::shared().mainMenu())
        validateMatching(*menu, QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, key.key()));
}

void UserInterfaceValidator::noteInput() {
    updateDue_ = true;
    // A timer that is already active is left to run; its run will see updateDue_ set and do the
    // whole update.
    if (timer_ != nullptr && !timer_->isActive())
        timer_->start();
}

void UserInterfaceValidator::noteMainQueueTurn() {
    // This only starts the timer. If noteInput has already set updateDue_, the coming run stays
    // the whole update.
    if (timer_ != nullptr && !timer_->isActive())
        timer_->start();
}

void UserInterfaceValidator::timerFired() {
    // The flag is cleared before updateNow runs. A noteInput made during the update therefore
    // starts the idle timer again and schedules another run instead of being lost.
    if (std::exchange(updateDue_, false))
        updateNow();
    else
        validateToolbars();
}

void UserInterfaceValidator::validateToolbars() {
    // Windows that are not visible keep their toolbars unvalidated.
    for (Window *window : Application::shared().windows()) {
        if (std::shared_ptr<Toolbar> toolbar = window->toolbar(); toolbar != nullptr && window->isVisible())
            toolbar->validateVisibleItems();
    }
}

void UserInterfaceValidator::updateNow() {
    Application &application = Application::shared();
    validateToolbars();
    // With no active window, no Touch Bar item is validated in this run.
    if (QWidget *key = QApplication::activeWindow()) {
        // Each responder from the key window's first responder upward is asked for a Touch Bar, so
        // several models may be validated in one run.
        for (Responder *responder : ActionRouter::chain(ActionRouter::firstResponderOfWindow(key))) {
            if (std::shared_ptr<TouchBar> touchBar = responder->touchBar())
                touchBar->validateItems();
        }
    }
    // The delegate is told last, after every item is up to date.
    if (ApplicationDelegate *delegate = application.delegate())
        delegate->applicationDidUpdate();
}

} // namespace appkit
