#pragma once

#include "hardware/AudioDevice.h"

namespace halvoria {

// One endpoint of a transport, as a device (class 'endp').
class AudioEndpoint : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
};

} // namespace halvoria
