/*
 * Builds boolean controls of the right subclass and reads and writes their on/off value. make
 * reads the object's class once and maps each known boolean class id to its subclass, so a caller
 * holding a BooleanControl pointer gets the derived type. value and setValue go through the flag
 * property helpers on the same value property. The description shows that value as On or Off.
 */
#include "hardware/BooleanControl.h"

#include "hardware/ClassReading.h"
#include "hardware/ClipLightControl.h"
#include "hardware/JackControl.h"
#include "hardware/LFEMuteControl.h"
#include "hardware/ListenbackControl.h"
#include "hardware/MuteControl.h"
#include "hardware/PhantomPowerControl.h"
#include "hardware/PhaseInvertControl.h"
#include "hardware/SoloControl.h"
#include "hardware/TalkbackControl.h"

namespace halvoria {

std::shared_ptr<BooleanControl> BooleanControl::make(AudioObjectID objectID) {
    // Rejects 0 and the system object's id, 1.
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    const AudioClassID classID = detail::readClass(objectID);
    switch (classID) {
    case kAudioClipLightControlClassID: return detail::construct<ClipLightControl>(objectID);
    case kAudioJackControlClassID: return detail::construct<JackControl>(objectID);
    case kAudioListenbackControlClassID: return detail::construct<ListenbackControl>(objectID);
    case kAudioMuteControlClassID: return detail::construct<MuteControl>(objectID);
    case kAudioPhantomPowerControlClassID: return detail::construct<PhantomPowerControl>(objectID);
    case kAudioPhaseInvertControlClassID: return detail::construct<PhaseInvertControl>(objectID);
    case kAudioSoloControlClassID: return detail::construct<SoloControl>(objectID);
    case kAudioLFEMuteControlClassID: return detail::construct<LFEMuteControl>(objectID);
    case kAudioTalkbackControlClassID: return detail::construct<TalkbackControl>(objectID);
    // The base class itself gives the plain type, as an unknown class does below, but without a
    // log line.
    case kAudioBooleanControlClassID: return detail::construct<BooleanControl>(objectID);
    default:
        detail::logUnknownClass("Unknown boolean control class '%{public}@' for audio object 0x%{public}@", classID,
                                objectID);
        // An unknown class still yields a usable switch over the same value property.
        return detail::construct<BooleanControl>(objectID);
    }
}

bool BooleanControl::value() const {
    return flagProperty(PropertyAddress(kAudioBooleanControlPropertyValue));
}

void BooleanControl::setValue(bool value) const {
    setFlagProperty(PropertyAddress(kAudioBooleanControlPropertyValue), value);
}

std::string BooleanControl::debugDescription() const {
    return describeWithValue([this] { return value() ? "On" : "Off"; });
}

} // namespace halvoria
