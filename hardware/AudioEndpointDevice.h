#pragma once

#include "hardware/AudioDevice.h"

namespace halvoria {

// A device made of the endpoints of a transport (class 'edev').
class AudioEndpointDevice : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
};

} // namespace halvoria
