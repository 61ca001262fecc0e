#pragma once

#include "hardware/BooleanControl.h"

namespace halvoria {

// A switch that solos (class 'solo').
class SoloControl : public BooleanControl {
public:
    using BooleanControl::BooleanControl;
};

} // namespace halvoria
