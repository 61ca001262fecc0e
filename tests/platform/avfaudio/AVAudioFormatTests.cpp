/*
 * These tests check how AVAudioFormat is built from common formats, stream descriptions and
 * channel layouts. They verify the resulting stream-description fields, the common-format and
 * standard classification, the refusal of descriptions that hold no audio, equality, and the
 * settings dictionary a format reports. Int16Stereo builds a packed, interleaved, signed 16-bit
 * stereo description that the cases then alter one field at a time.
 */
#include "platform/avfaudio/AVAudioFormat.h"

#include "platform/avfaudio/AVAudioSettings.h"

#include <cstring>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace avfaudio;

// Two channels of 2 bytes give 4 bytes per frame and per packet, with one frame per packet.
AudioStreamBasicDescription Int16Stereo(double sampleRate = 44100) {
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = sampleRate;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    asbd.mBytesPerPacket = 4;
    asbd.mFramesPerPacket = 1;
    asbd.mBytesPerFrame = 4;
    asbd.mChannelsPerFrame = 2;
    asbd.mBitsPerChannel = 16;
    return asbd;
}

TEST(AVAudioFormat, StandardFormatIsDeinterleavedFloat32) {
    auto format = AVAudioFormat::initStandardFormatWithSampleRate(44100, 2);
    ASSERT_TRUE(format);
    const AudioStreamBasicDescription &asbd = *format->streamDescription();
    EXPECT_EQ(asbd.mFormatID, kAudioFormatLinearPCM);
    // 0x29 combines the Core Audio float (0x1), packed (0x8) and non-interleaved (0x20) flags.
    EXPECT_EQ(asbd.mFormatFlags, 0x29U);
    EXPECT_EQ(asbd.mBytesPerPacket, 4U);
    EXPECT_EQ(asbd.mFramesPerPacket, 1U);
    // For non-interleaved data, bytes per frame describes one channel's buffer, so it stays 4
    // whatever the channel count.
    EXPECT_EQ(asbd.mBytesPerFrame, 4U);
    EXPECT_EQ(asbd.mBitsPerChannel, 32U);
    EXPECT_EQ(format->channelCount(), 2U);
    EXPECT_EQ(format->sampleRate(), 44100);
    EXPECT_TRUE(format->isStandard());
    EXPECT_FALSE(format->isInterleaved());
    EXPECT_EQ(format->commonFormat(), AVAudioPCMFormatFloat32);
    // A format built from a bare channel count carries no layout.
    EXPECT_FALSE(format->channelLayout());

    auto surround = AVAudioFormat::initStandardFormatWithSampleRate(
        48000, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A));
    ASSERT_TRUE(surround);
    EXPECT_EQ(surround->channelCount(), 6U);
    EXPECT_EQ(surround->channelLayout()->layoutTag(), kAudioChannelLayoutTag_MPEG_5_1_A);
    // A null layout is refused.
    EXPECT_FALSE(AVAudioFormat::initStandardFormatWithSampleRate(48000, nullptr));
}

TEST(AVAudioFormat, CommonFormatsRoundTrip) {
    struct Case {
        AVAudioCommonFormat format;
        bool interleaved;
        UInt32 flags;
        UInt32 bytesPerFrame;
        UInt32 bits;
    };
    // With 3 channels, interleaved frames hold three samples (12 bytes for Float32), while
    // deinterleaved frames hold one; 0x2C is signed integer, packed and non-interleaved.
    const Case cases[] = {
        {AVAudioPCMFormatFloat32, false, 0x29, 4, 32}, {AVAudioPCMFormatFloat32, true, 0x09, 12, 32},
        {AVAudioPCMFormatFloat64, false, 0x29, 8, 64}, {AVAudioPCMFormatFloat64, true, 0x09, 24, 64},
        {AVAudioPCMFormatInt16, false, 0x2C, 2, 16},   {AVAudioPCMFormatInt16, true, 0x0C, 6, 16},
        {AVAudioPCMFormatInt32, false, 0x2C, 4, 32},   {AVAudioPCMFormatInt32, true, 0x0C, 12, 32},
    };
    for (const Case &c : cases) {
        auto format = AVAudioFormat::initWithCommonFormat(c.format, 96000, 3, c.interleaved);
        ASSERT_TRUE(format) << c.format;
        const AudioStreamBasicDescription &asbd = *format->streamDescription();
        EXPECT_EQ(asbd.mFormatFlags, c.flags) << c.format;
        EXPECT_EQ(asbd.mBytesPerFrame, c.bytesPerFrame) << c.format;
        EXPECT_EQ(asbd.mBytesPerPacket, c.bytesPerFrame) << c.format;
        EXPECT_EQ(asbd.mBitsPerChannel, c.bits) << c.format;
        EXPECT_EQ(format->isInterleaved(), c.interleaved) << c.format;
        EXPECT_EQ(format->commonFormat(), c.format) << c.format;
        // Only deinterleaved Float32 counts as standard.
        EXPECT_EQ(format->isStandard(), c.format == AVAudioPCMFormatFloat32 && !c.interleaved) << c.format;
    }
    EXPECT_FALSE(AVAudioFormat::initWithCommonFormat(AVAudioOtherFormat, 44100, 2, true));
    // 0x20000000 interleaved channels of 8 bytes would need 2^32 bytes per frame, one more than
    // UInt32 can hold.
    EXPECT_FALSE(AVAudioFormat::initWithCommonFormat(AVAudioPCMFormatFloat64, 44100, 0x20000000, true));
}

TEST(AVAudioFormat, DescriptionsThatAreNoCommonFormat) {
    // Each variant changes one thing from Int16Stereo that puts it outside the common formats:
    // big-endian byte order, high alignment without packing, a nonzero fraction field, or a
    // non-PCM format ID.
    auto bigEndian = Int16Stereo();
    bigEndian.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    auto highAligned = Int16Stereo();
    highAligned.mFormatFlags =
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh | kAudioFormatFlagIsNonInterleaved;
    highAligned.mBytesPerFrame = highAligned.mBytesPerPacket = 4;
    auto fixedPoint = Int16Stereo();
    // A nonzero sample fraction field makes the samples fixed point.
    fixedPoint.mFormatFlags |= 8U << kLinearPCMFormatFlagsSampleFractionShift;
    // The fields are, in order: rate, format ID, flags, bytes per packet, frames per packet, bytes
    // per frame, channels, bits and reserved.
    auto dsd = AudioStreamBasicDescription{2822400, FourCC("DSD "), kAudioFormatFlagIsBigEndian, 2, 8, 0, 2, 1, 0};

    for (const auto &asbd : {bigEndian, highAligned, fixedPoint, dsd}) {
        auto format = AVAudioFormat::initWithStreamDescription(&asbd);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->commonFormat(), AVAudioOtherFormat) << std::hex << asbd.mFormatFlags;
        EXPECT_FALSE(format->isStandard());
    }
    // Even outside the common formats, the non-interleaved flag is still read.
    EXPECT_EQ(AVAudioFormat::initWithStreamDescription(&highAligned)->isInterleaved(), false);
    auto int16 = Int16Stereo();
    EXPECT_EQ(AVAudioFormat::initWithStreamDescription(&int16)->commonFormat(), AVAudioPCMFormatInt16);
}

TEST(AVAudioFormat, RefusesFormatsThatDescribeNoAudio) {
    // Zero, negative, NaN and infinite sample rates are all refused.
    for (double rate : {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        auto asbd = Int16Stereo(rate);
        EXPECT_FALSE(AVAudioFormat::initWithStreamDescription(&asbd)) << rate;
    }
    auto noChannels = Int16Stereo();
    noChannels.mChannelsPerFrame = 0;
    EXPECT_FALSE(AVAudioFormat::initWithStreamDescription(&noChannels));
    EXPECT_FALSE(AVAudioFormat::initWithStreamDescription(nullptr));

    auto stereo = Int16Stereo();
    // A six-channel layout cannot describe a two-channel stream.
    EXPECT_FALSE(AVAudioFormat::initWithStreamDescription(
        &stereo, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A)));
}

TEST(AVAudioFormat, EqualityNeedsEqualDescriptionsAndEqualLayouts) {
    auto asbd = Int16Stereo();
    auto plain = AVAudioFormat::initWithStreamDescription(&asbd);
    auto stereo = AVAudioFormat::initWithStreamDescription(
        &asbd, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo));
    auto stereoAgain = AVAudioFormat::initWithStreamDescription(
        &asbd, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo));
    auto binaural = AVAudioFormat::initWithStreamDescription(
        &asbd, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Binaural));
    auto reserved = asbd;
    reserved.mReserved = 7;
    auto otherRate = Int16Stereo(48000);

    // mReserved takes no part in equality.
    EXPECT_EQ(*plain, *AVAudioFormat::initWithStreamDescription(&reserved));
    EXPECT_EQ(*stereo, *stereoAgain);
    // A format with a layout and one without differ, whichever side is compared first.
    EXPECT_FALSE(*plain == *stereo);
    EXPECT_FALSE(*stereo == *plain);
    EXPECT_FALSE(*stereo == *binaural);
    EXPECT_FALSE(*plain == *AVAudioFormat::initWithStreamDescription(&otherRate));
}

TEST(AVAudioFormat, SettingsDescribeTheFormat) {
    auto asbd = Int16Stereo(48000);
    asbd.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    const auto stereo = AVAudioFormat::initWithStreamDescription(
        &asbd, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo));
    const foundation::Dictionary settings = stereo->settings();
    EXPECT_EQ(settings.at(AVFormatIDKey).asUInt64(), kAudioFormatLinearPCM);
    EXPECT_EQ(settings.at(AVSampleRateKey).asDouble(), 48000);
    EXPECT_EQ(settings.at(AVNumberOfChannelsKey).asUInt64(), 2U);
    EXPECT_EQ(settings.at(AVLinearPCMBitDepthKey).asUInt64(), 16U);
    EXPECT_EQ(settings.at(AVLinearPCMIsFloatKey).asBool(), false);
    EXPECT_EQ(settings.at(AVLinearPCMIsBigEndianKey).asBool(), true);
    EXPECT_EQ(settings.at(AVLinearPCMIsNonInterleaved).asBool(), false);
    const foundation::Data *layout = settings.at(AVChannelLayoutKey).asData();
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->size(), AudioChannelLayoutByteSize(0));
    AudioChannelLayoutTag tag;
    // The tag is the first field of AudioChannelLayout, so it is read from the start of the data.
    std::memcpy(&tag, layout->bytes(), sizeof tag);
    EXPECT_EQ(tag, kAudioChannelLayoutTag_Stereo);

    // The standard format reports itself as non-interleaved.
    EXPECT_EQ(AVAudioFormat::initStandardFormatWithSampleRate(44100, 1)->settings().at(AVLinearPCMIsNonInterleaved),
              foundation::Value(true));
    // AAC has 1024 frames per packet and zero bytes per packet and frame, since its packets vary
    // in size.
    AudioStreamBasicDescription aac{44100, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
    const foundation::Dictionary compressed = AVAudioFormat::initWithStreamDescription(&aac)->settings();
    // A compressed description yields only three entries, the format ID among them.
    EXPECT_EQ(compressed.size(), 3U);
    EXPECT_EQ(compressed.at(AVFormatIDKey).asUInt64(), kAudioFormatMPEG4AAC);
}

} // namespace
