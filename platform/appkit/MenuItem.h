#pragma once

#include "platform/appkit/ControlStateValue.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/ValidatedUserInterfaceItem.h"
#include "platform/foundation/Value.h"

#include <QKeyCombination>

#include <memory>
#include <optional>
#include <string>

class QAction;

namespace appkit {

class Menu;

// One item of a menu (NSMenuItem), shown through a QAction that every menu bar and menu showing it
// shares. Choosing it sends its action to its target, or up the responder chain when it has none. Main
// thread only.
//
// The key equivalent is AppKit's: a character ("p", "P" for Shift-P, " " for Space, "\r" for Return,
// "\x1b" for Escape, AppKit's function-key characters for arrows) with a modifier mask (Command by default,
// which is Ctrl on Linux). Keys with a modifier go through Qt's shortcuts; Space, Return, Backspace and
// Delete without one never do: the main menu's performKeyEquivalent gets them when no responder took them
// (Window, KeyBindings).
class MenuItem : public Object, public ValidatedUserInterfaceItem, public std::enable_shared_from_this<MenuItem> {
public:
    explicit MenuItem(std::string title = {}, Selector action = {}, std::string keyEquivalent = {});
    ~MenuItem() override;
    static std::shared_ptr<MenuItem> make(std::string title = {}, Selector action = {}, std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> separatorItem();

    const std::string &title() const { return title_; }
    void setTitle(std::string title);
    Selector action() const override { return action_; }
    void setAction(Selector action) { action_ = std::move(action); }
    Object *target() const { return target_.get(); }
    void setTarget(Object *target) { target_ = target; }
    int tag() const override { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    ControlStateValue state() const { return state_; }
    void setState(ControlStateValue state);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isSeparatorItem() const { return separator_; }
    const foundation::Value &representedObject() const { return representedObject_; }
    void setRepresentedObject(foundation::Value value) { representedObject_ = std::move(value); }
    const Image &image() const { return image_; }
    void setImage(Image image);
    const std::string &toolTip() const { return toolTip_; }
    void setToolTip(std::string toolTip);

    const std::string &keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string keyEquivalent);
    EventModifierFlags keyEquivalentModifierMask() const { return keyEquivalentModifierMask_; }
    void setKeyEquivalentModifierMask(EventModifierFlags mask);
    // The key combination the key equivalent stands for (also for Space and Return), if any.
    std::optional<QKeyCombination> keyCombination() const;
    bool matchesKeyEquivalent(const Event &event) const;

    std::shared_ptr<Menu> submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<Menu> submenu);
    bool hasSubmenu() const { return submenu_ != nullptr; }
    // The menu that holds the item.
    Menu *menu() const;

    QAction *qaction() const { return action_object_.get(); }

private:
    friend class Menu;
    struct DeleteAction {
        void operator()(QAction *action) const;
    };

    void setMenu(Menu *menu);
    void updateText();
    void updateShortcut();
    void triggered();

    std::unique_ptr<QAction, DeleteAction> action_object_;
    std::string title_;
    Selector action_;
    Weak<Object> target_;
    int tag_ = 0;
    ControlStateValue state_ = ControlStateValue::off;
    bool hidden_ = false;
    bool separator_ = false;
    foundation::Value representedObject_;
    Image image_;
    std::string toolTip_;
    std::string keyEquivalent_;
    EventModifierFlags keyEquivalentModifierMask_ = EventModifier::command;
    std::shared_ptr<Menu> submenu_;
    Weak<Menu> menu_;
};

} // namespace appkit
