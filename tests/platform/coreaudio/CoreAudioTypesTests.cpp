/*
 * Checks that the record types, four-character codes, flag and layout constants and the channel
 * layout helpers match the platform's binary layout and values. The size checks pin the struct
 * layouts, and the table pins constants one by one. The last test checks that an allocated layout
 * starts zeroed and that a copy takes its variable-length description array along.
 */
#include "platform/coreaudio/CoreAudioTypes.h"
#include "platform/coreaudio/KMRAudioFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(CoreAudioTypes, RecordsHaveThePlatformSizes) {
    EXPECT_EQ(sizeof(AudioStreamBasicDescription), 40U);
    EXPECT_EQ(sizeof(AudioChannelDescription), 20U);
    EXPECT_EQ(sizeof(AudioTimeStamp), 64U);
    EXPECT_EQ(sizeof(AudioBuffer), 16U);
    // A layout is a 12-byte header plus 20 bytes per description: 12 + 6 × 20 = 132.
    EXPECT_EQ(AudioChannelLayoutByteSize(0), 12U);
    EXPECT_EQ(AudioChannelLayoutByteSize(1), 32U);
    EXPECT_EQ(AudioChannelLayoutByteSize(6), 132U);
    // The 4-byte count is padded to 8 for the pointer inside AudioBuffer, so two buffers take 8 +
    // 2 × 16 = 40 bytes.
    EXPECT_EQ(AudioBufferListByteSize(2), 40U);
}

TEST(CoreAudioTypes, FourCharCodesPutTheFirstCharacterInTheHighByte) {
    // 'l' is 0x6C and lands in the top byte, with the last character 'm' in the lowest.
    EXPECT_EQ(FourCC("lpcm"), 0x6C70636DU);
    EXPECT_EQ(KMRAudioFormatDSD, 0x44534420U);
    EXPECT_EQ(KMRAudioFormatWavPack, 0x57562020U);
    EXPECT_EQ(kAudioFormatMPEGLayer3, 0x2E6D7033U);
    EXPECT_EQ(kAudioFormatMPEG4AAC, 0x61616320U);
}

TEST(CoreAudioTypes, ConstantsHaveTheirPlatformValues) {
    struct Case {
        UInt32 constant;
        UInt32 value;
    };
    const Case cases[] = {
        {kAudioFormatFlagIsFloat, 0x1},
        {kAudioFormatFlagIsBigEndian, 0x2},
        {kAudioFormatFlagIsSignedInteger, 0x4},
        {kAudioFormatFlagIsPacked, 0x8},
        {kAudioFormatFlagIsAlignedHigh, 0x10},
        {kAudioFormatFlagIsNonInterleaved, 0x20},
        {kLinearPCMFormatFlagsSampleFractionMask, 0x1F80},
        {kLinearPCMFormatFlagsSampleFractionShift, 7},
        {kAppleLosslessFormatFlag_16BitSourceData, 1},
        {kAppleLosslessFormatFlag_32BitSourceData, 4},
        {kAudioChannelLayoutTag_UseChannelDescriptions, 0},
        {kAudioChannelLayoutTag_UseChannelBitmap, 0x10000},
        {kAudioChannelLayoutTag_Unknown | 6, 0xFFFF0006},
        {kAudioChannelLayoutTag_DiscreteInOrder | 4, 0x930004},
        {kAudioChannelLayoutTag_Mono, 0x640001},
        {kAudioChannelLayoutTag_Stereo, 0x650002},
        {kAudioChannelLayoutTag_MPEG_3_0_A, 0x710003},
        {kAudioChannelLayoutTag_MPEG_5_0_A, 0x750005},
        {kAudioChannelLayoutTag_MPEG_5_1_A, 0x790006},
        {kAudioChannelLayoutTag_DVD_10, 0x880004},
        {kAudioChannelLayoutTag_AC3_3_0, 0x960003},
        {kAudioChannelLayoutTag_WAVE_4_0_B, 0xB90004},
        {kAudioChannelLayoutTag_WAVE_7_1, 0xBD0008},
        {kAudioChannelLayoutTag_Ogg_5_0, 0xD40005},
        {kAudioChannelLayoutTag_Ogg_7_1, 0xD70008},
        {kAudioChannelLabel_Mono, 42},
        {kAudioChannelLabel_LeftBottom, 57},
        {kAudioChannelLabel_RightEdgeOfScreen, 66},
        {kAudioChannelLabel_UseCoordinates, 100},
        {kAudioChannelLabel_XY_Y, 207},
        {kAudioChannelLabel_ClickTrack, 304},
        {kAudioChannelLabel_Unknown, 0xFFFFFFFF},
    };
    // Streams the expected value in hex so a failing row can be told apart from the others.
    for (const Case &c : cases)
        EXPECT_EQ(c.constant, c.value) << std::hex << c.value;

    // Bit k of a bitmap is the label k + 1 for the eighteen classic speakers.
    EXPECT_EQ(kAudioChannelBit_Left, 1U << (kAudioChannelLabel_Left - 1));
    EXPECT_EQ(kAudioChannelBit_CenterSurround, 1U << (kAudioChannelLabel_CenterSurround - 1));
    EXPECT_EQ(kAudioChannelBit_TopBackRight, 1U << (kAudioChannelLabel_TopBackRight - 1));
}

TEST(CoreAudioTypes, AllocatedLayoutIsZeroedAndCopiesWhole) {
    // Three descriptions: the header's count is set and every label starts at zero.
    AudioChannelLayoutPtr layout = AudioChannelLayoutAllocate(3);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->mChannelLayoutTag, kAudioChannelLayoutTag_UseChannelDescriptions);
    EXPECT_EQ(layout->mNumberChannelDescriptions, 3U);
    for (UInt32 i = 0; i < 3; ++i) {
        EXPECT_EQ(layout->mChannelDescriptions[i].mChannelLabel, 0U);
        // Sets the labels Left, Left + 1 and Left + 2; the third is Center, which the copy is
        // checked against below.
        layout->mChannelDescriptions[i].mChannelLabel = kAudioChannelLabel_Left + i;
    }
    layout->mChannelDescriptions[2].mCoordinates[2] = 0.5F;

    // The copy must carry all three descriptions and not just the header, including the coordinate
    // set on the last one.
    AudioChannelLayoutPtr copy = AudioChannelLayoutCopy(layout.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->mNumberChannelDescriptions, 3U);
    EXPECT_EQ(copy->mChannelDescriptions[2].mChannelLabel, kAudioChannelLabel_Center);
    EXPECT_EQ(copy->mChannelDescriptions[2].mCoordinates[2], 0.5F);
    // A null source gives an empty result.
    EXPECT_FALSE(AudioChannelLayoutCopy(nullptr));
}

} // namespace
