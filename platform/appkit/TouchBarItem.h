#pragma once

#include "platform/appkit/Control.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/ValidatedUserInterfaceItem.h"

#include <QPointer>
#include <QWidget>

#include <string>

namespace appkit {

// An item of a Touch Bar model (NSTouchBarItem). There is no Touch Bar on Linux: the items keep the state
// that validation gives them (enabled, image) for the code and its tests to read.
class TouchBarItem : public Object {
public:
    explicit TouchBarItem(std::string identifier) : identifier_(std::move(identifier)) {}

    const std::string &identifier() const { return identifier_; }
    bool isVisible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    const std::string &customizationLabel() const { return customizationLabel_; }
    void setCustomizationLabel(std::string label) { customizationLabel_ = std::move(label); }

private:
    std::string identifier_;
    bool visible_ = true;
    std::string customizationLabel_;
};

// A button item (NSButtonTouchBarItem), with the tag that the application's category adds: the tag of the
// item's view when that is a control, and a button item has no view of its own, so always 0.
class ButtonTouchBarItem : public TouchBarItem, public ValidatedUserInterfaceItem {
public:
    using TouchBarItem::TouchBarItem;

    const std::string &title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const Image &image() const { return image_; }
    void setImage(Image image) { image_ = std::move(image); }
    Object *target() const { return target_.get(); }
    void setTarget(Object *target) { target_ = target; }
    Selector action() const override { return action_; }
    void setAction(Selector action) { action_ = std::move(action); }
    int tag() const override { return 0; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    std::string title_;
    Image image_;
    Weak<Object> target_;
    Selector action_;
    bool enabled_ = true;
};

// A custom item (NSCustomTouchBarItem) whose view may be a control, with the action and tag that the
// application's category adds: those of its view when the view is a control, else no action and 0, so that
// validation treats an item around any other view as one without an action.
class CustomTouchBarItem : public TouchBarItem, public ValidatedUserInterfaceItem {
public:
    using TouchBarItem::TouchBarItem;

    QWidget *view() const { return view_; }
    void setView(QWidget *view) { view_ = view; }
    Selector action() const override {
        const Control *control = this->control();
        return control != nullptr ? control->action() : Selector();
    }
    int tag() const override {
        const Control *control = this->control();
        return control != nullptr ? control->tag() : 0;
    }

private:
    const Control *control() const { return dynamic_cast<const Control *>(view_.data()); }

    QPointer<QWidget> view_;
};

} // namespace appkit
