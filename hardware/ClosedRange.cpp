/*
 * Turns an AudioValueRange reply into a checked ClosedRange, and narrows a dB range to Float32.
 */
#include "hardware/ClosedRange.h"

#include "hardware/AudioObject.h"
#include "hardware/PropertyFailure.h"

namespace halvoria::detail {

ClosedRange<Float64> closedRange(AudioObjectID objectID, const PropertyAddress &property,
                                 const AudioValueRange &range) {
    // Written so that a NaN on either side fails too.
    if (!(range.mMinimum <= range.mMaximum))
        throwFailure(PropertyCall::getPropertyData, objectID, property, kAudioHardwareUnspecifiedError);
    return {range.mMinimum, range.mMaximum};
}

ClosedRange<Float32> readDecibelRange(AudioObjectID objectID, const PropertyAddress &property) {
    const auto range =
        closedRange(objectID, property, AudioObject::getPropertyData<AudioValueRange>(objectID, property));
    // Narrowing rounds each bound, so a bound of 0.1 becomes the nearest Float32. Rounding never
    // reverses order, so the lower bound stays at or below the upper one.
    return {static_cast<Float32>(range.lowerBound), static_cast<Float32>(range.upperBound)};
}

} // namespace halvoria::detail
