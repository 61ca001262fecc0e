#pragma once

#include "hardware/BooleanControl.h"

namespace halvoria {

// Whether something is plugged into a jack (class 'jack').
class JackControl : public BooleanControl {
public:
    using BooleanControl::BooleanControl;
};

} // namespace halvoria
