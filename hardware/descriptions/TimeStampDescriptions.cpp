/*
 * Implements the time-stamp and value-range helpers over the platform's plain structs, with no
 * state of its own. Each validity predicate tests one bit of mFlags through has(). The three
 * comparisons all go through the private compare(), which picks the first kind of time valid in
 * both stamps, and timeStampDescription() builds its text from the same predicates.
 */
#include "hardware/descriptions/TimeStampDescriptions.h"

#include "hardware/descriptions/FloatText.h"

#include <compare>

namespace omberlyn {

namespace {

bool has(const AudioTimeStamp &self, AudioTimeStampFlags flag) noexcept {
    return (self.mFlags & flag) != 0;
}

// The order of the first kind of time valid in both stamps; unordered when there is none (or a sample
// time is not a number).
std::partial_ordering compare(const AudioTimeStamp &self, const AudioTimeStamp &other) noexcept {
    // both() needs the flag set in each stamp: a kind of time valid in only one of them is
    // skipped, and the next kind is tried.
    const auto both = [&](AudioTimeStampFlags flag) { return has(self, flag) && has(other, flag); };
    // Sample time wins over host time, which wins over word-clock time. For example, stamps with
    // sample times 10 and 20 and host times 5 and 1 compare as less, by sample time alone.
    if (both(kAudioTimeStampSampleTimeValid))
        return self.mSampleTime <=> other.mSampleTime;
    if (both(kAudioTimeStampHostTimeValid))
        return self.mHostTime <=> other.mHostTime;
    if (both(kAudioTimeStampWordClockTimeValid))
        return self.mWordClockTime <=> other.mWordClockTime;
    // Reached when the stamps share no kind, e.g. one stamp has only sample time and the other
    // only host time; all three comparisons then give false.
    return std::partial_ordering::unordered;
}

} // namespace

// Any flag counts, including rate scalar or SMPTE alone, so a stamp can be valid without any time
// that compare() uses.
bool isValid(const AudioTimeStamp &self) noexcept {
    return self.mFlags != 0;
}

bool sampleTimeIsValid(const AudioTimeStamp &self) noexcept {
    return has(self, kAudioTimeStampSampleTimeValid);
}

bool hostTimeIsValid(const AudioTimeStamp &self) noexcept {
    return has(self, kAudioTimeStampHostTimeValid);
}

bool rateScalarIsValid(const AudioTimeStamp &self) noexcept {
    return has(self, kAudioTimeStampRateScalarValid);
}

bool wordClockTimeIsValid(const AudioTimeStamp &self) noexcept {
    return has(self, kAudioTimeStampWordClockTimeValid);
}

bool smpteTimeIsValid(const AudioTimeStamp &self) noexcept {
    return has(self, kAudioTimeStampSMPTETimeValid);
}

bool isEqualTo(const AudioTimeStamp &self, const AudioTimeStamp &other) noexcept {
    // Equivalent rather than equal: a NaN sample time makes the pair unordered, so such a stamp is
    // not equal to itself.
    return compare(self, other) == std::partial_ordering::equivalent;
}

bool isLessThan(const AudioTimeStamp &self, const AudioTimeStamp &other) noexcept {
    return compare(self, other) == std::partial_ordering::less;
}

bool isGreaterThan(const AudioTimeStamp &self, const AudioTimeStamp &other) noexcept {
    return compare(self, other) == std::partial_ordering::greater;
}

std::string timeStampDescription(const AudioTimeStamp &self) {
    std::string text;
    // The separator goes only between parts, so one valid time gets no leading comma, and a stamp
    // with none gives an empty string.
    const auto append = [&](const std::string &part) {
        if (!text.empty())
            text += ", ";
        text += part;
    };
    if (sampleTimeIsValid(self))
        append("sample time " + printfG(self.mSampleTime));
    if (hostTimeIsValid(self))
        append("host time " + std::to_string(self.mHostTime));
    if (rateScalarIsValid(self))
        append("rate scalar " + printfG(self.mRateScalar));
    if (wordClockTimeIsValid(self))
        append("word clock time " + std::to_string(self.mWordClockTime));
    return text;
}

bool contains(const AudioValueRange &self, Float64 value) noexcept {
    // Both ends are inclusive. A NaN value, or a range whose minimum exceeds its maximum, contains
    // nothing.
    return self.mMinimum <= value && value <= self.mMaximum;
}

bool isEqualTo(const AudioValueRange &self, const AudioValueRange &other) noexcept {
    return self.mMinimum == other.mMinimum && self.mMaximum == other.mMaximum;
}

} // namespace omberlyn
