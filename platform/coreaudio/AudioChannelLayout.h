/*
 * Declares the layout record, its allocation helpers, and the numeric labels, bitmap bits and
 * layout tags that fill it. A record is a fixed 12-byte head followed by a run of 20-byte
 * descriptions. AudioChannelLayoutByteSize gives its true length, AudioChannelLayoutAllocate makes
 * one of that length, and AudioChannelLayoutPtr releases it through AudioChannelLayoutDeleter. The
 * tag in the head decides whether the descriptions, the bitmap or the tag itself is read. Many tag
 * and label names are aliases that share one value, so equal values stand for one speaker or
 * layout.
 */
#pragma once

#include <cstddef>
#include <memory>

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// Channel layouts: which speaker each channel of a stream feeds. A layout is named by a tag, by a
// bitmap of speaker positions, or by one channel description per channel.

using AudioChannelLabel = UInt32;
using AudioChannelLayoutTag = UInt32;
using AudioChannelBitmap = UInt32;
using AudioChannelFlags = UInt32;

// One channel's speaker. mCoordinates holds three values whose meaning the flags choose, and the
// kAudioChannelCoordinates_ constants index it. Two UInt32 and three Float32 make 4 + 4 + 12 = 20
// bytes.
struct AudioChannelDescription {
    AudioChannelLabel mChannelLabel;
    AudioChannelFlags mChannelFlags;
    Float32 mCoordinates[3];
};
// The description stride is fixed at 20 bytes. AudioChannelLayoutByteSize and any walk over
// mChannelDescriptions rely on it, so a field added to the struct fails this check first.
static_assert(sizeof(AudioChannelDescription) == 20);

// A variable-length record: mNumberChannelDescriptions descriptions follow the 12-byte head, so a
// layout occupies AudioChannelLayoutByteSize(mNumberChannelDescriptions) bytes, never sizeof.
struct AudioChannelLayout {
    // Picks what names the layout. kAudioChannelLayoutTag_UseChannelDescriptions points to the
    // descriptions, kAudioChannelLayoutTag_UseChannelBitmap to mChannelBitmap, and any other tag
    // stands on its own.
    AudioChannelLayoutTag mChannelLayoutTag;
    AudioChannelBitmap mChannelBitmap;
    // The number of descriptions actually stored after the head. It may be zero, and it, not
    // sizeof, bounds any index into mChannelDescriptions.
    UInt32 mNumberChannelDescriptions;
    // Declared with one element so the head records the array's offset. The real entries run past
    // the struct into memory sized by AudioChannelLayoutByteSize, so a layout declared on the
    // stack holds at most one description.
    AudioChannelDescription mChannelDescriptions[1];
};
// Three 4-byte UInt32 fields put the array at 12, the head size that AudioChannelLayoutByteSize
// adds.
static_assert(offsetof(AudioChannelLayout, mChannelDescriptions) == 12);

// 12 + 20 × numberChannelDescriptions.
constexpr std::size_t AudioChannelLayoutByteSize(UInt32 numberChannelDescriptions) noexcept {
    // The count is widened to size_t before multiplying, so a large count cannot wrap in 32 bits.
    // Example: 6 descriptions give 12 + 120 = 132 bytes. 0 gives 12, which is less than
    // sizeof(AudioChannelLayout) (32 with its one declared description).
    return offsetof(AudioChannelLayout, mChannelDescriptions) +
           static_cast<std::size_t>(numberChannelDescriptions) * sizeof(AudioChannelDescription);
}

struct AudioChannelLayoutDeleter {
    // Releases with std::free, matching the calloc in AudioChannelLayoutAllocate. A record made
    // with new must therefore not be handed to an AudioChannelLayoutPtr.
    void operator()(AudioChannelLayout *layout) const noexcept;
};
// Owns one heap-allocated layout record of any length.
using AudioChannelLayoutPtr = std::unique_ptr<AudioChannelLayout, AudioChannelLayoutDeleter>;

// A zero-filled layout record with room for the given number of channel descriptions and that
// count already set; null when the memory cannot be had.
AudioChannelLayoutPtr AudioChannelLayoutAllocate(UInt32 numberChannelDescriptions) noexcept;
// A copy of a layout record of AudioChannelLayoutByteSize(mNumberChannelDescriptions) bytes; null for
// a null layout or when the memory cannot be had.
AudioChannelLayoutPtr AudioChannelLayoutCopy(const AudioChannelLayout *layout) noexcept;

// The channel count that a tag other than the two "use" tags carries in its low 16 bits.
constexpr UInt32 AudioChannelLayoutTag_GetNumberOfChannels(AudioChannelLayoutTag tag) noexcept {
    // Masks off the index half: Stereo, (101 << 16) | 2, gives 2. The two use tags and index-only
    // tags such as DiscreteInOrder have 0 in the low half, so the result is 0 unless a count was
    // ORed in.
    return tag & 0x0000FFFFU;
}

// Flags for mChannelFlags are single bits that may be combined. AllOff, zero, sets none of them.
inline constexpr AudioChannelFlags kAudioChannelFlags_AllOff = 0;
inline constexpr AudioChannelFlags kAudioChannelFlags_RectangularCoordinates = 1U << 0;
inline constexpr AudioChannelFlags kAudioChannelFlags_SphericalCoordinates = 1U << 1;
// Meters, bit 2, combines with either coordinate bit, so kAudioChannelFlags_RectangularCoordinates
// | kAudioChannelFlags_Meters is 5.
inline constexpr AudioChannelFlags kAudioChannelFlags_Meters = 1U << 2;

// Indices into mCoordinates. The rectangular names (left-right, back-front, down-up) and the
// spherical ones (azimuth, elevation, distance) reuse 0, 1 and 2. The same slot therefore means
// different things, and the coordinate flag has to be read before the values.
inline constexpr UInt32 kAudioChannelCoordinates_LeftRight = 0;
inline constexpr UInt32 kAudioChannelCoordinates_BackFront = 1;
inline constexpr UInt32 kAudioChannelCoordinates_DownUp = 2;
inline constexpr UInt32 kAudioChannelCoordinates_Azimuth = 0;
inline constexpr UInt32 kAudioChannelCoordinates_Elevation = 1;
inline constexpr UInt32 kAudioChannelCoordinates_Distance = 2;

// Channel labels.
inline constexpr AudioChannelLabel kAudioChannelLabel_Unknown = 0xFFFFFFFFU;
// Zero is a real label value, distinct from kAudioChannelLabel_Unknown with all 32 bits set.
// UseCoordinates, 100, lies outside the speaker numbers, which break off after 18 and resume at
// 33.
inline constexpr AudioChannelLabel kAudioChannelLabel_Unused = 0;
inline constexpr AudioChannelLabel kAudioChannelLabel_UseCoordinates = 100;

// Labels 1 to 18 run without gaps. As an example of the bitmap pairing, TopBackRight, 18, matches
// kAudioChannelBit_TopBackRight, 1 << 17.
inline constexpr AudioChannelLabel kAudioChannelLabel_Left = 1;
inline constexpr AudioChannelLabel kAudioChannelLabel_Right = 2;
inline constexpr AudioChannelLabel kAudioChannelLabel_Center = 3;
inline constexpr AudioChannelLabel kAudioChannelLabel_LFEScreen = 4;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftSurround = 5;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightSurround = 6;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftCenter = 7;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightCenter = 8;
inline constexpr AudioChannelLabel kAudioChannelLabel_CenterSurround = 9;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftSurroundDirect = 10;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightSurroundDirect = 11;
inline constexpr AudioChannelLabel kAudioChannelLabel_TopCenterSurround = 12;
inline constexpr AudioChannelLabel kAudioChannelLabel_VerticalHeightLeft = 13;
inline constexpr AudioChannelLabel kAudioChannelLabel_VerticalHeightCenter = 14;
inline constexpr AudioChannelLabel kAudioChannelLabel_VerticalHeightRight = 15;
inline constexpr AudioChannelLabel kAudioChannelLabel_TopBackLeft = 16;
inline constexpr AudioChannelLabel kAudioChannelLabel_TopBackCenter = 17;
inline constexpr AudioChannelLabel kAudioChannelLabel_TopBackRight = 18;
inline constexpr AudioChannelLabel kAudioChannelLabel_RearSurroundLeft = 33;
inline constexpr AudioChannelLabel kAudioChannelLabel_RearSurroundRight = 34;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftWide = 35;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightWide = 36;
inline constexpr AudioChannelLabel kAudioChannelLabel_LFE2 = 37;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftTotal = 38;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightTotal = 39;
inline constexpr AudioChannelLabel kAudioChannelLabel_HearingImpaired = 40;
inline constexpr AudioChannelLabel kAudioChannelLabel_Narration = 41;
inline constexpr AudioChannelLabel kAudioChannelLabel_Mono = 42;
inline constexpr AudioChannelLabel kAudioChannelLabel_DialogCentricMix = 43;
inline constexpr AudioChannelLabel kAudioChannelLabel_CenterSurroundDirect = 44;
inline constexpr AudioChannelLabel kAudioChannelLabel_Haptic = 45;
// The top-front names and CenterTopMiddle are aliases holding the values of older names (13, 14,
// 15 and 12). A switch on labels can therefore hold only one name of each pair, because a second
// case with the same value does not compile.
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftTopFront = kAudioChannelLabel_VerticalHeightLeft;
inline constexpr AudioChannelLabel kAudioChannelLabel_CenterTopFront = kAudioChannelLabel_VerticalHeightCenter;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightTopFront = kAudioChannelLabel_VerticalHeightRight;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftTopMiddle = 49;
inline constexpr AudioChannelLabel kAudioChannelLabel_CenterTopMiddle = kAudioChannelLabel_TopCenterSurround;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightTopMiddle = 51;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftTopRear = 52;
inline constexpr AudioChannelLabel kAudioChannelLabel_CenterTopRear = 53;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightTopRear = 54;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftSideSurround = 55;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightSideSurround = 56;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftBottom = 57;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightBottom = 58;
inline constexpr AudioChannelLabel kAudioChannelLabel_CenterBottom = 59;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftTopSurround = 60;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightTopSurround = 61;
inline constexpr AudioChannelLabel kAudioChannelLabel_LFE3 = 62;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftBackSurround = 63;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightBackSurround = 64;
inline constexpr AudioChannelLabel kAudioChannelLabel_LeftEdgeOfScreen = 65;
inline constexpr AudioChannelLabel kAudioChannelLabel_RightEdgeOfScreen = 66;

// First-order ambisonic channels take 200 to 203 in W, X, Y, Z order. The mid-side, XY and
// binaural pairs follow at 204 to 209.
inline constexpr AudioChannelLabel kAudioChannelLabel_Ambisonic_W = 200;
inline constexpr AudioChannelLabel kAudioChannelLabel_Ambisonic_X = 201;
inline constexpr AudioChannelLabel kAudioChannelLabel_Ambisonic_Y = 202;
inline constexpr AudioChannelLabel kAudioChannelLabel_Ambisonic_Z = 203;
inline constexpr AudioChannelLabel kAudioChannelLabel_MS_Mid = 204;
inline constexpr AudioChannelLabel kAudioChannelLabel_MS_Side = 205;
inline constexpr AudioChannelLabel kAudioChannelLabel_XY_X = 206;
inline constexpr AudioChannelLabel kAudioChannelLabel_XY_Y = 207;
inline constexpr AudioChannelLabel kAudioChannelLabel_BinauralLeft = 208;
inline constexpr AudioChannelLabel kAudioChannelLabel_BinauralRight = 209;
inline constexpr AudioChannelLabel kAudioChannelLabel_HeadphonesLeft = 301;
inline constexpr AudioChannelLabel kAudioChannelLabel_HeadphonesRight = 302;
inline constexpr AudioChannelLabel kAudioChannelLabel_ClickTrack = 304;
inline constexpr AudioChannelLabel kAudioChannelLabel_ForeignLanguage = 305;

// Discrete channels (high 16 bits 1) and ambisonic channels in ACN order (high 16 bits 2 and 3)
// carry their index in the low 16 bits.
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete = 400;
// An indexed discrete channel is (1 << 16) | n, so Discrete_5 is 65541 and label & 0xFFFF recovers
// 5. The plain kAudioChannelLabel_Discrete, 400, has 0 in its high half and is not part of this
// family. Indices without a name here are built the same way.
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_0 = (1U << 16) | 0;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_1 = (1U << 16) | 1;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_2 = (1U << 16) | 2;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_3 = (1U << 16) | 3;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_4 = (1U << 16) | 4;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_5 = (1U << 16) | 5;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_6 = (1U << 16) | 6;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_7 = (1U << 16) | 7;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_8 = (1U << 16) | 8;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_9 = (1U << 16) | 9;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_10 = (1U << 16) | 10;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_11 = (1U << 16) | 11;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_12 = (1U << 16) | 12;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_13 = (1U << 16) | 13;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_14 = (1U << 16) | 14;
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_15 = (1U << 16) | 15;
// The largest 16-bit index, so the family spans 0x10000 to 0x1FFFF.
inline constexpr AudioChannelLabel kAudioChannelLabel_Discrete_65535 = (1U << 16) | 65535;
inline constexpr AudioChannelLabel kAudioChannelLabel_HOA_ACN = 500;
// ACN index n is (2 << 16) | n, or 131072 + n. kAudioChannelLabel_HOA_SN3D has the same value as
// index 0, so SN3D shares this family. HOA_N3D starts the next family at 3 << 16 and Object the
// one after at 4 << 16, both with 0 in the low half.
inline constexpr AudioChannelLabel kAudioChannelLabel_HOA_ACN_0 = (2U << 16) | 0;
inline constexpr AudioChannelLabel kAudioChannelLabel_HOA_ACN_65024 = (2U << 16) | 65024;
inline constexpr AudioChannelLabel kAudioChannelLabel_HOA_SN3D = kAudioChannelLabel_HOA_ACN_0;
inline constexpr AudioChannelLabel kAudioChannelLabel_HOA_N3D = 3U << 16;
inline constexpr AudioChannelLabel kAudioChannelLabel_Object = 4U << 16;
// Labels from 0xF0000000 to 0xFFFFFFFE are reserved. kAudioChannelLabel_Unknown, 0xFFFFFFFF, lies
// one past the end. The indexed families stay far below the start: Object with any 16-bit index
// reaches at most 0x4FFFF.
inline constexpr AudioChannelLabel kAudioChannelLabel_BeginReserved = 0xF0000000U;
inline constexpr AudioChannelLabel kAudioChannelLabel_EndReserved = 0xFFFFFFFEU;

// Speaker positions of a channel bitmap: bit k stands for the label k + 1.
inline constexpr AudioChannelBitmap kAudioChannelBit_Left = 1U << 0;
// Bits 0 to 17 follow labels 1 to 18 in order, so a bitmap of Left, Right and Center is 1 + 2 + 4
// = 7.
inline constexpr AudioChannelBitmap kAudioChannelBit_Right = 1U << 1;
inline constexpr AudioChannelBitmap kAudioChannelBit_Center = 1U << 2;
inline constexpr AudioChannelBitmap kAudioChannelBit_LFEScreen = 1U << 3;
inline constexpr AudioChannelBitmap kAudioChannelBit_LeftSurround = 1U << 4;
inline constexpr AudioChannelBitmap kAudioChannelBit_RightSurround = 1U << 5;
inline constexpr AudioChannelBitmap kAudioChannelBit_LeftCenter = 1U << 6;
inline constexpr AudioChannelBitmap kAudioChannelBit_RightCenter = 1U << 7;
inline constexpr AudioChannelBitmap kAudioChannelBit_CenterSurround = 1U << 8;
inline constexpr AudioChannelBitmap kAudioChannelBit_LeftSurroundDirect = 1U << 9;
inline constexpr AudioChannelBitmap kAudioChannelBit_RightSurroundDirect = 1U << 10;
inline constexpr AudioChannelBitmap kAudioChannelBit_TopCenterSurround = 1U << 11;
inline constexpr AudioChannelBitmap kAudioChannelBit_VerticalHeightLeft = 1U << 12;
inline constexpr AudioChannelBitmap kAudioChannelBit_VerticalHeightCenter = 1U << 13;
inline constexpr AudioChannelBitmap kAudioChannelBit_VerticalHeightRight = 1U << 14;
inline constexpr AudioChannelBitmap kAudioChannelBit_TopBackLeft = 1U << 15;
inline constexpr AudioChannelBitmap kAudioChannelBit_TopBackCenter = 1U << 16;
inline constexpr AudioChannelBitmap kAudioChannelBit_TopBackRight = 1U << 17;
// The top-front bits and CenterTopMiddle share bits 12, 13, 14 and 11 with older names. ORing both
// names of a pair sets a single bit, which counts as one speaker.
inline constexpr AudioChannelBitmap kAudioChannelBit_LeftTopFront = kAudioChannelBit_VerticalHeightLeft;
inline constexpr AudioChannelBitmap kAudioChannelBit_CenterTopFront = kAudioChannelBit_VerticalHeightCenter;
inline constexpr AudioChannelBitmap kAudioChannelBit_RightTopFront = kAudioChannelBit_VerticalHeightRight;
// The remaining top speakers take bit 21 and bits 23 to 26. A bitmap with every name here set
// still fits the 32-bit AudioChannelBitmap with bits 27 to 31 clear.
inline constexpr AudioChannelBitmap kAudioChannelBit_LeftTopMiddle = 1U << 21;
inline constexpr AudioChannelBitmap kAudioChannelBit_CenterTopMiddle = kAudioChannelBit_TopCenterSurround;
inline constexpr AudioChannelBitmap kAudioChannelBit_RightTopMiddle = 1U << 23;
inline constexpr AudioChannelBitmap kAudioChannelBit_LeftTopRear = 1U << 24;
inline constexpr AudioChannelBitmap kAudioChannelBit_CenterTopRear = 1U << 25;
inline constexpr AudioChannelBitmap kAudioChannelBit_RightTopRear = 1U << 26;

// Layout tags: the layout's index in the high 16 bits, its channel count in the low 16 bits.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelDescriptions = (0U << 16) | 0;
// Both special tags have 0 in the low half, so AudioChannelLayoutTag_GetNumberOfChannels gives 0
// for them. The channel count must then come from mNumberChannelDescriptions or mChannelBitmap.
// UseChannelBitmap is 65536.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelBitmap = (1U << 16) | 0;

// Named layouts start at index 100. Mono is (100 << 16) | 1, or 6553601, and Stereo is (101 << 16)
// | 2, or 6619138.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Mono = (100U << 16) | 1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Stereo = (101U << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_StereoHeadphones = (102U << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MatrixStereo = (103U << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MidSide = (104U << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_XY = (105U << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Binaural = (106U << 16) | 2;
// Tags can share a channel count and differ only in index: Ambisonic_B_Format (107) and
// Quadraphonic (108) both end in 4. The count alone therefore cannot tell layouts apart.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Ambisonic_B_Format = (107U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Quadraphonic = (108U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Pentagonal = (109U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Hexagonal = (110U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Octagonal = (111U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Cube = (112U << 16) | 8;
// From here many names are aliases. MPEG_1_0, ITU_1_0, DVD_0, Logic_Mono and CICP_1 all equal
// Mono, so comparisons between them are true and a switch over tags may list only one of them.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_1_0 = kAudioChannelLayoutTag_Mono;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_2_0 = kAudioChannelLayoutTag_Stereo;
// The lettered variants keep one count but take separate indices. MPEG_3_0_A (113) and MPEG_3_0_B
// (114) both hold 3 channels yet are different values.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_3_0_A = (113U << 16) | 3;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_3_0_B = (114U << 16) | 3;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_4_0_A = (115U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_4_0_B = (116U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_0_A = (117U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_0_B = (118U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_0_C = (119U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_0_D = (120U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_1_A = (121U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_1_B = (122U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_1_C = (123U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_1_D = (124U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_6_1_A = (125U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_7_1_A = (126U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_7_1_B = (127U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_7_1_C = (128U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Emagic_Default_7_1 = (129U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_SMPTE_DTV = (130U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_ITU_1_0 = kAudioChannelLayoutTag_Mono;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_ITU_2_0 = kAudioChannelLayoutTag_Stereo;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_ITU_2_1 = (131U << 16) | 3;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_ITU_2_2 = (132U << 16) | 4;
// ITU names reuse MPEG values, so ITU_3_2_1 is MPEG_5_1_A: index 121 with 6 channels.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_ITU_3_0 = kAudioChannelLayoutTag_MPEG_3_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_ITU_3_1 = kAudioChannelLayoutTag_MPEG_4_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_ITU_3_2 = kAudioChannelLayoutTag_MPEG_5_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_ITU_3_2_1 = kAudioChannelLayoutTag_MPEG_5_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_ITU_3_4_1 = kAudioChannelLayoutTag_MPEG_7_1_C;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_0 = kAudioChannelLayoutTag_Mono;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_1 = kAudioChannelLayoutTag_Stereo;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_2 = kAudioChannelLayoutTag_ITU_2_1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_3 = kAudioChannelLayoutTag_ITU_2_2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_4 = (133U << 16) | 3;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_5 = (134U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_6 = (135U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_7 = kAudioChannelLayoutTag_MPEG_3_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_8 = kAudioChannelLayoutTag_MPEG_4_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_9 = kAudioChannelLayoutTag_MPEG_5_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_10 = (136U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_11 = (137U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_12 = kAudioChannelLayoutTag_MPEG_5_1_A;
// Aliases can chain. DVD_13 is DVD_8, which is MPEG_4_0_A, and being constexpr all three resolve
// at compile time to (115 << 16) | 4.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_13 = kAudioChannelLayoutTag_DVD_8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_14 = kAudioChannelLayoutTag_DVD_9;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_15 = kAudioChannelLayoutTag_DVD_10;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_16 = kAudioChannelLayoutTag_DVD_11;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_17 = kAudioChannelLayoutTag_DVD_12;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_18 = (138U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_19 = kAudioChannelLayoutTag_MPEG_5_0_B;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DVD_20 = kAudioChannelLayoutTag_MPEG_5_1_B;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_4 = kAudioChannelLayoutTag_Quadraphonic;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_5 = kAudioChannelLayoutTag_Pentagonal;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_6 = kAudioChannelLayoutTag_Hexagonal;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_8 = kAudioChannelLayoutTag_Octagonal;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_5_0 = kAudioChannelLayoutTag_MPEG_5_0_B;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_6_0 = (139U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_7_0 = (140U << 16) | 7;
// Index order is not declaration order. AudioUnit_7_0_Front takes 148 while its neighbours take
// 139 and 140, and 147 goes to DiscreteInOrder near the end.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_7_0_Front = (148U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_5_1 = kAudioChannelLayoutTag_MPEG_5_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_6_1 = kAudioChannelLayoutTag_MPEG_6_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_7_1 = kAudioChannelLayoutTag_MPEG_7_1_C;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AudioUnit_7_1_Front = kAudioChannelLayoutTag_MPEG_7_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_3_0 = kAudioChannelLayoutTag_MPEG_3_0_B;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_Quadraphonic = kAudioChannelLayoutTag_Quadraphonic;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_4_0 = kAudioChannelLayoutTag_MPEG_4_0_B;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_5_0 = kAudioChannelLayoutTag_MPEG_5_0_D;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_5_1 = kAudioChannelLayoutTag_MPEG_5_1_D;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_6_0 = (141U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_6_1 = (142U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_7_0 = (143U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_7_1 = kAudioChannelLayoutTag_MPEG_7_1_B;
// AAC_7_1 is the alias MPEG_7_1_B (127), while AAC_7_1_B and AAC_7_1_C are separate tags at 183
// and 184. The AAC letters do not line up with the MPEG letters.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_7_1_B = (183U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_7_1_C = (184U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AAC_Octagonal = (144U << 16) | 8;
// The count is read from the low half (16 and 21 here), not from the digits in the name.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_TMH_10_2_std = (145U << 16) | 16;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_TMH_10_2_full = (146U << 16) | 21;
// AC3_1_0_1 carries 2 channels and AC3_3_0_1 carries 4. AC3_3_0 (150) is reused further down as
// Ogg_3_0.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AC3_1_0_1 = (149U << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AC3_3_0 = (150U << 16) | 3;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AC3_3_1 = (151U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AC3_3_0_1 = (152U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AC3_2_1_1 = (153U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_AC3_3_1_1 = (154U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC_6_0_A = (155U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC_7_0_A = (156U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_6_1_A = (157U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_6_1_B = (158U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_6_1_C = (159U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_7_1_A = (160U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_7_1_B = (161U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_7_1_C = (162U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_7_1_D = (163U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_7_1_E = (164U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_7_1_F = (165U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_7_1_G = (166U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EAC3_7_1_H = (167U << 16) | 8;
// DTS_8_1_A and DTS_8_1_B carry 9 channels. DTS_6_1_D, declared last, takes 182, after them.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_3_1 = (168U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_4_1 = (169U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_6_0_A = (170U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_6_0_B = (171U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_6_0_C = (172U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_6_1_A = (173U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_6_1_B = (174U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_6_1_C = (175U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_7_0 = (176U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_7_1 = (177U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_8_0_A = (178U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_8_0_B = (179U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_8_1_A = (180U << 16) | 9;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_8_1_B = (181U << 16) | 9;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DTS_6_1_D = (182U << 16) | 7;
// WAVE names mostly reuse earlier tags: WAVE_2_1 is DVD_4 (133, 3 channels) and WAVE_4_0_A is
// ITU_2_2. Only 4_0_B, 5_0_B, 5_1_B, 6_1 and 7_1 take new indices, 185 to 189.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_2_1 = kAudioChannelLayoutTag_DVD_4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_3_0 = kAudioChannelLayoutTag_MPEG_3_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_4_0_A = kAudioChannelLayoutTag_ITU_2_2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_4_0_B = (185U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_5_0_A = kAudioChannelLayoutTag_MPEG_5_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_5_0_B = (186U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_5_1_A = kAudioChannelLayoutTag_MPEG_5_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_5_1_B = (187U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_6_1 = (188U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_WAVE_7_1 = (189U << 16) | 8;
// The bare HOA tags, like DiscreteInOrder further down, have 0 in the low half and carry a count
// only once one is ORed in. HOA_ACN_SN3D | 9 is 12451849 and yields 9; DiscreteInOrder | 4 is
// 9633796 and yields 4.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_HOA_ACN_SN3D = 190U << 16;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_HOA_ACN_N3D = 191U << 16;
// Atmos tags occupy 192 to 196 and carry 12, 16, 8, 10 and 10 channels. The Logic_Atmos names
// further down reuse all of them and add 7_1_4_B and 7_1_6.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Atmos_7_1_4 = (192U << 16) | 12;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Atmos_9_1_6 = (193U << 16) | 16;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Atmos_5_1_2 = (194U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Atmos_5_1_4 = (195U << 16) | 10;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Atmos_7_1_2 = (196U << 16) | 10;
// Logic names alias earlier tags, except Logic_4_0_C, 6_0_B, 6_1_B, 6_1_D and 7_1_B, which take
// 197 to 201 in that order.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_Mono = kAudioChannelLayoutTag_Mono;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_Stereo = kAudioChannelLayoutTag_Stereo;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_Quadraphonic = kAudioChannelLayoutTag_Quadraphonic;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_4_0_A = kAudioChannelLayoutTag_MPEG_4_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_4_0_B = kAudioChannelLayoutTag_MPEG_4_0_B;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_4_0_C = (197U << 16) | 4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_5_0_A = kAudioChannelLayoutTag_MPEG_5_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_5_0_B = kAudioChannelLayoutTag_MPEG_5_0_B;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_5_0_C = kAudioChannelLayoutTag_MPEG_5_0_C;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_5_0_D = kAudioChannelLayoutTag_MPEG_5_0_D;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_5_1_A = kAudioChannelLayoutTag_MPEG_5_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_5_1_B = kAudioChannelLayoutTag_MPEG_5_1_B;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_5_1_C = kAudioChannelLayoutTag_MPEG_5_1_C;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_5_1_D = kAudioChannelLayoutTag_MPEG_5_1_D;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_6_0_A = kAudioChannelLayoutTag_AAC_6_0;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_6_0_B = (198U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_6_0_C = kAudioChannelLayoutTag_AudioUnit_6_0;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_6_1_A = kAudioChannelLayoutTag_AAC_6_1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_6_1_B = (199U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_6_1_C = kAudioChannelLayoutTag_MPEG_6_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_6_1_D = (200U << 16) | 7;
// Logic_7_1_A equals AudioUnit_7_1, which equals MPEG_7_1_C. That is the same value as
// Logic_7_1_C, so these two Logic names are one tag.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_7_1_A = kAudioChannelLayoutTag_AudioUnit_7_1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_7_1_B = (201U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_7_1_C = kAudioChannelLayoutTag_MPEG_7_1_C;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_7_1_SDDS_A = kAudioChannelLayoutTag_MPEG_7_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_7_1_SDDS_B = kAudioChannelLayoutTag_MPEG_7_1_B;
// SDDS_C resolves to Emagic_Default_7_1, index 129 with 8 channels.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_7_1_SDDS_C =
    kAudioChannelLayoutTag_Emagic_Default_7_1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_Atmos_5_1_2 = kAudioChannelLayoutTag_Atmos_5_1_2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_Atmos_5_1_4 = kAudioChannelLayoutTag_Atmos_5_1_4;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_Atmos_7_1_2 = kAudioChannelLayoutTag_Atmos_7_1_2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_Atmos_7_1_4_A = kAudioChannelLayoutTag_Atmos_7_1_4;
// Logic_Atmos_7_1_4_B shares the 12-channel count of _A (Atmos_7_1_4, 192) but is a different
// value, 202.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_Atmos_7_1_4_B = (202U << 16) | 12;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Logic_Atmos_7_1_6 = (203U << 16) | 14;
// CICP_1 to CICP_6 and CICP_9 to CICP_12 reuse earlier tags. CICP_13 to CICP_20 take 204 to 211,
// and CICP_13 has the largest count in the list, 24.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_1 = kAudioChannelLayoutTag_MPEG_1_0;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_2 = kAudioChannelLayoutTag_MPEG_2_0;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_3 = kAudioChannelLayoutTag_MPEG_3_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_4 = kAudioChannelLayoutTag_MPEG_4_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_5 = kAudioChannelLayoutTag_MPEG_5_0_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_6 = kAudioChannelLayoutTag_MPEG_5_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_9 = kAudioChannelLayoutTag_ITU_2_1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_10 = kAudioChannelLayoutTag_ITU_2_2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_11 = kAudioChannelLayoutTag_MPEG_6_1_A;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_12 = kAudioChannelLayoutTag_MPEG_7_1_C;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_13 = (204U << 16) | 24;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_14 = (205U << 16) | 8;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_15 = (206U << 16) | 12;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_16 = (207U << 16) | 10;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_17 = (208U << 16) | 12;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_18 = (209U << 16) | 14;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_19 = (210U << 16) | 12;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_CICP_20 = (211U << 16) | 14;
// Ogg_3_0 and Ogg_4_0 reuse AC3_3_0 and WAVE_4_0_B. Ogg_5_0 to Ogg_7_1 take 212 to 215.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Ogg_3_0 = kAudioChannelLayoutTag_AC3_3_0;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Ogg_4_0 = kAudioChannelLayoutTag_WAVE_4_0_B;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Ogg_5_0 = (212U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Ogg_5_1 = (213U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Ogg_6_1 = (214U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Ogg_7_1 = (215U << 16) | 8;
// The late MPEG variants take 216 to 219, the highest indices given a name here. Their letters
// continue the earlier MPEG series of the same counts.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_0_E = (216U << 16) | 5;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_5_1_E = (217U << 16) | 6;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_6_1_B = (218U << 16) | 7;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_MPEG_7_1_D = (219U << 16) | 8;
// Channels 0 to n - 1 fed to outputs 0 to n - 1, without speaker assignments.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_DiscreteInOrder = 147U << 16;
// Any tag whose high half is from 0xF000 to 0xFFFE is reserved, far above every named index, the
// largest of which is 219.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_BeginReserved = 0xF0000000U;
// kAudioChannelLayoutTag_Unknown, 0xFFFF0000, sits one above this end, so Unknown | n lies outside
// the reserved range for any 16-bit n. GetNumberOfChannels on Unknown | 6, 0xFFFF0006, gives 6.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_EndReserved = 0xFFFEFFFFU;
// A layout of n channels whose roles are not known: kAudioChannelLayoutTag_Unknown | n.
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Unknown = 0xFFFF0000U;
