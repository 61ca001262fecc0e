#pragma once

#include "platform/appkit/Event.h"
#include "platform/appkit/MenuDelegate.h"
#include "platform/appkit/Object.h"

#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace appkit {

class MenuItem;

// A menu (NSMenu) over a QMenu. One menu is the application's main menu, whose top-level items appear in
// every window's menu bar; others are submenus, context menus and the menus of pop-up buttons and
// segments. As it opens, the menu asks its delegate's menuNeedsUpdate and then validates its items
// (UserInterfaceValidator). Main thread only.
class Menu : public Object, public std::enable_shared_from_this<Menu> {
public:
    explicit Menu(std::string title = {});
    ~Menu() override;
    static std::shared_ptr<Menu> make(std::string title = {});

    const std::string &title() const { return title_; }
    void setTitle(std::string title);

    const std::vector<std::shared_ptr<MenuItem>> &items() const { return items_; }
    int numberOfItems() const { return static_cast<int>(items_.size()); }
    std::shared_ptr<MenuItem> itemAtIndex(int index) const;
    int indexOfItem(const MenuItem *item) const;
    std::shared_ptr<MenuItem> itemWithTag(int tag) const;
    std::shared_ptr<MenuItem> itemWithTitle(const std::string &title) const;

    void addItem(std::shared_ptr<MenuItem> item);
    std::shared_ptr<MenuItem> addItemWithTitle(std::string title, Selector action = {}, std::string keyEquivalent = {});
    void insertItem(std::shared_ptr<MenuItem> item, int index);
    void removeItem(const MenuItem *item);
    void removeItemAtIndex(int index);
    void removeAllItems();

    MenuDelegate *delegate() const { return delegate_.get(); }
    void setDelegate(MenuDelegate *delegate) { delegate_ = delegate; }
    bool autoenablesItems() const { return autoenablesItems_; }
    void setAutoenablesItems(bool autoenables) { autoenablesItems_ = autoenables; }

    // The menu whose item has this menu as its submenu.
    Menu *supermenu() const;

    // What opening the menu does before it shows: the delegate's menuNeedsUpdate, then validation.
    void update();

    // Finds the enabled item (here or in a submenu) whose key equivalent matches the event and performs its
    // action, after bringing that item's menu up to date; answers whether one did.
    bool performKeyEquivalent(const Event &event);

    // Opens the menu as the context menu of a view without waiting for it: items with no target act on the
    // view's responder chain. The view's menu callbacks (View::willOpenMenu, didCloseMenu) are the caller's.
    void popUpContextMenu(const QPoint &globalPosition, QWidget *view, std::function<void()> didClose = {});
    // The view of the context menu being shown, else null.
    QWidget *contextView() const { return contextView_; }

    QMenu *qmenu() const { return menu_.get(); }

    // Called after items are added or removed (menu bars and pop-up buttons follow their menus).
    std::uint64_t addChangeObserver(std::function<void()> observer);
    void removeChangeObserver(std::uint64_t identifier);

private:
    friend class MenuItem;
    struct DeleteMenu {
        void operator()(QMenu *menu) const;
    };

    void changed();
    void aboutToShow();
    void aboutToHide();

    std::unique_ptr<QMenu, DeleteMenu> menu_;
    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    Weak<MenuDelegate> delegate_;
    bool autoenablesItems_ = true;
    Weak<MenuItem> parentItem_;
    QPointer<QWidget> contextView_;
    std::function<void()> contextDidClose_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> observers_;
    std::uint64_t nextObserver_ = 1;
};

} // namespace appkit
