#include "hardware/AudioPlugIn.h"

#include "hardware/AudioTransportManager.h"
#include "hardware/ClassReading.h"

namespace halvoria {

std::shared_ptr<AudioPlugIn> AudioPlugIn::make(AudioObjectID objectID) {
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    const AudioClassID classID = detail::readClass(objectID);
    switch (classID) {
    case kAudioPlugInClassID: return detail::construct<AudioPlugIn>(objectID);
    case kAudioTransportManagerClassID: return detail::construct<AudioTransportManager>(objectID);
    default:
        detail::logUnknownClass("Unknown audio plug-in class '%{public}@' for audio object 0x%{public}@", classID,
                                objectID);
        return detail::construct<AudioPlugIn>(objectID);
    }
}

} // namespace halvoria
