#pragma once

#include "hardware/PropertyAddress.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

namespace halvoria {

// The values from lowerBound to upperBound, both included; lowerBound is never above upperBound.
template <typename Bound>
struct ClosedRange {
    Bound lowerBound;
    Bound upperBound;

    bool contains(Bound value) const noexcept { return lowerBound <= value && value <= upperBound; }
    friend bool operator==(const ClosedRange &, const ClosedRange &) = default;
};

namespace detail {

// The range a reply of the property describes. A bound that is not a number, or a maximum below the
// minimum, forms no range: the read fails with kAudioHardwareUnspecifiedError, logged as any failed read.
ClosedRange<Float64> closedRange(AudioObjectID objectID, const PropertyAddress &property, const AudioValueRange &range);
// The range of levels in dB that the property answers as an AudioValueRange, each bound rounded to the
// nearest Float32; fails as closedRange does.
ClosedRange<Float32> readDecibelRange(AudioObjectID objectID, const PropertyAddress &property);

} // namespace detail

} // namespace halvoria
