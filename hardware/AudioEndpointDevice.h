#pragma once

#include "hardware/AudioDevice.h"
#include "hardware/ScopedSelectors.h"

namespace halvoria {

class AudioEndpoint;

// A device made of the endpoints of a transport (class 'edev'). Its own properties live at (global, main).
class AudioEndpointDevice : public AudioDevice, public ScopedSelectors<AudioEndpointDevice> {
public:
    struct Selector : AudioDevice::Selector {
        using S = AudioObjectSelector<AudioEndpointDevice>;
        static constexpr S composition{kAudioEndPointDevicePropertyComposition};
        static constexpr S endpointList{kAudioEndPointDevicePropertyEndPointList};
        static constexpr S isPrivate{kAudioEndPointDevicePropertyIsPrivate};
    };

    using AudioDevice::AudioDevice;
    using AudioDevice::hasSelector;
    using AudioDevice::isSelectorSettable;
    using AudioDevice::whenSelectorChanges;
    using ScopedSelectors<AudioEndpointDevice>::hasSelector;
    using ScopedSelectors<AudioEndpointDevice>::isSelectorSettable;
    using ScopedSelectors<AudioEndpointDevice>::whenSelectorChanges;

    foundation::Dictionary composition() const;
    // The endpoints in the interface's order, made without reading their class (the id 0 names none).
    std::vector<std::shared_ptr<AudioEndpoint>> endpointList() const;
    // The interface's value as it is, not as a Boolean.
    SInt32 isPrivate() const;
};

} // namespace halvoria
