/*
 * Chooses the concrete control class for an object id, and describes controls for logs. The
 * factory reads the object's class first. When the base class is the generic control, it picks a
 * subclass by that class. For three specific base classes it hands the id to that kind's own
 * factory. Scope and element are read as raw 32-bit values and wrapped. Both description helpers
 * fall back to a plainer description when a read throws.
 */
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
            // An unknown exact class still gives a usable plain control after the debug line.
            detail::logUnknownClass("Unknown audio control class '%{public}@' for audio object 0x%{public}@", classID,
                                    objectID);
            return detail::construct<AudioControl>(objectID);
        }
    // These kinds go to their own factories with only the id; classID read above is not passed on.
    case kAudioBooleanControlClassID: return BooleanControl::make(objectID);
    case kAudioLevelControlClassID: return LevelControl::make(objectID);
    case kAudioSelectorControlClassID: return SelectorControl::make(objectID);
    default:
        detail::logUnknownClass("Unknown audio control base class '%{public}@' for audio object 0x%{public}@",
                                baseClass, objectID);
        return detail::construct<AudioControl>(objectID);
    }
}

PropertyScope AudioControl::scope() const {
    return getProperty<UInt32>(PropertyAddress(kAudioControlPropertyScope));
}

PropertyElement AudioControl::element() const {
    return getProperty<UInt32>(PropertyAddress(kAudioControlPropertyElement));
}

std::string AudioControl::debugDescription() const {
    try {
        // The scope is read before the head and element, so a throw here leaves nothing
        // half-built.
        const std::string scope = this->scope().description();
        return descriptionHead() + ", (" + scope + ", " + element().description() + ")>";
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioObject::debugDescription();
    }
}

// value() runs last, after scope and element, so a throw from any of the three lands in the one
// catch. The fallback names AudioControl's version explicitly rather than dispatching virtually,
// so a subclass override that calls back into this helper cannot recurse.
std::string AudioControl::describeWithValue(const std::function<std::string()> &value) const {
    try {
        std::string text = descriptionHead() + ", (" + scope().description();
        text += ", " + element().description() + "), ";
        return text + value() + ">";
    } catch (const AudioHardwareError &) {
        // The failed read has written its error line.
        return AudioControl::debugDescription();
    }
}

} // namespace halvoria
