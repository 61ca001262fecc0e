#pragma once

#include "hardware/AudioControl.h"

namespace halvoria {

// A switch: a control that is on or off (class 'togl').
class BooleanControl : public AudioControl, public GlobalSelectors<BooleanControl> {
public:
    struct Selector : AudioControl::Selector {
        static constexpr AudioObjectSelector<BooleanControl> value{kAudioBooleanControlPropertyValue};
    };

    using AudioControl::AudioControl;
    using AudioControl::hasSelector;
    using AudioControl::isSelectorSettable;
    using AudioControl::whenSelectorChanges;
    using GlobalSelectors<BooleanControl>::hasSelector;
    using GlobalSelectors<BooleanControl>::isSelectorSettable;
    using GlobalSelectors<BooleanControl>::whenSelectorChanges;

    // The kind's class its class says; a class the kind does not know is logged at debug level and gives a
    // plain BooleanControl. Fails when the class cannot be read. The id must be 2 or more.
    static std::shared_ptr<BooleanControl> make(AudioObjectID objectID);

    bool value() const;
    void setValue(bool value) const;

    // "<MuteControl: 0x5, (output, main), On>"; the control's plain description when a read fails.
    std::string debugDescription() const override;
};

} // namespace halvoria
