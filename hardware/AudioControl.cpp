#include "hardware/AudioControl.h"

#include "hardware/BooleanControl.h"
#include "hardware/ClassReading.h"
#include "hardware/LevelControl.h"
#include "hardware/SelectorControl.h"
#include "hardware/SliderControl.h"
#include "hardware/StereoPanControl.h"

namespace halvoria {

std::shared_ptr<AudioControl> AudioControl::make(AudioObjectID objectID, AudioClassID baseClass) {
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    // Read whatever the base class, so that a control that cannot be read fails here too.
    const AudioClassID classID = detail::readClass(objectID);
    switch (baseClass) {
    case kAudioControlClassID:
        switch (classID) {
        case kAudioBooleanControlClassID: return detail::construct<BooleanControl>(objectID);
        case kAudioLevelControlClassID: return detail::construct<LevelControl>(objectID);
        case kAudioSelectorControlClassID: return detail::construct<SelectorControl>(objectID);
        case kAudioSliderControlClassID: return detail::construct<SliderControl>(objectID);
        case kAudioStereoPanControlClassID: return detail::construct<StereoPanControl>(objectID);
        default:
            detail::logUnknownClass("Unknown audio control class '%{public}@' for audio object 0x%{public}@", classID,
                                    objectID);
            return detail::construct<AudioControl>(objectID);
        }
    case kAudioBooleanControlClassID: return BooleanControl::make(objectID);
    case kAudioLevelControlClassID: return LevelControl::make(objectID);
    case kAudioSelectorControlClassID: return SelectorControl::make(objectID);
    default:
        detail::logUnknownClass("Unknown audio control base class '%{public}@' for audio object 0x%{public}@",
                                baseClass, objectID);
        return detail::construct<AudioControl>(objectID);
    }
}

} // namespace halvoria
