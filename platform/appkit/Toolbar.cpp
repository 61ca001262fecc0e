/*
 * Keeps a toolbar's items in order beside a vector of the same length that holds, at the same
 * index, the QAction the QToolBar returned for each item's widget. The QToolBar exists only
 * between attachToWindow and detachFromWindow. Attaching fills an empty toolbar from the
 * delegate's default identifiers, or re-inserts the widgets of the items it already has. Detaching
 * deletes the QToolBar and nulls every action, but keeps the items.
 */
#include "platform/appkit/Toolbar.h"

#include "platform/appkit/ToolbarItem.h"
#include "platform/appkit/Window.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>

#include <algorithm>

namespace appkit {

Toolbar::Toolbar(std::string identifier) : identifier_(std::move(identifier)) {}

Toolbar::~Toolbar() {
    detachFromWindow();
}

Window *Toolbar::window() const {
    return window_;
}

QToolBar *Toolbar::qtoolbar() const {
    return toolbar_;
}

void Toolbar::setDisplayMode(DisplayMode mode) {
    displayMode_ = mode;
    for (const std::shared_ptr<ToolbarItem> &item : items_) {
        if (QWidget *widget = item->widget_) {
            if (auto *label = widget->findChild<QLabel *>())
                label->setVisible(mode != DisplayMode::iconOnly);
        }
    }
}

std::vector<std::shared_ptr<ToolbarItem>> Toolbar::visibleItems() const {
    // Empty while detached, so validateVisibleItems does nothing without a window.
    return window_ != nullptr ? items_ : std::vector<std::shared_ptr<ToolbarItem>>{};
}

std::shared_ptr<ToolbarItem> Toolbar::makeItem(const std::string &identifier) {
    // The gap items are made here without the delegate; any other identifier needs one, and null
    // comes back when there is no delegate or it gives no item.
    if (identifier == ToolbarItem::spaceIdentifier || identifier == ToolbarItem::flexibleSpaceIdentifier)
        return std::make_shared<ToolbarItem>(identifier);
    ToolbarDelegate *delegate = delegate_.get();
    return delegate != nullptr ? delegate->itemForItemIdentifier(*this, identifier, true) : nullptr;
}

void Toolbar::insertItemWithItemIdentifier(const std::string &identifier, int index) {
    std::shared_ptr<ToolbarItem> item = makeItem(identifier);
    if (item == nullptr)
        return;
    // Out-of-range indexes are clamped: with 3 items, 10 becomes 3 (an append) and -1 becomes 0.
    index = std::clamp(index, 0, static_cast<int>(items_.size()));
    item->toolbar_ = this;
    items_.insert(items_.begin() + index, item);
    // The slot stays null until a QToolBar holds the item's widget.
    actions_.insert(actions_.begin() + index, QPointer<QAction>());
    if (toolbar_ != nullptr)
        insertWidget(*item, index);
}

void Toolbar::removeItemAtIndex(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return;
    const auto at = static_cast<std::size_t>(index);
    // The toolbar's action owns the item's widget, view included: they go together.
    delete actions_[at].data();
    items_.erase(items_.begin() + index);
    actions_.erase(actions_.begin() + index);
}

void Toolbar::insertWidget(ToolbarItem &item, int index) {
    QAction *before = nullptr;
    // The widget goes before the first shown item after it; when there is none, before stays null
    // and QToolBar appends. With actions [a, null, c], inserting at 1 finds c.
    for (std::size_t next = static_cast<std::size_t>(index) + 1; next < actions_.size() && before == nullptr; ++next)
        before = actions_[next];
    actions_[static_cast<std::size_t>(index)] = toolbar_->insertWidget(before, item.widget());
}

void Toolbar::validateVisibleItems() {
    for (const std::shared_ptr<ToolbarItem> &item : visibleItems()) {
        if (item->autovalidates())
            item->validate();
    }
}

void Toolbar::attachToWindow(Window *window) {
    // Attaching again first drops the previous QToolBar and its widgets.
    detachFromWindow();
    window_ = window;
    toolbar_ = new QToolBar;
    toolbar_->setObjectName(QString::fromStdString(identifier_));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
    window->addToolBar(Qt::TopToolBarArea, toolbar_);
    // Identifiers the delegate gives no item for are skipped; each item is appended, and its
    // widget goes in at once because toolbar_ is already set.
    if (items_.empty()) {
        if (ToolbarDelegate *delegate = delegate_.get()) {
            for (const std::string &identifier : delegate->defaultItemIdentifiers(*this))
                insertItemWithItemIdentifier(identifier, static_cast<int>(items_.size()));
        }
    } else {
        for (std::size_t index = 0; index < items_.size(); ++index)
            insertWidget(*items_[index], static_cast<int>(index));
    }
}

void Toolbar::detachFromWindow() {
    if (toolbar_ == nullptr)
        return;
    // The toolbar's actions own the items' widgets and views: they go with it.
    if (window_ != nullptr)
        window_->removeToolBar(toolbar_);
    delete toolbar_.data();
    // Nulling rather than erasing keeps actions_ as long as items_ for the next attach.
    std::fill(actions_.begin(), actions_.end(), QPointer<QAction>());
    window_ = nullptr;
}

} // namespace appkit
