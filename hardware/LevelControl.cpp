#include "hardware/LevelControl.h"

#include "hardware/ClassReading.h"
#include "hardware/LFEVolumeControl.h"
#include "hardware/VolumeControl.h"

namespace halvoria {

std::shared_ptr<LevelControl> LevelControl::make(AudioObjectID objectID) {
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    const AudioClassID classID = detail::readClass(objectID);
    switch (classID) {
    case kAudioLevelControlClassID: return detail::construct<LevelControl>(objectID);
    case kAudioLFEVolumeControlClassID: return detail::construct<LFEVolumeControl>(objectID);
    case kAudioVolumeControlClassID: return detail::construct<VolumeControl>(objectID);
    default:
        detail::logUnknownClass("Unknown level control class '%{public}@' for audio object 0x%{public}@", classID,
                                objectID);
        return detail::construct<LevelControl>(objectID);
    }
}

} // namespace halvoria
