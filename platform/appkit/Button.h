#pragma once

#include "platform/appkit/Color.h"
#include "platform/appkit/Control.h"
#include "platform/appkit/ControlStateValue.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Image.h"

#include <QAbstractButton>

#include <optional>
#include <string>

class QMouseEvent;

namespace appkit {

// A button (NSButton): push buttons that act once or toggle on and off, checkboxes with a mixed state,
// radio buttons (those with the same action in the same view form one group), and borderless image
// buttons. A click moves the state on (nextState) and then sends the action. The mouse handlers are
// virtual, as AppKit's mouseDown: and friends are: a subclass that overrides them does its own tracking
// (with highlight() and sendAction()). Main thread only.
class Button : public QAbstractButton, public Control {
public:
    // AppKit's button types, with AppKit's values.
    enum class Type : int {
        momentaryLight = 0,
        pushOnPushOff = 1,
        toggle = 2,
        switchButton = 3,
        radio = 4,
        momentaryChange = 5,
        onOff = 6,
        momentaryPushIn = 7,
    };

    explicit Button(QWidget *parent = nullptr);
    ~Button() override;

    static Button *withTitle(const std::string &title, Object *target, Selector action);
    static Button *withImage(const Image &image, Object *target, Selector action);
    static Button *checkboxWithTitle(const std::string &title, Object *target, Selector action);
    static Button *radioButtonWithTitle(const std::string &title, Object *target, Selector action);

    Type buttonType() const { return type_; }
    void setButtonType(Type type);
    std::string title() const { return text().toStdString(); }
    void setTitle(const std::string &title);
    const Image &image() const { return image_; }
    void setImage(Image image);
    // Shown instead of the image while the state is on.
    const Image &alternateImage() const { return alternateImage_; }
    void setAlternateImage(Image image);
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    // The colour of a template image; the control text colour (the accent while on) without one.
    const std::optional<Color> &contentTintColor() const { return contentTintColor_; }
    void setContentTintColor(std::optional<Color> color);

    ControlStateValue state() const { return state_; }
    void setState(ControlStateValue state);
    bool allowsMixedState() const { return allowsMixedState_; }
    void setAllowsMixedState(bool allows) { allowsMixedState_ = allows; }
    // The state a click moves to: on becomes off; off becomes mixed when allowed, else on; mixed becomes on.
    virtual ControlStateValue nextState() const;
    void setNextState() { setState(nextState()); }

    // AppKit's key equivalent ("\r" makes the default button, "\x1b" the cancel button) and its modifiers
    // (none by default).
    const std::string &keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string keyEquivalent);
    EventModifierFlags keyEquivalentModifierMask() const { return keyEquivalentModifierMask_; }
    void setKeyEquivalentModifierMask(EventModifierFlags mask) { keyEquivalentModifierMask_ = mask; }
    bool matchesKeyEquivalent(const Event &event) const;

    // Draws the button pressed (or not), as during a click.
    void highlight(bool highlighted) { setDown(highlighted); }
    // As a click: the state moves on and the action is sent.
    void performClick(Object *sender);

    virtual void mouseDown(const Event &event);
    virtual void mouseDragged(const Event &event);
    virtual void mouseUp(const Event &event);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    bool isStateful() const;
    bool isPushType() const;
    void clickedByUser();
    QImage displayedImage() const;

    Type type_ = Type::momentaryPushIn;
    Image image_;
    Image alternateImage_;
    bool bordered_ = true;
    std::optional<Color> contentTintColor_;
    ControlStateValue state_ = ControlStateValue::off;
    bool allowsMixedState_ = false;
    std::string keyEquivalent_;
    EventModifierFlags keyEquivalentModifierMask_ = 0;
    QMouseEvent *currentMouseEvent_ = nullptr;
};

} // namespace appkit
