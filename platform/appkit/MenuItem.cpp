/*
 * Wraps one QAction per item and mirrors the item's title, check state, enabled state, visibility,
 * icon and key equivalent into it. The key equivalent drives two things: updateShortcut sets a Qt
 * shortcut unless the key bypasses shortcuts, and updateText appends the key's text to the title
 * by hand for those bypassing keys. A triggered action goes to Application::sendAction with the
 * item as sender. A submenu is linked both ways: the QAction carries its QMenu and the submenu
 * keeps this item as its parent.
 */
#include "platform/appkit/MenuItem.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/KeyEquivalent.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/PlainText.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>

namespace appkit {

namespace {

// Space, Return, Backspace and Delete without a modifier never become Qt shortcuts: typing in a field needs
// them.
bool bypassesShortcuts(QKeyCombination combination) {
    // The keypad modifier is ignored, so keypad Enter with no other modifier still counts as
    // plain.
    const bool plain = (combination.keyboardModifiers() & ~Qt::KeypadModifier) == 0;
    switch (combination.key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Backspace:
    // With any other modifier, such as Ctrl+Return, the key becomes an ordinary shortcut.
    case Qt::Key_Delete: return plain;
    default: return false;
    }
}

} // namespace

void MenuItem::DeleteAction::operator()(QAction *action) const {
    delete action;
}

MenuItem::MenuItem(std::string title, Selector action, std::string keyEquivalent)
    : action_object_(new QAction), title_(std::move(title)), action_(std::move(action)),
      keyEquivalent_(std::move(keyEquivalent)) {
    // A window shortcut is active only while its parent widget is part of the active top-level
    // window.
    action_object_->setShortcutContext(Qt::WindowShortcut);
    // The QAction is owned by this item, so the connection ends with it.
    QObject::connect(action_object_.get(), &QAction::triggered, [this] { triggered(); });
    updateText();
    updateShortcut();
}

MenuItem::~MenuItem() = default;

std::shared_ptr<MenuItem> MenuItem::make(std::string title, Selector action, std::string keyEquivalent) {
    return std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    // A separator has no title, action or key equivalent.
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->action_object_->setSeparator(true);
    return item;
}

void MenuItem::setTitle(std::string title) {
    title_ = std::move(title);
    updateText();
}

void MenuItem::setState(ControlStateValue state) {
    state_ = state;
    // Only an item with a check mark shows the check column's box.
    action_object_->setCheckable(state_ == ControlStateValue::on);
    // Any state other than on shows no check mark.
    action_object_->setChecked(state_ == ControlStateValue::on);
}

bool MenuItem::isEnabled() const {
    // The enabled state lives only in the QAction; there is no separate field.
    return action_object_->isEnabled();
}

void MenuItem::setEnabled(bool enabled) {
    action_object_->setEnabled(enabled);
}

void MenuItem::setHidden(bool hidden) {
    hidden_ = hidden;
    action_object_->setVisible(!hidden);
}

void MenuItem::setImage(Image image) {
    image_ = std::move(image);
    // A null image clears the icon.
    action_object_->setIcon(image_.isNull() ? QIcon() : QIcon(image_.pixmap()));
}

void MenuItem::setToolTip(std::string toolTip) {
    toolTip_ = std::move(toolTip);
    action_object_->setToolTip(QString::fromStdString(toolTip_));
}

void MenuItem::setKeyEquivalent(std::string keyEquivalent) {
    keyEquivalent_ = std::move(keyEquivalent);
    // Both the shortcut and the shown text depend on the key equivalent, so both are redone.
    updateShortcut();
    updateText();
}

void MenuItem::setKeyEquivalentModifierMask(EventModifierFlags mask) {
    keyEquivalentModifierMask_ = mask;
    updateShortcut();
    updateText();
}

std::optional<QKeyCombination> MenuItem::keyCombination() const {
    return KeyEquivalent::keyCombination(keyEquivalent_, keyEquivalentModifierMask_);
}

bool MenuItem::matchesKeyEquivalent(const Event &event) const {
    const std::optional<QKeyCombination> combination = keyCombination();
    return combination && KeyEquivalent::matches(event, *combination);
}

void MenuItem::setMenu(Menu *menu) {
    menu_ = menu;
}

Menu *MenuItem::menu() const {
    return menu_.get();
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
    // The old submenu's supermenu() becomes null.
    if (submenu_ != nullptr)
        submenu_->parentItem_ = nullptr;
    submenu_ = std::move(submenu);
    if (submenu_ != nullptr) {
        // Lets Menu::supermenu find the menu that holds this item.
        submenu_->parentItem_ = this;
        action_object_->setMenu(submenu_->qmenu());
    } else {
        // The cast gives the call a QMenu pointer type instead of a bare nullptr.
        action_object_->setMenu(static_cast<QMenu *>(nullptr));
    }
    updateText();
}

void MenuItem::updateText() {
    QString text = plainMnemonicText(QString::fromStdString(title_));
    const std::optional<QKeyCombination> combination = keyCombination();
    if (combination && bypassesShortcuts(*combination))
        text += QLatin1Char('\t') + QKeySequence(*combination).toString(QKeySequence::NativeText);
    action_object_->setText(text);
    if (submenu_ != nullptr)
        submenu_->qmenu()->setTitle(text);
}

void MenuItem::updateShortcut() {
    const std::optional<QKeyCombination> combination = keyCombination();
    // An empty sequence clears any shortcut set before.
    if (!combination || bypassesShortcuts(*combination))
        action_object_->setShortcut(QKeySequence());
    else
        action_object_->setShortcut(QKeySequence(*combination));
}

void MenuItem::triggered() {
    // Held while the action runs: the action may remove the item from its menu.
    std::shared_ptr<MenuItem> self = weak_from_this().lock();
    // The item itself is passed as the sender.
    Application::shared().sendAction(action_, target_.get(), this);
}

} // namespace appkit
