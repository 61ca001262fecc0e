#pragma once

#include "hardware/BooleanControl.h"

namespace halvoria {

// A switch for phantom power (class 'phan').
class PhantomPowerControl : public BooleanControl {
public:
    using BooleanControl::BooleanControl;
};

} // namespace halvoria
