/*
 * Presents a Menu as a combo box. Rows are rebuilt from the menu's items whenever the menu reports
 * a change, and separators get rows of their own, so row index and menu index match. Queries and
 * edits go straight to the menu, whose change observer then triggers the rebuild. Opening the list
 * validates the menu and copies each item's enabled state and title into its row. A user's choice
 * sends either the item's action or the button's own.
 */
#include "platform/appkit/PopUpButton.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"

#include <QEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace appkit {

PopUpButton::PopUpButton(QWidget *parent) : QComboBox(parent), Control(static_cast<QWidget &>(*this)) {
    setFocusPolicy(Qt::TabFocus);
    // Starts with a fresh menu of its own, so the calls on menu_ below have a menu until setMenu
    // replaces it.
    setMenu(Menu::make());
    // activated reports only choices made through the widget; rebuild and selection by code block
    // signals.
    QObject::connect(this, &QComboBox::activated, this, [this](int index) { chosen(index); });
}

PopUpButton::~PopUpButton() {
    // Unregistered so that the menu does not call rebuild on a destroyed button.
    if (menu_ != nullptr)
        menu_->removeChangeObserver(observer_);
}

void PopUpButton::setMenu(std::shared_ptr<Menu> menu) {
    if (menu_ != nullptr)
        menu_->removeChangeObserver(observer_);
    menu_ = std::move(menu);
    if (menu_ != nullptr)
        observer_ = menu_->addChangeObserver([this] { rebuild(); });
    rebuild();
}

void PopUpButton::rebuild() {
    // Signals are blocked so that clearing and refilling the rows report no selection change.
    const QSignalBlocker blocker(this);
    rebuilding_ = true;
    // The row number is kept, not the item. After a change, the same row is selected if it still
    // exists, else the first row, or none when empty. For example, if row 3 was selected and two
    // rows remain, row 0 is selected.
    const int selected = currentIndex();
    clear();
    if (menu_ != nullptr) {
        for (const std::shared_ptr<MenuItem> &item : menu_->items()) {
            if (item->isSeparatorItem()) {
                // A separator takes a row of its own, keeping rows aligned with menu indices.
                insertSeparator(count());
                continue;
            }
            QIcon icon = item->image().isNull() ? QIcon() : QIcon(item->image().pixmap());
            addItem(icon, QString::fromStdString(item->title()));
        }
    }
    setCurrentIndex(selected >= 0 && selected < count() ? selected : (count() > 0 ? 0 : -1));
    rebuilding_ = false;
}

std::shared_ptr<MenuItem> PopUpButton::addItemWithTitle(const std::string &title) {
    return menu_->addItemWithTitle(title);
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string> &titles) {
    for (const std::string &title : titles)
        menu_->addItemWithTitle(title);
}

void PopUpButton::removeAllItems() {
    menu_->removeAllItems();
}

int PopUpButton::numberOfItems() const {
    return menu_->numberOfItems();
}

std::shared_ptr<MenuItem> PopUpButton::itemAtIndex(int index) const {
    return menu_->itemAtIndex(index);
}

std::shared_ptr<MenuItem> PopUpButton::itemWithTitle(const std::string &title) const {
    return menu_->itemWithTitle(title);
}

int PopUpButton::indexOfItemWithTag(int tag) const {
    std::shared_ptr<MenuItem> item = menu_->itemWithTag(tag);
    // −1 when no item has the tag.
    return item != nullptr ? menu_->indexOfItem(item.get()) : -1;
}

std::shared_ptr<MenuItem> PopUpButton::selectedItem() const {
    return menu_->itemAtIndex(currentIndex());
}

std::string PopUpButton::titleOfSelectedItem() const {
    std::shared_ptr<MenuItem> item = selectedItem();
    return item != nullptr ? item->title() : std::string();
}

void PopUpButton::selectItemAtIndex(int index) {
    const QSignalBlocker blocker(this);
    // An out-of-range index clears the selection; blocked signals mean no action is sent.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

bool PopUpButton::selectItemWithTag(int tag) {
    const int index = indexOfItemWithTag(tag);
    if (index < 0)
        return false;
    selectItemAtIndex(index);
    return true;
}

void PopUpButton::selectItemWithTitle(const std::string &title) {
    std::shared_ptr<MenuItem> item = menu_->itemWithTitle(title);
    // A title no item has clears the selection.
    selectItemAtIndex(item != nullptr ? menu_->indexOfItem(item.get()) : -1);
}

void PopUpButton::showPopup() {
    // The menu's validation runs first; the override below then re-enables action-less items after
    // it.
    menu_->update();
    // An item without an action of its own acts through the button, which always answers it: validation,
    // which knows no such target, must not leave it disabled (no choice could be made then).
    if (menu_->autoenablesItems()) {
        for (const std::shared_ptr<MenuItem> &item : menu_->items()) {
            if (!item->isSeparatorItem() && item->action().empty())
                item->setEnabled(true);
        }
    }
    // The list shows the items as the menu's validation left them.
    if (auto *items = qobject_cast<QStandardItemModel *>(model())) {
        // Bounded by both counts, so neither the rows nor the menu items are indexed past their
        // end.
        for (int index = 0; index < count() && index < menu_->numberOfItems(); ++index) {
            const std::shared_ptr<MenuItem> item = menu_->itemAtIndex(index);
            if (QStandardItem *row = items->item(index); row != nullptr && !item->isSeparatorItem()) {
                row->setEnabled(item->isEnabled());
                // The title is copied along with the enabled state, so each row matches its item
                // as it is at this moment.
                row->setText(QString::fromStdString(item->title()));
            }
        }
    }
    QComboBox::showPopup();
}

void PopUpButton::chosen(int index) {
    // Ignores any activation reported while rows are being rebuilt.
    if (rebuilding_)
        return;
    std::shared_ptr<MenuItem> item = menu_->itemAtIndex(index);
    // The item's own action goes through the application with the item as sender; otherwise the
    // button sends its own.
    if (item != nullptr && !item->action().empty())
        Application::shared().sendAction(item->action(), item->target(), item.get());
    else
        sendAction();
}

bool PopUpButton::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        noteParentChange();
    return QComboBox::event(event);
}

} // namespace appkit
