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
// timer after the input events of a turn, followed by the delegate's applicationDidUpdate. Main thread.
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

    // Called for each input event, and for a change that no event brought (Application::setWindowsNeedUpdate);
    // schedules the update.
    void noteInput();
    // The update itself: the visible items of every window's toolbar, the Touch Bar items of the key
    // window's responder chain, then the delegate's applicationDidUpdate.
    void updateNow();

private:
    QPointer<QTimer> timer_;
};

} // namespace appkit
