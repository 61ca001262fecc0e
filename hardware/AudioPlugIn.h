#pragma once

#include "hardware/AudioObject.h"
#include "hardware/GlobalSelectors.h"

#include <string_view>

namespace halvoria {

class AudioBox;
class AudioClockDevice;
class AudioDevice;

// A plug-in: the driver that owns devices, boxes and clock devices (class 'aplg'). Every property lives
// at (global, main).
class AudioPlugIn : public AudioObject, public GlobalSelectors<AudioPlugIn> {
public:
    struct Selector : AudioObject::Selector {
        using S = AudioObjectSelector<AudioPlugIn>;
        static constexpr S bundleID{kAudioPlugInPropertyBundleID};
        static constexpr S deviceList{kAudioPlugInPropertyDeviceList};
        static constexpr S translateUIDToDevice{kAudioPlugInPropertyTranslateUIDToDevice};
        static constexpr S boxList{kAudioPlugInPropertyBoxList};
        static constexpr S translateUIDToBox{kAudioPlugInPropertyTranslateUIDToBox};
        static constexpr S clockDeviceList{kAudioPlugInPropertyClockDeviceList};
        static constexpr S translateUIDToClockDevice{kAudioPlugInPropertyTranslateUIDToClockDevice};
    };

    using AudioObject::AudioObject;
    using GlobalSelectors::hasSelector;
    using GlobalSelectors::isSelectorSettable;
    using GlobalSelectors::whenSelectorChanges;

    // An AudioPlugIn or, for class 'trpm', an AudioTransportManager; another class is logged at debug
    // level and gives a plain plug-in. Fails when the class cannot be read. The id must be 2 or more.
    static std::shared_ptr<AudioPlugIn> make(AudioObjectID objectID);
    // The system's plug-ins in its order, each through make (the ids 0 and 1 name none); the first failure
    // fails the list.
    static std::vector<std::shared_ptr<AudioPlugIn>> plugIns();
    // The plug-in with the bundle id, through make, or null when there is none (which is no failure).
    static std::shared_ptr<AudioPlugIn> makePlugIn(std::string_view bundleID);

    std::string bundleID() const;
    // Each device through AudioDevice::make; the first failure fails the list.
    std::vector<std::shared_ptr<AudioDevice>> deviceList() const;
    // The plug-in's device with the UID, through AudioDevice::make, or null when there is none.
    std::shared_ptr<AudioDevice> device(std::string_view uid) const;
    // Boxes and clock devices are made without reading their class.
    std::vector<std::shared_ptr<AudioBox>> boxList() const;
    std::shared_ptr<AudioBox> box(std::string_view uid) const;
    std::vector<std::shared_ptr<AudioClockDevice>> clockDeviceList() const;
    std::shared_ptr<AudioClockDevice> clockDevice(std::string_view uid) const;

    // "<AudioPlugIn: 0x3, [<AudioDevice: 0x4f \"Speakers\">]>" with its devices (each without its name when
    // that cannot be read); the object's plain description when the device list cannot be read.
    std::string debugDescription() const override;
};

} // namespace halvoria
