#pragma once

#include "hardware/AudioControl.h"
#include "hardware/ClosedRange.h"

namespace halvoria {

// A level: a control whose value is a scalar position and a level in dB (class 'levl').
class LevelControl : public AudioControl, public GlobalSelectors<LevelControl> {
public:
    struct Selector : AudioControl::Selector {
        using S = AudioObjectSelector<LevelControl>;
        static constexpr S scalarValue{kAudioLevelControlPropertyScalarValue};
        static constexpr S dbValue{kAudioLevelControlPropertyDecibelValue};
        static constexpr S dbRange{kAudioLevelControlPropertyDecibelRange};
        static constexpr S scalarToDb{kAudioLevelControlPropertyConvertScalarToDecibels};
        static constexpr S dbToScalar{kAudioLevelControlPropertyConvertDecibelsToScalar};
    };

    using AudioControl::AudioControl;
    using AudioControl::hasSelector;
    using AudioControl::isSelectorSettable;
    using AudioControl::whenSelectorChanges;
    using GlobalSelectors<LevelControl>::hasSelector;
    using GlobalSelectors<LevelControl>::isSelectorSettable;
    using GlobalSelectors<LevelControl>::whenSelectorChanges;

    // The kind's class its class says; a class the kind does not know is logged at debug level and gives a
    // plain LevelControl. Fails when the class cannot be read. The id must be 2 or more.
    static std::shared_ptr<LevelControl> make(AudioObjectID objectID);

    Float32 scalarValue() const;
    void setScalarValue(Float32 value) const;
    Float32 dbValue() const;
    void setDbValue(Float32 value) const;
    // A range whose bounds are no numbers or in the wrong order fails the read.
    ClosedRange<Float32> dbRange() const;
    // The control's own curve: whatever the interface leaves in the value it was given. The control's
    // value is neither read nor changed.
    Float32 convertToDb(Float32 scalar) const;
    Float32 convertToScalar(Float32 db) const;

    // "<VolumeControl: 0x6, (output, 1), 0.5>" with the scalar value; the control's plain description when
    // a read fails.
    std::string debugDescription() const override;
};

} // namespace halvoria
