#pragma once

#include "hardware/AudioControl.h"

namespace halvoria {

// A control that places a channel pair between left and right (class 'span').
class StereoPanControl : public AudioControl {
public:
    using AudioControl::AudioControl;
};

} // namespace halvoria
