#include "hardware/SelectorControl.h"

#include "hardware/ClassReading.h"
#include "hardware/ClockSourceControl.h"
#include "hardware/DataDestinationControl.h"
#include "hardware/DataSourceControl.h"
#include "hardware/HighPassFilterControl.h"
#include "hardware/LineLevelControl.h"

namespace halvoria {

std::shared_ptr<SelectorControl> SelectorControl::make(AudioObjectID objectID) {
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    const AudioClassID classID = detail::readClass(objectID);
    switch (classID) {
    case kAudioClockSourceControlClassID: return detail::construct<ClockSourceControl>(objectID);
    case kAudioDataDestinationControlClassID: return detail::construct<DataDestinationControl>(objectID);
    case kAudioDataSourceControlClassID: return detail::construct<DataSourceControl>(objectID);
    case kAudioHighPassFilterControlClassID: return detail::construct<HighPassFilterControl>(objectID);
    case kAudioLineLevelControlClassID: return detail::construct<LineLevelControl>(objectID);
    case kAudioSelectorControlClassID: return detail::construct<SelectorControl>(objectID);
    default:
        detail::logUnknownClass("Unknown selector control class '%{public}@' for audio object 0x%{public}@", classID,
                                objectID);
        return detail::construct<SelectorControl>(objectID);
    }
}

} // namespace halvoria
