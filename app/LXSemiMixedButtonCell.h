#pragma once

#include "platform/appkit/Button.h"

// A checkbox whose mixed state only code sets: a click on a mixed box turns it on, and clicks never lead
// into the mixed state. Without the mixed state allowed it behaves as any checkbox. Main thread only.
class LXSemiMixedButtonCell : public appkit::Button {
public:
    using appkit::Button::Button;

    static LXSemiMixedButtonCell *checkboxWithTitle(const std::string &title, appkit::Object *target,
                                                    appkit::Selector action);

    appkit::ControlStateValue nextState() const override;
};
