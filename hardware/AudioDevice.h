#pragma once

#include "hardware/AudioClockDevice.h"

namespace halvoria {

// An audio device (class 'adev').
class AudioDevice : public AudioClockDevice {
public:
    using AudioClockDevice::AudioClockDevice;

    // The device class its class says ('aagg', 'asub', 'edev', 'endp'; 'adev' and any other class, which
    // is logged at debug level, a plain AudioDevice). Fails when the class cannot be read. The id must be 2
    // or more.
    static std::shared_ptr<AudioDevice> make(AudioObjectID objectID);
};

} // namespace halvoria
