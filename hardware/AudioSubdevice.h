#pragma once

#include "hardware/AudioDevice.h"

namespace halvoria {

// A device inside an aggregate device (class 'asub').
class AudioSubdevice : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
};

} // namespace halvoria
