#pragma once

#include "hardware/AudioControl.h"

namespace halvoria {

// A control whose value is a point on a range (class 'sldr').
class SliderControl : public AudioControl {
public:
    using AudioControl::AudioControl;
};

} // namespace halvoria
