#pragma once

#include "platform/appkit/Image.h"
#include "platform/appkit/ValidatedUserInterfaceItem.h"

#include <QPointer>

#include <memory>
#include <string>

class QWidget;

namespace appkit {

class Toolbar;

// An item of a window's toolbar (NSToolbarItem): a view (usually a control), or an image with an action,
// with a label under it. The toolbar shows the item's view inside a widget of its own, which it owns from
// then on (the view goes when the item leaves the toolbar); a view never shown is deleted with the item.
// Main thread only.
class ToolbarItem : public Object, public ValidatedUserInterfaceItem {
public:
    // AppKit's identifiers of the space and flexible-space items.
    static constexpr const char *spaceIdentifier = "NSToolbarSpaceItem";
    static constexpr const char *flexibleSpaceIdentifier = "NSToolbarFlexibleSpaceItem";

    explicit ToolbarItem(std::string identifier);
    ~ToolbarItem() override;

    const std::string &itemIdentifier() const { return identifier_; }
    const std::string &label() const { return label_; }
    void setLabel(std::string label);
    const std::string &paletteLabel() const { return paletteLabel_; }
    void setPaletteLabel(std::string label) { paletteLabel_ = std::move(label); }
    const std::string &toolTip() const { return toolTip_; }
    void setToolTip(std::string toolTip);
    const Image &image() const { return image_; }
    void setImage(Image image);
    QWidget *view() const { return view_; }
    void setView(QWidget *view);

    Object *target() const { return target_.get(); }
    void setTarget(Object *target) { target_ = target; }
    Selector action() const override { return action_; }
    void setAction(Selector action) { action_ = std::move(action); }
    int tag() const override { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isNavigational() const { return navigational_; }
    void setNavigational(bool navigational) { navigational_ = navigational; }
    bool autovalidates() const { return autovalidates_; }
    void setAutovalidates(bool autovalidates) { autovalidates_ = autovalidates; }

    // Called by the toolbar's validation. An image item with an action is enabled when the target of its
    // action validates it; an item with a view of its own is left to subclasses, which override this.
    virtual void validate();

    Toolbar *toolbar() const;

    // The widget the toolbar shows (made on first use).
    QWidget *widget();

private:
    friend class Toolbar;

    std::string identifier_;
    std::string label_;
    std::string paletteLabel_;
    std::string toolTip_;
    Image image_;
    QPointer<QWidget> view_;
    QPointer<QWidget> widget_;
    Weak<Object> target_;
    Selector action_;
    int tag_ = 0;
    bool enabled_ = true;
    bool navigational_ = false;
    bool autovalidates_ = true;
    Weak<Toolbar> toolbar_;
};

} // namespace appkit
