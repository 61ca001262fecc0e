#pragma once

#include "hardware/AudioDeviceTransportType.h"
#include "hardware/AudioObject.h"
#include "hardware/GlobalSelectors.h"

#include <string_view>

namespace halvoria {

class AudioClockDevice;
class AudioDevice;

// A box: a piece of hardware that holds devices and clock devices (class 'abox'). Every property lives at
// (global, main).
class AudioBox : public AudioObject, public GlobalSelectors<AudioBox> {
public:
    struct Selector : AudioObject::Selector {
        using S = AudioObjectSelector<AudioBox>;
        static constexpr S boxUID{kAudioBoxPropertyBoxUID};
        static constexpr S transportType{kAudioBoxPropertyTransportType};
        static constexpr S hasAudio{kAudioBoxPropertyHasAudio};
        static constexpr S hasVideo{kAudioBoxPropertyHasVideo};
        static constexpr S hasMIDI{kAudioBoxPropertyHasMIDI};
        static constexpr S isProtected{kAudioBoxPropertyIsProtected};
        static constexpr S acquired{kAudioBoxPropertyAcquired};
        static constexpr S acquisitionFailed{kAudioBoxPropertyAcquisitionFailed};
        static constexpr S deviceList{kAudioBoxPropertyDeviceList};
        static constexpr S clockDeviceList{kAudioBoxPropertyClockDeviceList};
    };

    using AudioObject::AudioObject;
    using GlobalSelectors::hasSelector;
    using GlobalSelectors::isSelectorSettable;
    using GlobalSelectors::whenSelectorChanges;

    // The system's boxes in its order, made without reading their class (the id 0 names none).
    static std::vector<std::shared_ptr<AudioBox>> boxes();
    // The box with the UID, or null when there is none (which is no failure).
    static std::shared_ptr<AudioBox> makeBox(std::string_view uid);

    std::string boxUID() const;
    AudioDeviceTransportType transportType() const;
    bool hasAudio() const;
    bool hasVideo() const;
    bool hasMIDI() const;
    bool isProtected() const;
    bool acquired() const;
    // The status of the last acquisition that failed.
    OSStatus acquisitionFailed() const;
    // Each device through AudioDevice::make; the first failure fails the list.
    std::vector<std::shared_ptr<AudioDevice>> deviceList() const;
    // Made without reading their class.
    std::vector<std::shared_ptr<AudioClockDevice>> clockDeviceList() const;

    // "<AudioBox: 0x9, audio, MIDI, [<AudioDevice: 0x4f \"Speakers\">]>": what the box carries and its
    // devices (each without its name when that cannot be read); the object's plain description when the
    // flags or the device list cannot be read.
    std::string debugDescription() const override;
};

} // namespace halvoria
