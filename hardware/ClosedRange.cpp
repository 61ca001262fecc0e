#include "hardware/ClosedRange.h"

#include "hardware/PropertyFailure.h"

namespace halvoria::detail {

ClosedRange<Float64> closedRange(AudioObjectID objectID, const PropertyAddress &property,
                                 const AudioValueRange &range) {
    // Written so that a NaN on either side fails too.
    if (!(range.mMinimum <= range.mMaximum))
        throwFailure(PropertyCall::getPropertyData, objectID, property, kAudioHardwareUnspecifiedError);
    return {range.mMinimum, range.mMaximum};
}

} // namespace halvoria::detail
