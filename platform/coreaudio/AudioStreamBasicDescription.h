/*
 * Declares the fixed-size records that describe a stream's format, one packet of a
 * variable-bit-rate stream, a range of values and a format with its rate range, plus the constants
 * that fill a format's mFormatID and mFormatFlags. A static_assert on each record's size makes any
 * change to a field's type or order that alters the layout fail to compile. Format identifiers are
 * built with FourCC from four characters. Flags are single bits combined with |, except the
 * fraction field and the lossless bit depths, which hold small numbers.
 */
#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// Stream formats: the 40-byte description of a stream, its format identifiers and format flags.

using AudioFormatID = UInt32;
using AudioFormatFlags = UInt32;

// No field has a default initializer, so a description declared without {} holds indeterminate
// values; value-initialize it and then set each field.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
// One Float64 plus eight 4-byte fields gives 8 + 8 × 4 = 40, with no padding because 40 is a
// multiple of the 8-byte alignment.
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// The size of one packet of a variable-bit-rate stream and where it starts.
struct AudioStreamPacketDescription {
    SInt64 mStartOffset;
    UInt32 mVariableFramesInPacket;
    UInt32 mDataByteSize;
};
// 8 + 4 + 4 = 16: the SInt64 offset comes first, so the two UInt32 fields follow it without
// padding.
static_assert(sizeof(AudioStreamPacketDescription) == 16);

// A closed range; a single value is written as {v, v}, which is how VirtualOutputDevice lists each
// of its discrete rates.
struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
};
static_assert(sizeof(AudioValueRange) == 16);

// A format together with the range of sample rates it is available at.
struct AudioStreamRangedDescription {
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
};
// 40 + 16 = 56: the description ends on an 8-byte boundary, so the range follows it with no gap.
static_assert(sizeof(AudioStreamRangedDescription) == 56);

// FourCC takes exactly four characters plus the terminator, so a shorter text such as "aac"
// without its blank does not compile; the identifiers compare as plain UInt32 values.
inline constexpr AudioFormatID kAudioFormatLinearPCM = FourCC("lpcm");
inline constexpr AudioFormatID kAudioFormatAC3 = FourCC("ac-3");
inline constexpr AudioFormatID kAudioFormat60958AC3 = FourCC("cac3");
inline constexpr AudioFormatID kAudioFormatAppleIMA4 = FourCC("ima4");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC = FourCC("aac ");
inline constexpr AudioFormatID kAudioFormatMPEG4CELP = FourCC("celp");
inline constexpr AudioFormatID kAudioFormatMPEG4HVXC = FourCC("hvxc");
inline constexpr AudioFormatID kAudioFormatMPEG4TwinVQ = FourCC("twvq");
inline constexpr AudioFormatID kAudioFormatMACE3 = FourCC("MAC3");
inline constexpr AudioFormatID kAudioFormatMACE6 = FourCC("MAC6");
inline constexpr AudioFormatID kAudioFormatULaw = FourCC("ulaw");
inline constexpr AudioFormatID kAudioFormatALaw = FourCC("alaw");
inline constexpr AudioFormatID kAudioFormatQDesign = FourCC("QDMC");
inline constexpr AudioFormatID kAudioFormatQDesign2 = FourCC("QDM2");
inline constexpr AudioFormatID kAudioFormatQUALCOMM = FourCC("Qclp");
inline constexpr AudioFormatID kAudioFormatMPEGLayer1 = FourCC(".mp1");
inline constexpr AudioFormatID kAudioFormatMPEGLayer2 = FourCC(".mp2");
inline constexpr AudioFormatID kAudioFormatMPEGLayer3 = FourCC(".mp3");
inline constexpr AudioFormatID kAudioFormatTimeCode = FourCC("time");
inline constexpr AudioFormatID kAudioFormatMIDIStream = FourCC("midi");
inline constexpr AudioFormatID kAudioFormatParameterValueStream = FourCC("apvs");
inline constexpr AudioFormatID kAudioFormatAppleLossless = FourCC("alac");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_HE = FourCC("aach");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_LD = FourCC("aacl");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_ELD = FourCC("aace");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_ELD_SBR = FourCC("aacf");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_ELD_V2 = FourCC("aacg");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_HE_V2 = FourCC("aacp");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC_Spatial = FourCC("aacs");
inline constexpr AudioFormatID kAudioFormatMPEGD_USAC = FourCC("usac");
inline constexpr AudioFormatID kAudioFormatAMR = FourCC("samr");
inline constexpr AudioFormatID kAudioFormatAMR_WB = FourCC("sawb");
inline constexpr AudioFormatID kAudioFormatAudible = FourCC("AUDB");
inline constexpr AudioFormatID kAudioFormatiLBC = FourCC("ilbc");
// These two are given as numbers rather than as FourCC text; they compare as UInt32 like the rest.
inline constexpr AudioFormatID kAudioFormatDVIIntelIMA = 0x6D730011;
inline constexpr AudioFormatID kAudioFormatMicrosoftGSM = 0x6D730031;
inline constexpr AudioFormatID kAudioFormatAES3 = FourCC("aes3");
inline constexpr AudioFormatID kAudioFormatEnhancedAC3 = FourCC("ec-3");
inline constexpr AudioFormatID kAudioFormatFLAC = FourCC("flac");
inline constexpr AudioFormatID kAudioFormatOpus = FourCC("opus");
inline constexpr AudioFormatID kAudioFormatAPAC = FourCC("apac");

// Bits 0 to 6 each mark one property, tested with (flags & k) != 0; the all-clear marker sits
// alone in bit 31, apart from these bits and the fraction field.
inline constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1U << 0;
inline constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1U << 1;
inline constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1U << 2;
inline constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1U << 3;
inline constexpr AudioFormatFlags kAudioFormatFlagIsAlignedHigh = 1U << 4;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1U << 5;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonMixable = 1U << 6;
inline constexpr AudioFormatFlags kAudioFormatFlagsAreAllClear = 0x80000000U;

// The linear PCM names equal the general flags bit for bit, so either spelling sets and tests the
// same bit.
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsBigEndian = kAudioFormatFlagIsBigEndian;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsSignedInteger = kAudioFormatFlagIsSignedInteger;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsAlignedHigh = kAudioFormatFlagIsAlignedHigh;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsNonInterleaved = kAudioFormatFlagIsNonInterleaved;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsNonMixable = kAudioFormatFlagIsNonMixable;
// Bits 7 to 12 hold the number of fractional bits of a fixed-point sample.
inline constexpr AudioFormatFlags kLinearPCMFormatFlagsSampleFractionShift = 7;
// 0x3F << 7 is 0x1F80, bits 7 to 12, which hold 0 to 63. For 24 fractional bits, (24 << 7) & mask
// is 0xC00, and (flags & mask) >> 7 reads 24 back.
inline constexpr AudioFormatFlags kLinearPCMFormatFlagsSampleFractionMask = 0x3FU
                                                                            << kLinearPCMFormatFlagsSampleFractionShift;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagsAreAllClear = kAudioFormatFlagsAreAllClear;

// This platform is little-endian: native order needs no flag.
inline constexpr AudioFormatFlags kAudioFormatFlagsNativeEndian = 0;
// 1 | 0 | 8 = 9, meaning float and packed; because native order adds no bit, a big-endian format
// differs only by kAudioFormatFlagIsBigEndian.
inline constexpr AudioFormatFlags kAudioFormatFlagsNativeFloatPacked =
    kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked;

// The bit depth of the source data of a lossless stream, carried in its format flags.
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_16BitSourceData = 1;
// These count from 1 to 4 instead of taking a bit each: 3 equals 1 | 2, so compare the flags with
// == against one value, not with &.
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_20BitSourceData = 2;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_24BitSourceData = 3;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_32BitSourceData = 4;
