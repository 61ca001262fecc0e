/*
 * Implements a button on top of QAbstractButton. Qt mouse events are stashed in currentMouseEvent_
 * while the virtual mouseDown, mouseDragged and mouseUp run, so that the default handlers can hand
 * the real event back to QAbstractButton's own tracking. Its clicked signal, which performClick's
 * click() also emits, leads to clickedByUser. That method moves the state on, turns radio siblings
 * off and only then sends the action. Sizing and painting go through the widget style's checkbox,
 * radio and push-button elements, except for borderless push-type buttons, which draw their tinted
 * image or their text themselves.
 */
#include "platform/appkit/Button.h"

#include "platform/appkit/Appearance.h"
#include "platform/appkit/KeyEquivalent.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/detail/Children.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace appkit {

Button::Button(QWidget *parent) : QAbstractButton(parent), Control(static_cast<QWidget &>(*this)) {
    // Focus comes from tabbing only, so a mouse click does not move keyboard focus to the button.
    setFocusPolicy(Qt::TabFocus);
    // Every click, from the mouse or from performClick, takes this one route, so the state change
    // and the action happen in the same order either way.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { clickedByUser(); });
}

Button::~Button() = default;

Button *Button::withTitle(const std::string &title, Object *target, Selector action) {
    // The button has no parent: whoever calls this must put it in a widget or delete it.
    auto *button = new Button;
    button->setTitle(title);
    button->setTarget(target);
    button->setAction(std::move(action));
    return button;
}

Button *Button::withImage(const Image &image, Object *target, Selector action) {
    auto *button = new Button;
    button->setImage(image);
    // Image buttons are borderless, so paintEvent draws just the centred, tinted image without a
    // push-button frame.
    button->setBordered(false);
    button->setTarget(target);
    button->setAction(std::move(action));
    return button;
}

Button *Button::checkboxWithTitle(const std::string &title, Object *target, Selector action) {
    // Built as a titled push button first, then switched to a checkbox, which changes its size
    // hint and drawing.
    Button *button = withTitle(title, target, std::move(action));
    button->setButtonType(Type::switchButton);
    return button;
}

Button *Button::radioButtonWithTitle(const std::string &title, Object *target, Selector action) {
    Button *button = withTitle(title, target, std::move(action));
    button->setButtonType(Type::radio);
    return button;
}

void Button::setButtonType(Type type) {
    type_ = type;
    // The type decides whether a check or radio indicator is added to the size, so the layout must
    // ask for the size again.
    updateGeometry();
    update();
}

void Button::setTitle(const std::string &title) {
    setText(QString::fromStdString(title));
    updateGeometry();
}

void Button::setImage(Image image) {
    image_ = std::move(image);
    updateGeometry();
    update();
}

void Button::setAlternateImage(Image image) {
    alternateImage_ = std::move(image);
    update();
}

void Button::setBordered(bool bordered) {
    bordered_ = bordered;
    updateGeometry();
    update();
}

void Button::setContentTintColor(std::optional<Color> color) {
    contentTintColor_ = std::move(color);
    update();
}

void Button::setState(ControlStateValue state) {
    // Without allowsMixedState_, a request for mixed is stored as on. Setting the state it already
    // has returns early and skips the repaint.
    if (state == ControlStateValue::mixed && !allowsMixedState_)
        state = ControlStateValue::on;
    if (state == state_)
        return;
    state_ = state;
    update();
}

ControlStateValue Button::nextState() const {
    switch (state_) {
    case ControlStateValue::on: return ControlStateValue::off;
    // A checkbox that allows mixed cycles off → mixed → on → off. Without mixed it alternates off
    // → on → off.
    case ControlStateValue::off: return allowsMixedState_ ? ControlStateValue::mixed : ControlStateValue::on;
    case ControlStateValue::mixed: return ControlStateValue::on;
    }
    // Reached only for a value outside the enumerators.
    return ControlStateValue::off;
}

void Button::setKeyEquivalent(std::string keyEquivalent) {
    keyEquivalent_ = std::move(keyEquivalent);
    update();
}

bool Button::matchesKeyEquivalent(const Event &event) const {
    // The combination is built again from the string and mask on each call. A key equivalent that
    // yields no combination, such as an empty one, never matches.
    const std::optional<QKeyCombination> combination =
        KeyEquivalent::keyCombination(keyEquivalent_, keyEquivalentModifierMask_);
    return combination && KeyEquivalent::matches(event, *combination);
}

void Button::performClick(Object *) {
    // A disabled button ignores it. Otherwise click() emits clicked, and clickedByUser moves the
    // state and sends the action as a real click would.
    if (isEnabled())
        click();
}

bool Button::isStateful() const {
    // These types keep their on or off state between clicks. A radio button is handled separately
    // in clickedByUser and is not toggled by its own clicks.
    switch (type_) {
    case Type::pushOnPushOff:
    case Type::toggle:
    case Type::switchButton:
    case Type::onOff: return true;
    case Type::radio:
    case Type::momentaryLight:
    case Type::momentaryChange:
    case Type::momentaryPushIn: return false;
    }
    return false;
}

bool Button::isPushType() const {
    // Everything except checkboxes and radio buttons counts as a push type; only push types can be
    // drawn borderless.
    return type_ != Type::switchButton && type_ != Type::radio;
}

void Button::clickedByUser() {
    if (type_ == Type::radio) {
        // Clicking a radio button always leaves it on, even if it was already on.
        setState(ControlStateValue::on);
        // Radio buttons with the same action in the same view are one group.
        if (QWidget *container = parentWidget()) {
            // Only direct children of the same parent that are radio buttons and share this action
            // are turned off. Radio buttons with a different action, or in another view, are left
            // alone.
            for (Button *sibling : detail::childrenOfType<Button>(*container, Qt::FindDirectChildrenOnly)) {
                if (sibling != this && sibling->type_ == Type::radio && sibling->action() == action())
                    sibling->setState(ControlStateValue::off);
            }
        }
    } else if (isStateful()) {
        setNextState();
    }
    // The action goes out after the state change, so the target reads the new state.
    sendAction();
}

void Button::mouseDown(const Event &) {
    // currentMouseEvent_ is set only while mousePressEvent is running. A call made at any other
    // time, for example by a subclass, does nothing here.
    if (currentMouseEvent_ != nullptr)
        QAbstractButton::mousePressEvent(currentMouseEvent_);
}

void Button::mouseDragged(const Event &) {
    if (currentMouseEvent_ != nullptr)
        QAbstractButton::mouseMoveEvent(currentMouseEvent_);
}

void Button::mouseUp(const Event &) {
    if (currentMouseEvent_ != nullptr)
        QAbstractButton::mouseReleaseEvent(currentMouseEvent_);
}

void Button::mousePressEvent(QMouseEvent *event) {
    // The Qt event is kept only for the length of the virtual call, and cleared right after so
    // that no later call sees a stale pointer.
    currentMouseEvent_ = event;
    mouseDown(Event::fromMouseEvent(*event, this));
    currentMouseEvent_ = nullptr;
}

void Button::mouseMoveEvent(QMouseEvent *event) {
    currentMouseEvent_ = event;
    mouseDragged(Event::fromMouseEvent(*event, this));
    currentMouseEvent_ = nullptr;
}

void Button::mouseReleaseEvent(QMouseEvent *event) {
    currentMouseEvent_ = event;
    mouseUp(Event::fromMouseEvent(*event, this));
    currentMouseEvent_ = nullptr;
}

bool Button::hitButton(const QPoint &position) const {
    // The whole widget rectangle counts as the button, including the label beside a checkbox or
    // radio indicator.
    return rect().contains(position);
}

bool Button::event(QEvent *event) {
    // The reparenting is passed on to the Control side before Qt handles the event.
    if (event->type() == QEvent::ParentChange)
        noteParentChange();
    return QAbstractButton::event(event);
}

QImage Button::displayedImage() const {
    // The alternate image replaces the image only while the state is on and an alternate image is
    // set.
    const Image &shown = state_ == ControlStateValue::on && !alternateImage_.isNull() ? alternateImage_ : image_;
    if (shown.isNull())
        return {};
    // An explicit tint wins. Otherwise a stateful, borderless button that is on takes the accent
    // colour, and every other button takes the control text colour.
    QColor tint = contentTintColor_ ? contentTintColor_->resolved(this)
                  : state_ == ControlStateValue::on && isStateful() && !bordered_
                      ? Color::controlAccentColor().resolved(this)
                      : Color::controlTextColor().resolved(this);
    if (!isEnabled())
        tint.setAlphaF(tint.alphaF() * 0.35f);
    QImage image = shown.tinted(tint);
    // The image's scale becomes its device pixel ratio, so a 2x image of 40×40 pixels draws at
    // 20×20 points.
    image.setDevicePixelRatio(shown.scale());
    return image;
}

QSize Button::sizeHint() const {
    ensurePolished();
    const QSize imageSize = image_.isNull() ? QSize() : image_.size().toSize();
    if (!bordered_ && text().isEmpty())
        return imageSize.isValid() ? imageSize + QSize(6, 6) : QSize(16, 16);
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    option.iconSize = imageSize.isValid() ? imageSize : QSize(0, 0);
    if (imageSize.isValid())
        option.icon = QIcon(image_.pixmap());
    const QSize content =
        fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(imageSize.isValid() ? imageSize.width() + 4 : 0, 0);
    QSize size = content.expandedTo(QSize(0, std::max(imageSize.height(), fontMetrics().height())));
    switch (type_) {
    case Type::switchButton:
        // A checkbox adds the indicator's width and the label spacing before the style adds its
        // own margins; a radio button does the same with its metrics.
        return style()->sizeFromContents(
            QStyle::CT_CheckBox, &option,
            size + QSize(style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
                             style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this),
                         0),
            this);
    case Type::radio:
        return style()->sizeFromContents(
            QStyle::CT_RadioButton, &option,
            size + QSize(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this) +
                             style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, this),
                         0),
            this);
    // Every push type shares the push-button size, whatever its border.
    default: return style()->sizeFromContents(QStyle::CT_PushButton, &option, size, this);
    }
}

void Button::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    if (isDown())
        option.state |= QStyle::State_Sunken;
    const QImage image = displayedImage();
    // Borderless push-type buttons skip the style entirely. The centred image is drawn at 60%
    // opacity while pressed, and without an image the text is drawn centred instead.
    if (!bordered_ && isPushType()) {
        if (!image.isNull()) {
            const QSizeF size = image.deviceIndependentSize();
            const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
            if (isDown())
                painter.setOpacity(0.6);
            painter.drawImage(origin, image);
        } else {
            painter.drawText(rect(), Qt::AlignCenter, text());
        }
        return;
    }
    if (!image.isNull()) {
        option.icon = QIcon(QPixmap::fromImage(image));
        option.iconSize = image.deviceIndependentSize().toSize();
    }
    if ((type_ == Type::switchButton || type_ == Type::radio) && Appearance::forWidget(this).isDark()) {
        // Fusion outlines a box or circle a shade darker than the window and fills it with the field colour,
        // which on a dark window leaves an unselected one hardly visible: a lighter window colour gives the
        // outline, a lighter field colour the fill.
        option.palette.setColor(QPalette::Window, QColor(0xd0, 0xd0, 0xd0));
        option.palette.setColor(QPalette::Base, QColor(0x5a, 0x5a, 0x5a));
    }
    switch (type_) {
    case Type::switchButton:
        // The mixed state draws as the style's partially checked box.
        option.state |= state_ == ControlStateValue::on      ? QStyle::State_On
                        : state_ == ControlStateValue::mixed ? QStyle::State_NoChange
                                                             : QStyle::State_Off;
        painter.drawControl(QStyle::CE_CheckBox, option);
        return;
    case Type::radio:
        option.state |= state_ == ControlStateValue::on ? QStyle::State_On : QStyle::State_Off;
        painter.drawControl(QStyle::CE_RadioButton, option);
        return;
    default:
        if (isStateful() && state_ == ControlStateValue::on)
            option.state |= QStyle::State_On;
        // Only a bare Return key equivalent, with no modifiers, draws the button as the default
        // button.
        if (keyEquivalent_ == "\r" && keyEquivalentModifierMask_ == 0)
            option.features |= QStyleOptionButton::DefaultButton;
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
}

} // namespace appkit
