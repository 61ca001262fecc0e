#pragma once

#include "hardware/BooleanControl.h"

namespace halvoria {

// A light that shows clipping (class 'clip').
class ClipLightControl : public BooleanControl {
public:
    using BooleanControl::BooleanControl;
};

} // namespace halvoria
