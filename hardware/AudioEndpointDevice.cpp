/*
 * Reads an endpoint device's three properties, each at the address built from its selector alone.
 * Endpoint ids become AudioEndpoint objects, and the private value is returned as a signed number.
 */
#include "hardware/AudioEndpointDevice.h"

#include "hardware/AudioEndpoint.h"

namespace halvoria {

foundation::Dictionary AudioEndpointDevice::composition() const {
    return dictionaryProperty(PropertyAddress(kAudioEndPointDevicePropertyComposition));
}

// constructEach makes one AudioEndpoint for each id, with the ids read as an array of
// AudioObjectID.
std::vector<std::shared_ptr<AudioEndpoint>> AudioEndpointDevice::endpointList() const {
    return detail::constructEach<AudioEndpoint>(
        getProperty(PropertyAddress(kAudioEndPointDevicePropertyEndPointList), elementType<AudioObjectID>));
}

SInt32 AudioEndpointDevice::isPrivate() const {
    return static_cast<SInt32>(getProperty<UInt32>(PropertyAddress(kAudioEndPointDevicePropertyIsPrivate)));
}

} // namespace halvoria
