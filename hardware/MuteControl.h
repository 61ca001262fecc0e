#pragma once

#include "hardware/BooleanControl.h"

namespace halvoria {

// A switch that mutes (class 'mute').
class MuteControl : public BooleanControl {
public:
    using BooleanControl::BooleanControl;
};

} // namespace halvoria
