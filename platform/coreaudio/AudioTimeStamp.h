/*
 * Declares the 64-byte time stamp, its SMPTE part and the flags that tell which fields hold a
 * value; a reader checks a field's flag before using it, and a writer sets the flag of each field
 * it fills.
 */
#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// A moment on a stream's timelines: sample time, host time, rate and word clock, each valid
// only when its flag is set.

struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};
static_assert(sizeof(SMPTETime) == 24);

using AudioTimeStampFlags = UInt32;

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    AudioTimeStampFlags mFlags;
    UInt32 mReserved;
};
// 8 + 8 + 8 + 8 + 24 + 4 + 4 = 64: the 24-byte SMPTE part keeps every 8-byte field aligned without
// padding.
static_assert(sizeof(AudioTimeStamp) == 64);

inline constexpr AudioTimeStampFlags kAudioTimeStampNothingValid = 0;
inline constexpr AudioTimeStampFlags kAudioTimeStampSampleTimeValid = 1U << 0;
inline constexpr AudioTimeStampFlags kAudioTimeStampHostTimeValid = 1U << 1;
inline constexpr AudioTimeStampFlags kAudioTimeStampRateScalarValid = 1U << 2;
inline constexpr AudioTimeStampFlags kAudioTimeStampWordClockTimeValid = 1U << 3;
inline constexpr AudioTimeStampFlags kAudioTimeStampSMPTETimeValid = 1U << 4;
// Equals 3; test both flags with (mFlags & k) == k, since & alone is nonzero when only one of the
// two is set.
inline constexpr AudioTimeStampFlags kAudioTimeStampSampleHostTimeValid =
    kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
