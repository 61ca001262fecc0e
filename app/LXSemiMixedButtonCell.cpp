/*
 * Makes checkboxes whose click cycle, when mixed is allowed, runs only between off and on, and
 * sends a mixed box to on.
 */
#include "app/LXSemiMixedButtonCell.h"

LXSemiMixedButtonCell *LXSemiMixedButtonCell::checkboxWithTitle(const std::string &title, appkit::Object *target,
                                                                appkit::Selector action) {
    auto *button = new LXSemiMixedButtonCell;
    button->setButtonType(Type::switchButton);
    button->setTitle(title);
    button->setTarget(target);
    button->setAction(std::move(action));
    return button;
}

appkit::ControlStateValue LXSemiMixedButtonCell::nextState() const {
    // Without mixed allowed, the base button's own cycle applies unchanged.
    if (!allowsMixedState())
        return appkit::Button::nextState();
    // Both mixed and off go to on, while on and any other state go to off, so no click ever yields
    // mixed.
    switch (state()) {
    case appkit::ControlStateValue::mixed:
    case appkit::ControlStateValue::off: return appkit::ControlStateValue::on;
    default: return appkit::ControlStateValue::off;
    }
}
