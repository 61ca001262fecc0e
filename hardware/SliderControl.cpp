/*
 * Reads and writes a slider's value and range through its global properties.
 */
#include "hardware/SliderControl.h"

namespace halvoria {

UInt32 SliderControl::value() const {
    return getProperty<UInt32>(PropertyAddress(kAudioSliderControlPropertyValue));
}

void SliderControl::setValue(UInt32 value) const {
    setProperty(PropertyAddress(kAudioSliderControlPropertyValue), value);
}

ClosedRange<UInt32> SliderControl::range() const {
    const PropertyAddress property(kAudioSliderControlPropertyRange);
    const auto bounds = getProperty(property, elementType<UInt32>);
    // The reply must be exactly [min, max] with min ≤ max; e.g. [0, 10] gives 0...10, while [10,
    // 0] or three values throw as a failed read of the range property.
    if (bounds.size() != 2 || bounds[0] > bounds[1])
        detail::throwFailure(detail::PropertyCall::getPropertyData, objectID(), property,
                             kAudioHardwareUnspecifiedError);
    return {bounds[0], bounds[1]};
}

std::string SliderControl::debugDescription() const {
    // The value prints as its decimal number, e.g. "3".
    return describeWithValue([this] { return std::to_string(value()); });
}

} // namespace halvoria
