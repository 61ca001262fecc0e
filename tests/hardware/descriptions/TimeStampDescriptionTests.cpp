/*
 * Checks comparison and description of AudioTimeStamp, and the closed-range test of
 * AudioValueRange. Comparison uses the first kind of time that is valid in both stamps, sample
 * time before host time. Every relation is false when the stamps share no kind or the chosen value
 * is NaN.
 */
#include "hardware/descriptions/TimeStampDescriptions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace omberlyn;

namespace {

// Builds a stamp with only the given fields set and the rest, SMPTE time included, zeroed; the
// rate scalar defaults to 1.
AudioTimeStamp stamp(UInt32 flags, Float64 sample, UInt64 host, UInt64 wordClock = 0, Float64 rate = 1) {
    AudioTimeStamp time{};
    time.mFlags = flags;
    time.mSampleTime = sample;
    time.mHostTime = host;
    time.mWordClockTime = wordClock;
    time.mRateScalar = rate;
    return time;
}

TEST(TimeStampDescription, ComparesTheFirstKindOfTimeValidInBoth) {
    const UInt32 host = kAudioTimeStampHostTimeValid;
    const UInt32 sample = kAudioTimeStampSampleTimeValid;
    // Valid only in host time: the sample times (which say otherwise) do not count.
    EXPECT_TRUE(isLessThan(stamp(host, 9, 1), stamp(host, 1, 2)));
    EXPECT_TRUE(isGreaterThan(stamp(host, 1, 3), stamp(host, 9, 2)));
    EXPECT_TRUE(isEqualTo(stamp(host, 1, 2), stamp(host, 9, 2)));
    // Sample time comes first when both have it.
    EXPECT_TRUE(isLessThan(stamp(sample | host, 1, 9), stamp(sample | host, 2, 1)));
    // No kind in common: neither equal, less nor greater.
    for (const auto &compare : {isEqualTo, isLessThan, isGreaterThan}) {
        EXPECT_FALSE(compare(stamp(sample, 1, 1), stamp(host, 1, 1)));
        // A NaN sample time makes every relation false, even though sample time is valid in both
        // stamps.
        EXPECT_FALSE(compare(stamp(sample, std::nan(""), 0), stamp(sample, 1, 0)));
    }
    // The rate scalars differ, 1 against 2, but only word clock time is valid in both, so the
    // stamps compare equal.
    EXPECT_TRUE(isEqualTo(stamp(kAudioTimeStampWordClockTimeValid, 0, 0, 5),
                          stamp(kAudioTimeStampWordClockTimeValid | kAudioTimeStampRateScalarValid, 0, 0, 5, 2)));
}

TEST(TimeStampDescription, DescribesTheValidTimesInOrder) {
    // 0x1F sets all five validity flags. The text lists sample, host, rate scalar and word clock
    // times in that order, and SMPTE time is not printed, so a stamp with only SMPTE valid
    // describes as empty.
    const AudioTimeStamp all = stamp(0x1F, 512, 1000, 7, 1.5);
    EXPECT_EQ(timeStampDescription(all), "sample time 512, host time 1000, rate scalar 1.5, word clock time 7");
    EXPECT_EQ(timeStampDescription(stamp(kAudioTimeStampHostTimeValid, 512, 1000)), "host time 1000");
    EXPECT_EQ(timeStampDescription(stamp(kAudioTimeStampSMPTETimeValid, 512, 1000)), "");
    EXPECT_TRUE(isValid(all));
    EXPECT_TRUE(smpteTimeIsValid(all) && wordClockTimeIsValid(all) && rateScalarIsValid(all));
    EXPECT_FALSE(isValid(AudioTimeStamp{}));
    EXPECT_FALSE(sampleTimeIsValid(stamp(kAudioTimeStampHostTimeValid, 0, 0)));
}

TEST(ValueRange, ContainsBothEnds) {
    // Both ends count as inside; NaN fails every comparison, so it is outside.
    const AudioValueRange range{44100, 48000};
    EXPECT_TRUE(contains(range, 44100));
    EXPECT_TRUE(contains(range, 48000));
    EXPECT_FALSE(contains(range, 48000.5));
    EXPECT_FALSE(contains(range, std::nan("")));
    EXPECT_TRUE(isEqualTo(range, AudioValueRange{44100, 48000}));
    EXPECT_FALSE(isEqualTo(range, AudioValueRange{44100, 96000}));
}

} // namespace
