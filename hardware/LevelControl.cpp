/*
 * Builds level controls of the right subclass and reads and writes their scalar and dB values. It
 * also reads their dB range and converts between the two scales. make reads the class once to
 * choose LevelControl, LFEVolumeControl or VolumeControl. Each accessor is a single property read
 * or write. The conversions are reads that carry an input value.
 */
#include "hardware/LevelControl.h"

#include "hardware/ClassReading.h"
#include "hardware/LFEVolumeControl.h"
#include "hardware/VolumeControl.h"
#include "hardware/descriptions/FloatText.h"

namespace halvoria {

std::shared_ptr<LevelControl> LevelControl::make(AudioObjectID objectID) {
    // Rejects 0 and the system object's id, 1.
    NSParameterAssert(objectID > kAudioObjectSystemObject);
    const AudioClassID classID = detail::readClass(objectID);
    switch (classID) {
    // The plain level class maps to the base type without logging.
    case kAudioLevelControlClassID: return detail::construct<LevelControl>(objectID);
    case kAudioLFEVolumeControlClassID: return detail::construct<LFEVolumeControl>(objectID);
    case kAudioVolumeControlClassID: return detail::construct<VolumeControl>(objectID);
    default:
        detail::logUnknownClass("Unknown level control class '%{public}@' for audio object 0x%{public}@", classID,
                                objectID);
        // An unknown class still yields a LevelControl over the same level properties.
        return detail::construct<LevelControl>(objectID);
    }
}

Float32 LevelControl::scalarValue() const {
    return getProperty<Float32>(PropertyAddress(kAudioLevelControlPropertyScalarValue));
}

void LevelControl::setScalarValue(Float32 value) const {
    setProperty(PropertyAddress(kAudioLevelControlPropertyScalarValue), value);
}

Float32 LevelControl::dbValue() const {
    return getProperty<Float32>(PropertyAddress(kAudioLevelControlPropertyDecibelValue));
}

void LevelControl::setDbValue(Float32 value) const {
    setProperty(PropertyAddress(kAudioLevelControlPropertyDecibelValue), value);
}

ClosedRange<Float32> LevelControl::dbRange() const {
    // Goes through readDecibelRange, which rejects a NaN bound, or a minimum above the maximum,
    // before narrowing.
    return detail::readDecibelRange(objectID(), PropertyAddress(kAudioLevelControlPropertyDecibelRange));
}

// The conversions hand the value in the buffer the interface answers into.

Float32 LevelControl::convertToDb(Float32 scalar) const {
    return getProperty<Float32>(PropertyAddress(kAudioLevelControlPropertyConvertScalarToDecibels), std::nullopt,
                                scalar);
}

Float32 LevelControl::convertToScalar(Float32 db) const {
    return getProperty<Float32>(PropertyAddress(kAudioLevelControlPropertyConvertDecibelsToScalar), std::nullopt, db);
}

std::string LevelControl::debugDescription() const {
    return describeWithValue([this] { return omberlyn::shortestDecimal(scalarValue()); });
}

} // namespace halvoria
