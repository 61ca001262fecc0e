#pragma once

#include "hardware/BooleanControl.h"

namespace halvoria {

// A switch that inverts the phase (class 'phsi').
class PhaseInvertControl : public BooleanControl {
public:
    using BooleanControl::BooleanControl;
};

} // namespace halvoria
