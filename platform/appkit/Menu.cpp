/*
 * Keeps a vector of shared MenuItems in step with the QActions of its own QMenu: every insertion
 * or removal changes both, sets or clears the item's menu pointer, then calls changed() to notify
 * observers. When the QMenu is about to show, the menu runs update(), which is the delegate's
 * menuNeedsUpdate followed by UserInterfaceValidator, and then tells the delegate it will open. On
 * hiding it tells the delegate and, for a context menu, clears the view and runs the close
 * callback one event loop pass later. performKeyEquivalent searches items in order, going
 * depth-first into submenus.
 */
#include "platform/appkit/Menu.h"

#include "platform/appkit/MenuItem.h"
#include "platform/appkit/UserInterfaceValidator.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace appkit {

// Defined here, where QMenu is a complete type, so the header needs only its forward declaration.
void Menu::DeleteMenu::operator()(QMenu *menu) const {
    delete menu;
}

Menu::Menu(std::string title) : menu_(new QMenu), title_(std::move(title)) {
    menu_->setTitle(QString::fromStdString(title_));
    // The lambdas capture this; the connections belong to the QMenu that menu_ owns.
    QObject::connect(menu_.get(), &QMenu::aboutToShow, [this] { aboutToShow(); });
    QObject::connect(menu_.get(), &QMenu::aboutToHide, [this] { aboutToHide(); });
}

Menu::~Menu() {
    // Items that outlive the menu then report no menu.
    for (const std::shared_ptr<MenuItem> &item : items_)
        item->setMenu(nullptr);
}

std::shared_ptr<Menu> Menu::make(std::string title) {
    return std::make_shared<Menu>(std::move(title));
}

void Menu::setTitle(std::string title) {
    title_ = std::move(title);
    menu_->setTitle(QString::fromStdString(title_));
}

std::shared_ptr<MenuItem> Menu::itemAtIndex(int index) const {
    // Any index out of range, negative ones included, yields null.
    return index >= 0 && index < numberOfItems() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

int Menu::indexOfItem(const MenuItem *item) const {
    for (std::size_t index = 0; index < items_.size(); ++index) {
        if (items_[index].get() == item)
            return static_cast<int>(index);
    }
    // -1 when absent; removeItemAtIndex treats it as nothing to remove.
    return -1;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(int tag) const {
    for (const std::shared_ptr<MenuItem> &item : items_) {
        // The first match in item order wins; later items with the same tag are never returned.
        if (item->tag() == tag)
            return item;
    }
    return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string &title) const {
    for (const std::shared_ptr<MenuItem> &item : items_) {
        if (item->title() == title)
            return item;
    }
    return nullptr;
}

void Menu::addItem(std::shared_ptr<MenuItem> item) {
    insertItem(std::move(item), numberOfItems());
}

std::shared_ptr<MenuItem> Menu::addItemWithTitle(std::string title, Selector action, std::string keyEquivalent) {
    auto item = MenuItem::make(std::move(title), std::move(action), std::move(keyEquivalent));
    addItem(item);
    return item;
}

void Menu::insertItem(std::shared_ptr<MenuItem> item, int index) {
    // An item belongs to one menu at a time.
    if (Menu *owner = item->menu())
        owner->removeItem(item.get());
    // Moving an item within its own menu shrinks the list first: with three items, moving item 0
    // to index 3 clamps to 2 and appends it.
    index = std::clamp(index, 0, numberOfItems());
    // A null `before` makes QMenu::insertAction append.
    QAction *before = index < numberOfItems() ? items_[static_cast<std::size_t>(index)]->qaction() : nullptr;
    menu_->insertAction(before, item->qaction());
    item->setMenu(this);
    items_.insert(items_.begin() + index, std::move(item));
    changed();
}

void Menu::removeItem(const MenuItem *item) {
    removeItemAtIndex(indexOfItem(item));
}

void Menu::removeItemAtIndex(int index) {
    if (index < 0 || index >= numberOfItems())
        return;
    // Copied so the item stays alive through setMenu and the erase.
    const std::shared_ptr<MenuItem> item = items_[static_cast<std::size_t>(index)];
    menu_->removeAction(item->qaction());
    item->setMenu(nullptr);
    items_.erase(items_.begin() + index);
    changed();
}

void Menu::removeAllItems() {
    // An empty menu returns without notifying observers.
    if (items_.empty())
        return;
    for (const std::shared_ptr<MenuItem> &item : items_) {
        menu_->removeAction(item->qaction());
        item->setMenu(nullptr);
    }
    items_.clear();
    changed();
}

Menu *Menu::supermenu() const {
    // parentItem_ is set by MenuItem::setSubmenu.
    MenuItem *item = parentItem_.get();
    return item != nullptr ? item->menu() : nullptr;
}

void Menu::update() {
    if (MenuDelegate *delegate = delegate_.get())
        delegate->menuNeedsUpdate(*this);
    UserInterfaceValidator::validateMenu(*this);
}

bool Menu::performKeyEquivalent(const Event &event) {
    // A copy: bringing a submenu up to date may rebuild this menu's items.
    const std::vector<std::shared_ptr<MenuItem>> items = items_;
    for (const std::shared_ptr<MenuItem> &item : items) {
        if (item->isHidden() || item->isSeparatorItem())
            continue;
        // A submenu is searched before the items after it; the item holding a submenu never
        // matches itself.
        if (item->hasSubmenu()) {
            if (item->submenu()->performKeyEquivalent(event))
                return true;
            continue;
        }
        if (!item->matchesKeyEquivalent(event))
            continue;
        // Only this menu, the one holding the match, is brought up to date; a disabled match ends
        // the whole search with false rather than trying later items.
        update();
        if (!item->isEnabled())
            return false;
        item->qaction()->trigger();
        return true;
    }
    return false;
}

void Menu::popUpContextMenu(const QPoint &globalPosition, QWidget *view, std::function<void()> didClose) {
    // A QPointer, so it reads null if the view is destroyed while the menu is open.
    contextView_ = view;
    contextDidClose_ = std::move(didClose);
    menu_->popup(globalPosition);
}

std::uint64_t Menu::addChangeObserver(std::function<void()> observer) {
    // Identifiers start at 1 and are never reused.
    const std::uint64_t identifier = nextObserver_++;
    observers_.emplace_back(identifier, std::move(observer));
    return identifier;
}

void Menu::removeChangeObserver(std::uint64_t identifier) {
    std::erase_if(observers_, [&](const auto &entry) { return entry.first == identifier; });
}

void Menu::changed() {
    // Iterates a copy so an observer may add or remove observers meanwhile.
    const auto observers = observers_;
    for (const auto &entry : observers)
        entry.second();
}

void Menu::aboutToShow() {
    update();
    if (MenuDelegate *delegate = delegate_.get())
        delegate->menuWillOpen(*this);
}

void Menu::aboutToHide() {
    if (MenuDelegate *delegate = delegate_.get())
        delegate->menuDidClose(*this);
    // A menu shown without a context view or close callback has nothing more to do.
    if (contextView_ == nullptr && !contextDidClose_)
        return;
    // Qt triggers the chosen item after hiding the menu; the item still needs the menu's view then.
    std::weak_ptr<Menu> weak = weak_from_this();
    // The QMenu is the timer's context object, so the call is dropped if it is destroyed; the weak
    // pointer covers the Menu being destroyed.
    QTimer::singleShot(0, menu_.get(), [weak] {
        std::shared_ptr<Menu> self = weak.lock();
        if (self == nullptr)
            return;
        self->contextView_.clear();
        // Moved out before the call, so it runs once, and a callback that pops the menu up again
        // keeps the new callback it sets.
        if (std::function<void()> closed = std::move(self->contextDidClose_))
            closed();
    });
}

} // namespace appkit
