#pragma once

#include "hardware/BooleanControl.h"

namespace halvoria {

// A switch that mutes the low-frequency effects channel (class 'subm').
class LFEMuteControl : public BooleanControl {
public:
    using BooleanControl::BooleanControl;
};

} // namespace halvoria
