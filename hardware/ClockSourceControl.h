#pragma once

#include "hardware/SelectorControl.h"

namespace halvoria {

// The choice of a clock source (class 'clck').
class ClockSourceControl : public SelectorControl {
public:
    using SelectorControl::SelectorControl;
};

} // namespace halvoria
