#pragma once

#include "hardware/AudioDeviceTransportType.h"
#include "hardware/AudioPlugIn.h"

namespace halvoria {

class AudioEndpoint;

// A plug-in that manages the endpoints of one transport type (class 'trpm'). Every property lives at
// (global, main).
class AudioTransportManager : public AudioPlugIn, public GlobalSelectors<AudioTransportManager> {
public:
    struct Selector : AudioPlugIn::Selector {
        using S = AudioObjectSelector<AudioTransportManager>;
        static constexpr S endpointList{kAudioTransportManagerPropertyEndPointList};
        static constexpr S translateUIDToEndpoint{kAudioTransportManagerPropertyTranslateUIDToEndPoint};
        static constexpr S transportType{kAudioTransportManagerPropertyTransportType};
    };

    using AudioPlugIn::AudioPlugIn;
    using AudioPlugIn::hasSelector;
    using AudioPlugIn::isSelectorSettable;
    using AudioPlugIn::whenSelectorChanges;
    using GlobalSelectors<AudioTransportManager>::hasSelector;
    using GlobalSelectors<AudioTransportManager>::isSelectorSettable;
    using GlobalSelectors<AudioTransportManager>::whenSelectorChanges;

    // The system's transport managers in its order, made without reading their class (the id 0 names
    // none).
    static std::vector<std::shared_ptr<AudioTransportManager>> transportManagers();
    // The transport manager with the bundle id, made without reading its class, or null when there is none
    // (which is no failure).
    static std::shared_ptr<AudioTransportManager> makeTransportManager(std::string_view bundleID);

    // Made without reading their class.
    std::vector<std::shared_ptr<AudioEndpoint>> endpointList() const;
    std::shared_ptr<AudioEndpoint> endpoint(std::string_view uid) const;
    AudioDeviceTransportType transportType() const;

    // "<AudioTransportManager: 0x4, [<AudioEndpoint: 0x50 \"Headset\">]>" with its endpoints; the plug-in's
    // description when the endpoint list cannot be read.
    std::string debugDescription() const override;
};

} // namespace halvoria
