#pragma once

#include "platform/coreaudio/AudioStreamBasicDescription.h"
#include "platform/coreaudio/AudioTimeStamp.h"

#include <string>

// Predicates and texts of time stamps and value ranges.
namespace omberlyn {

// Some time is valid.
bool isValid(const AudioTimeStamp &self) noexcept;
bool sampleTimeIsValid(const AudioTimeStamp &self) noexcept;
bool hostTimeIsValid(const AudioTimeStamp &self) noexcept;
bool rateScalarIsValid(const AudioTimeStamp &self) noexcept;
bool wordClockTimeIsValid(const AudioTimeStamp &self) noexcept;
bool smpteTimeIsValid(const AudioTimeStamp &self) noexcept;

// Compare the first kind of time valid in both stamps, of sample, host and word-clock time; false when
// none is valid in both.
bool isEqualTo(const AudioTimeStamp &self, const AudioTimeStamp &other) noexcept;
bool isLessThan(const AudioTimeStamp &self, const AudioTimeStamp &other) noexcept;
bool isGreaterThan(const AudioTimeStamp &self, const AudioTimeStamp &other) noexcept;

// The valid times joined with ", ": "sample time 512, host time 1000, rate scalar 1, word clock time 7";
// the SMPTE time is never shown.
std::string timeStampDescription(const AudioTimeStamp &self);

// Minimum and maximum included.
bool contains(const AudioValueRange &self, Float64 value) noexcept;
bool isEqualTo(const AudioValueRange &self, const AudioValueRange &other) noexcept;

} // namespace omberlyn
