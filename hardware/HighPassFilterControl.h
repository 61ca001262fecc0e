#pragma once

#include "hardware/SelectorControl.h"

namespace halvoria {

// The choice of a high-pass filter setting (class 'hipf').
class HighPassFilterControl : public SelectorControl {
public:
    using SelectorControl::SelectorControl;
};

} // namespace halvoria
