#pragma once

#include "hardware/AudioControl.h"
#include "hardware/ClosedRange.h"

namespace halvoria {

// A control whose value is a point on a range (class 'sldr').
class SliderControl : public AudioControl, public GlobalSelectors<SliderControl> {
public:
    struct Selector : AudioControl::Selector {
        static constexpr AudioObjectSelector<SliderControl> value{kAudioSliderControlPropertyValue};
        static constexpr AudioObjectSelector<SliderControl> range{kAudioSliderControlPropertyRange};
    };

    using AudioControl::AudioControl;
    using AudioControl::hasSelector;
    using AudioControl::isSelectorSettable;
    using AudioControl::whenSelectorChanges;
    using GlobalSelectors<SliderControl>::hasSelector;
    using GlobalSelectors<SliderControl>::isSelectorSettable;
    using GlobalSelectors<SliderControl>::whenSelectorChanges;

    UInt32 value() const;
    void setValue(UInt32 value) const;
    // A reply of other than two values, or a maximum below the minimum, fails the read with
    // kAudioHardwareUnspecifiedError.
    ClosedRange<UInt32> range() const;

    // "<SliderControl: 0x8, (output, main), 3>"; the control's plain description when a read fails.
    std::string debugDescription() const override;
};

} // namespace halvoria
