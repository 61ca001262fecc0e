#pragma once

#include "platform/appkit/Object.h"

#include <QKeyCombination>
#include <QPointer>

class QTimer;

namespace appkit {

class Menu;
class MenuItem;
class ValidatedUserInterfaceItem;

// Brings the enabled state of menu items, toolbar items and Touch Bar items up to date, as AppKit's
// automatic validation does: a menu as it opens (after its delegate's menuNeedsUpdate), a main-menu item
// just before its modified key equivalent fires (at Qt's ShortcutOverride, so a command that became
// possible since the last validation runs), and the toolbars and Touch Bar models on one zero-interval
// timer after the input events of a turn, a window shown or made key, or a request, followed by the
// delegate's applicationDidUpdate.
//
// What validation reads also changes without any of these, in the main queue's blocks: a library loaded, a
// selection made by code, a command that failed. After each turn of the main queue the toolbars are
// validated again, on the same timer, and only they are: a delegate's applicationDidUpdate may queue work
// of its own (a throttled validation of its own items), whose turn would bring another update, and so on
// without end. A toolbar item's validate must only read state for the same reason; then a quiet main queue
// brings no validation at all. Main thread.
class UserInterfaceValidator {
public:
    UserInterfaceValidator();
    ~UserInterfaceValidator();
    UserInterfaceValidator(const UserInterfaceValidator &) = delete;
    UserInterfaceValidator &operator=(const UserInterfaceValidator &) = delete;

    // AppKit's rule for one item: no action disables it; otherwise the target (the item's own, else the
    // first object of the responder chain answering the action) decides, a menu item through its
    // validateMenuItem and any other item through validateUserInterfaceItem; no target, or an own target
    // that does not answer the action, disables it.
    static bool isEnabled(MenuItem &item);
    static bool isEnabled(const ValidatedUserInterfaceItem &item, Object *target, Object *sender);

    // Validates every item of the menu (when it enables its items automatically).
    static void validateMenu(Menu &menu);
    // Validates the main menu's items whose key equivalent is the key combination.
    static void validateKeyEquivalent(QKeyCombination key);

    // Called for each input event, for a window shown or made key, and for a change that no event brought
    // (Application::setWindowsNeedUpdate); schedules the update.
    void noteInput();
    // Called after each turn of the main queue; schedules the toolbars' validation, unless the update is due.
    void noteMainQueueTurn();
    // The update itself: the visible items of every window's toolbar, the Touch Bar items of the key
    // window's responder chain, then the delegate's applicationDidUpdate.
    void updateNow();

private:
    void timerFired();
    static void validateToolbars();

    QPointer<QTimer> timer_;
    // Whether the timer's run is the whole update rather than the toolbars' validation.
    bool updateDue_ = false;
};

} // namespace appkit
