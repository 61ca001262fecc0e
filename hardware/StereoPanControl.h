#pragma once

#include "hardware/AudioControl.h"
#include "hardware/ChannelPair.h"

namespace halvoria {

// A control that places a channel pair between left and right (class 'span').
class StereoPanControl : public AudioControl, public GlobalSelectors<StereoPanControl> {
public:
    struct Selector : AudioControl::Selector {
        static constexpr AudioObjectSelector<StereoPanControl> value{kAudioStereoPanControlPropertyValue};
        static constexpr AudioObjectSelector<StereoPanControl> panningChannels{
            kAudioStereoPanControlPropertyPanningChannels};
    };

    using AudioControl::AudioControl;
    using AudioControl::hasSelector;
    using AudioControl::isSelectorSettable;
    using AudioControl::whenSelectorChanges;
    using GlobalSelectors<StereoPanControl>::hasSelector;
    using GlobalSelectors<StereoPanControl>::isSelectorSettable;
    using GlobalSelectors<StereoPanControl>::whenSelectorChanges;

    // From 0 (left) to 1 (right).
    Float32 value() const;
    void setValue(Float32 value) const;
    // The left and the right channel; a reply of other than two fails the read with
    // kAudioHardwareUnspecifiedError.
    ChannelPair panningChannels() const;
    void setPanningChannels(const ChannelPair &channels) const;

    // "<StereoPanControl: 0x8, (output, main), 0.5, (1, 2)>" with the value and the left and right
    // channels; the control's plain description when a read fails.
    std::string debugDescription() const override;
};

} // namespace halvoria
