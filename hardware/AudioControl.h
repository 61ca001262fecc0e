#pragma once

#include "hardware/AudioObject.h"
#include "hardware/GlobalSelectors.h"

#include <functional>

namespace halvoria {

// A control of a device or clock device: one setting of it (class 'actl'), acting on one scope and element
// of its owner. Its properties live at (global, main).
class AudioControl : public AudioObject, public GlobalSelectors<AudioControl> {
public:
    struct Selector : AudioObject::Selector {
        static constexpr AudioObjectSelector<AudioControl> scope{kAudioControlPropertyScope};
        static constexpr AudioObjectSelector<AudioControl> element{kAudioControlPropertyElement};
    };

    using AudioObject::AudioObject;
    using GlobalSelectors::hasSelector;
    using GlobalSelectors::isSelectorSettable;
    using GlobalSelectors::whenSelectorChanges;

    // The most specific control class for the base class given and the class read (which is read first,
    // whatever the base class): base class 'actl' picks by the class ('togl', 'levl', 'slct', 'sldr',
    // 'span'); 'togl', 'levl' and 'slct' go to the factory of that kind; anything unknown is logged at debug
    // level and gives a plain AudioControl. The id must be 2 or more.
    static std::shared_ptr<AudioControl> make(AudioObjectID objectID, AudioClassID baseClass);

    // The scope and element of the owner that the control acts on.
    PropertyScope scope() const;
    PropertyElement element() const;

    // "<MuteControl: 0x5, (output, main)>" with the class's name; the object's plain description when a
    // read fails.
    std::string debugDescription() const override;

protected:
    // The control's description with its value after the scope and element: "<VolumeControl: 0x6, (output,
    // 1), 0.5>". When a read fails (the scope, the element or the value), the control's plain description.
    std::string describeWithValue(const std::function<std::string()> &value) const;
};

} // namespace halvoria
