#include "hardware/AudioDevice.h"

#include "hardware/AudioAggregateDevice.h"
#include "hardware/AudioEndpoint.h"
#include "hardware/AudioEndpointDevice.h"
#include "hardware/AudioSubdevice.h"
#include "hardware/ClassReading.h"

namespace halvoria {

std::shared_ptr<AudioDevice> AudioDevice::make(AudioObjectID objectID) {
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    const AudioClassID classID = detail::readClass(objectID);
    switch (classID) {
    case kAudioAggregateDeviceClassID: return detail::construct<AudioAggregateDevice>(objectID);
    case kAudioDeviceClassID: return detail::construct<AudioDevice>(objectID);
    case kAudioSubDeviceClassID: return detail::construct<AudioSubdevice>(objectID);
    case kAudioEndPointDeviceClassID: return detail::construct<AudioEndpointDevice>(objectID);
    case kAudioEndPointClassID: return detail::construct<AudioEndpoint>(objectID);
    default:
        detail::logUnknownClass("Unknown audio device class '%{public}@' for audio object 0x%{public}@", classID,
                                objectID);
        return detail::construct<AudioDevice>(objectID);
    }
}

} // namespace halvoria
