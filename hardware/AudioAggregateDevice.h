#pragma once

#include "hardware/AudioDevice.h"
#include "hardware/ScopedSelectors.h"

namespace halvoria {

class AudioSubtap;

// A device made of other devices and taps (class 'aagg'), which this process can also create and destroy.
// Its own properties live at (global, main).
class AudioAggregateDevice : public AudioDevice, public ScopedSelectors<AudioAggregateDevice> {
public:
    struct Selector : AudioDevice::Selector {
        using S = AudioObjectSelector<AudioAggregateDevice>;
        static constexpr S fullSubDeviceList{kAudioAggregateDevicePropertyFullSubDeviceList};
        static constexpr S activeSubDeviceList{kAudioAggregateDevicePropertyActiveSubDeviceList};
        static constexpr S composition{kAudioAggregateDevicePropertyComposition};
        static constexpr S mainSubDevice{kAudioAggregateDevicePropertyMainSubDevice};
        // The older name of mainSubDevice.
        static constexpr S masterSubDevice{kAudioAggregateDevicePropertyMainSubDevice};
        static constexpr S clockDevice{kAudioAggregateDevicePropertyClockDevice};
        static constexpr S tapList{kAudioAggregateDevicePropertyTapList};
        static constexpr S subTapList{kAudioAggregateDevicePropertySubTapList};
    };

    using AudioDevice::AudioDevice;
    using AudioDevice::hasSelector;
    using AudioDevice::isSelectorSettable;
    using AudioDevice::whenSelectorChanges;
    using ScopedSelectors<AudioAggregateDevice>::hasSelector;
    using ScopedSelectors<AudioAggregateDevice>::isSelectorSettable;
    using ScopedSelectors<AudioAggregateDevice>::whenSelectorChanges;

    // A new aggregate device of the description, which is passed as given (a value without a Core Foundation
    // form makes the whole description none, which the interface refuses). A failure (also a creation that
    // answers no device) is logged with the description and thrown with the status alone.
    static std::shared_ptr<AudioAggregateDevice> create(const foundation::Dictionary &description);
    // Destroys the device. A failure is logged and thrown with the status alone and leaves the object's
    // listeners registered; after a success they are all removed.
    static void destroy(AudioAggregateDevice &device);

    // The UIDs of every subdevice, active or not.
    std::vector<std::string> fullSubdeviceList() const;
    // The active subdevices, each through AudioDevice::make.
    std::vector<std::shared_ptr<AudioDevice>> activeSubdeviceList() const;
    foundation::Dictionary composition() const;
    // The UID of the subdevice whose clock leads ("" for none).
    std::string mainSubdevice() const;
    std::string masterSubdevice() const;
    // The UID of the clock device the aggregate follows ("" for none).
    std::string aggregateClockDevice() const;
    void setAggregateClockDevice(std::string_view uid) const;
    // The UIDs of the taps.
    std::vector<std::string> tapList() const;
    std::vector<std::shared_ptr<AudioSubtap>> subTapList() const;
    // The composition's "private" and "stacked" as a number or Boolean; a composition without one (or with
    // something else under it) fails with kAudioHardwareUnspecifiedError and no description, unlogged.
    bool isPrivate() const;
    bool isStacked() const;

private:
    bool compositionFlag(const char *key) const;
};

} // namespace halvoria
