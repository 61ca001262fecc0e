#pragma once

#include "platform/appkit/Responder.h"
#include "platform/appkit/ValidatedUserInterfaceItem.h"

#include <string>

class QWidget;

namespace appkit {

class Window;

// What every control adds to its widget (NSControl): a target and an action sent when the user acts on it,
// a tag, continuity and a size. Controls are widgets that derive from a Qt widget and from Control; they
// take the focus by Tab only, as AppKit's controls do without full keyboard access (a click on a button
// leaves the text field that is being edited as it is), except those that edit text. Main thread only.
class Control : public Responder, public ValidatedUserInterfaceItem {
public:
    // AppKit's control sizes, with AppKit's values.
    enum class Size : int { regular = 0, small = 1, mini = 2, large = 3 };

    explicit Control(QWidget &widget);

    Object *target() const { return target_.get(); }
    void setTarget(Object *target) { target_ = target; }
    Selector action() const override { return action_; }
    void setAction(Selector action) { action_ = std::move(action); }
    int tag() const override { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isContinuous() const { return continuous_; }
    virtual void setContinuous(bool continuous) { continuous_ = continuous; }
    Size controlSize() const { return size_; }
    virtual void setControlSize(Size size) { size_ = size; }

    // Sends the action to the target, or up the responder chain without one, with this control as sender;
    // answers whether some object performed it. Nothing happens without an action.
    bool sendAction(const Selector &action, Object *target);
    bool sendAction() { return sendAction(action_, target()); }

    // Told when the control has moved into another window (or out of every window: null), after Qt moved
    // it.
    virtual void viewWillMoveToWindow(Window *window) { (void)window; }

protected:
    QWidget &controlWidget() const { return widget_; }
    // For the widget's event(): follows ParentChange to call viewWillMoveToWindow.
    void noteParentChange();

private:
    QWidget &widget_;
    Weak<Object> target_;
    Selector action_;
    int tag_ = 0;
    bool continuous_ = false;
    Size size_ = Size::regular;
    const QWidget *lastWindow_ = nullptr;
};

} // namespace appkit
