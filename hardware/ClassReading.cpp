/*
 * Reads an object's class or base class for the factories, logs unknown classes, and checks the
 * system version for process and tap support.
 */
#include "hardware/ClassReading.h"

#include "hardware/AudioObject.h"
#include "hardware/HalvoriaLog.h"
#include "platform/foundation/ProcessInfo.h"

namespace halvoria::detail {

AudioClassID readBaseClass(AudioObjectID objectID) {
    return AudioObject::getPropertyData<AudioClassID>(objectID, PropertyAddress(kAudioObjectPropertyBaseClass));
}

AudioClassID readClass(AudioObjectID objectID) {
    return AudioObject::getPropertyData<AudioClassID>(objectID, PropertyAddress(kAudioObjectPropertyClass));
}

void logUnknownClass(const char *format, AudioClassID classID, AudioObjectID objectID) {
    // The class becomes four-char text, such as 'togl', and the id becomes hexadecimal, filling
    // the format's two %{public}@ slots.
    log().debug(format, fourCC(classID), hexadecimal(objectID));
}

bool knowsProcessesAndTaps() {
    return foundation::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion({14, 2, 0});
}

} // namespace halvoria::detail
