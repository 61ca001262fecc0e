#pragma once

#include "hardware/AudioDevice.h"

namespace halvoria {

// A device made of other devices and taps (class 'aagg').
class AudioAggregateDevice : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
};

} // namespace halvoria
