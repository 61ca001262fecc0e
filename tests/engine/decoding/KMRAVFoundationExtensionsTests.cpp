/*
 * Exercises the buffer, channel-label and format helpers through small hand-built buffers whose
 * contents show where each frame came from. framesOf fills interleaved stereo 16-bit frames with
 * consecutive counters, leftSamples reads back the left channel, and the insertion and trimming
 * tests compare those readings with lists worked out by hand. linearPCM and bufferWithBytes build
 * one-channel linear PCM formats from raw flags and repeat one frame's bytes, so each silence case
 * names the exact bytes a sample holds. The remaining tests check labels, layouts and format
 * equivalents, and a death test checks that silence for unsigned samples aborts with a message.
 */
#include "engine/decoding/AVAudioChannelLayout+KMRChannelLabels.h"
#include "engine/decoding/AVAudioFormat+KMRFormatName.h"
#include "engine/decoding/AVAudioPCMBuffer+KMRBufferUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using avfaudio::AVAudioFormat;
using avfaudio::AVAudioFrameCount;
using avfaudio::AVAudioPCMBuffer;

namespace {

// Interleaved stereo 16-bit: frame n of a buffer made by framesOf holds the samples 2n and 2n + 1
// offset by base, so moved frames show where they came from.
std::shared_ptr<AVAudioFormat> stereoInt16() {
    return AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatInt16, 44100, 2, true);
}

// Only the first length frames are written and made valid; the rest of the capacity is left as
// allocated, which gives insertions room to move frames into.
std::shared_ptr<AVAudioPCMBuffer> framesOf(const std::shared_ptr<AVAudioFormat> &format, AVAudioFrameCount capacity,
                                           AVAudioFrameCount length, SInt16 base) {
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(format, capacity);
    // Counts samples, not frames: both channels share channel 0's interleaved pointer, so i runs
    // to length * 2, and for base 100 frame 3 holds 106 on the left and 107 on the right.
    for (AVAudioFrameCount i = 0; i < length * 2; ++i)
        buffer->int16ChannelData()[0][i] = static_cast<SInt16>(base + i);
    buffer->setFrameLength(length);
    return buffer;
}

// The left samples of the valid frames.
std::vector<SInt16> leftSamples(const AVAudioPCMBuffer &buffer) {
    std::vector<SInt16> samples;
    // Steps over each interleaved pair, so one value per valid frame is read; right samples are
    // checked by index where they matter.
    for (AVAudioFrameCount i = 0; i < buffer.frameLength(); ++i)
        samples.push_back(buffer.int16ChannelData()[0][2 * i]);
    return samples;
}

std::shared_ptr<AVAudioFormat> linearPCM(AudioFormatFlags flags, UInt32 bitsPerChannel, UInt32 bytesPerFrame,
                                         UInt32 channels = 1) {
    // Zero-initialised so unused fields stay zero; one frame per packet makes packet and frame
    // sizes the same, as uncompressed samples need.
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = 44100;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = flags;
    asbd.mBytesPerPacket = bytesPerFrame;
    asbd.mFramesPerPacket = 1;
    asbd.mBytesPerFrame = bytesPerFrame;
    asbd.mChannelsPerFrame = channels;
    asbd.mBitsPerChannel = bitsPerChannel;
    return AVAudioFormat::initWithStreamDescription(&asbd);
}

// A buffer of the format holding the bytes, repeated to fill frames frames.
std::shared_ptr<AVAudioPCMBuffer> bufferWithBytes(const std::shared_ptr<AVAudioFormat> &format,
                                                  std::vector<std::uint8_t> frameBytes, AVAudioFrameCount frames) {
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(format, frames);
    // Writes through the first buffer of the list only, which suits the interleaved one-channel
    // formats used here; frameBytes must be exactly one frame long, which the silence cases ensure
    // by passing its size as bytesPerFrame.
    auto *data = static_cast<std::uint8_t *>(buffer->mutableAudioBufferList()->mBuffers[0].mData);
    for (AVAudioFrameCount i = 0; i < frames; ++i)
        std::memcpy(data + i * frameBytes.size(), frameBytes.data(), frameBytes.size());
    buffer->setFrameLength(frames);
    return buffer;
}

} // namespace

TEST(KMRBufferUtilitiesTests, InsertionKeepsOrderAndStopsAtTheCapacity) {
    const auto format = stereoInt16();
    auto receiver = framesOf(format, 8, 5, 0);   // left samples 0 2 4 6 8
    auto source = framesOf(format, 10, 10, 100); // left samples 100 102 ...
    // Reads frames 0 to 9 of source and inserts them at frame 2, but the receiver has only 8 - 5 =
    // 3 free frames, so 100, 102 and 104 go in and the old frames 2 to 4 move to 5 to 7.
    EXPECT_EQ(insertFromBuffer(*receiver, *source, 0, 10, 2), 3U);
    EXPECT_EQ(leftSamples(*receiver), (std::vector<SInt16>{0, 2, 100, 102, 104, 4, 6, 8}));
    EXPECT_EQ(receiver->int16ChannelData()[0][5], 101); // the right channel came along
    // Sample 11 is the right channel of frame 5, which was frame 2 before the shift and so still
    // holds 2 * 2 + 1 = 5.
    EXPECT_EQ(receiver->int16ChannelData()[0][11], 5);
    EXPECT_TRUE(isFull(*receiver));
    // A full receiver takes nothing and reports zero rather than failing.
    EXPECT_EQ(appendContentsOfBuffer(*receiver, *source), 0U);

    auto empty = framesOf(format, 8, 0, 0);
    // A read offset equal to or past the source's 10 valid frames takes nothing, with or without
    // an explicit count.
    EXPECT_EQ(appendFromBuffer(*empty, *source, 10), 0U);
    EXPECT_EQ(appendFromBuffer(*empty, *source, 11), 0U);
    EXPECT_EQ(appendFromBuffer(*empty, *source, 11, 2), 0U);
    EXPECT_EQ(insertContentsOfBuffer(*empty, *source, 1), 0U); // beyond the frame length
    EXPECT_TRUE(isEmpty(*empty));

    // The empty buffer now fills step by step: appending from frame 8 takes 116 and 118,
    // prepending puts frame 0 (100) and then frame 9 (118) in front, and prependContentsOfBuffer
    // takes source's first 4 frames, all the capacity of 8 that is left.
    EXPECT_EQ(appendFromBuffer(*empty, *source, 8), 2U);
    EXPECT_EQ(prependFromBuffer(*empty, *source, 0, 1), 1U);
    EXPECT_EQ(prependFromBuffer(*empty, *source, 9), 1U);
    EXPECT_EQ(prependContentsOfBuffer(*empty, *source), 4U);
    EXPECT_EQ(leftSamples(*empty), (std::vector<SInt16>{100, 102, 104, 106, 118, 100, 116, 118}));
}

TEST(KMRBufferUtilitiesTests, TrimmingRemovesWhatIsThere) {
    const auto format = stereoInt16();
    auto buffer = framesOf(format, 8, 5, 0);
    // Removing at offset 2 asks for 100 frames but only 5 - 2 = 3 exist; the count returned is
    // what was actually removed.
    EXPECT_EQ(trimAtOffset(*buffer, 2, 100), 3U);
    EXPECT_EQ(leftSamples(*buffer), (std::vector<SInt16>{0, 2}));
    // Offset 3 lies past the 2 frames left, so nothing changes.
    EXPECT_EQ(trimAtOffset(*buffer, 3, 1), 0U);

    buffer = framesOf(format, 8, 5, 0);
    EXPECT_EQ(trimFirst(*buffer, 2), 2U);
    EXPECT_EQ(leftSamples(*buffer), (std::vector<SInt16>{4, 6, 8}));
    // Sample 1 is the right channel of the new first frame, the old frame 2, whose right sample
    // was 2 * 2 + 1 = 5.
    EXPECT_EQ(buffer->int16ChannelData()[0][1], 5);
    // Asking for more than the 3 frames present removes them all and returns 3.
    EXPECT_EQ(trimLast(*buffer, 10), 3U);
    EXPECT_TRUE(isEmpty(*buffer));
}

TEST(KMRBufferUtilitiesTests, SilenceFillsDeinterleavedChannels) {
    auto format = AVAudioFormat::initStandardFormatWithSampleRate(48000, 2);
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(format, 16);
    // Every sample of the whole capacity starts at 1.0, so any zero seen later must have been
    // written as silence.
    for (UInt32 channel = 0; channel < 2; ++channel)
        std::fill_n(buffer->floatChannelData()[channel], 16, 1.0F);
    buffer->setFrameLength(4);
    // Two silent frames go in at frame 1 of each deinterleaved channel, taking the length from 4
    // to 6 and moving old frame 1 to frame 3, which keeps its 1.0.
    EXPECT_EQ(insertSilenceAtOffset(*buffer, 1, 2), 2U);
    EXPECT_EQ(buffer->floatChannelData()[1][0], 1.0F);
    EXPECT_EQ(buffer->floatChannelData()[1][1], 0.0F);
    EXPECT_EQ(buffer->floatChannelData()[1][3], 1.0F);
    EXPECT_EQ(appendSilenceOfLength(*buffer, 1), 1U);
    // After the appended frame the length is 7, so filling the rest of the 16-frame capacity
    // writes 9 silent frames; a second call finds the buffer full.
    EXPECT_EQ(fillRemainderWithSilence(*buffer), 9U);
    EXPECT_EQ(fillRemainderWithSilence(*buffer), 0U);
    // The 1.0 frames kept from before make the buffer as a whole not silent.
    EXPECT_FALSE(isDigitalSilence(*buffer));

    auto empty = AVAudioPCMBuffer::initWithPCMFormat(format, 16);
    std::fill_n(empty->floatChannelData()[0], 16, 1.0F);
    // Silence overwrites what the unused capacity held: channel 0 had 1.0 in all 16 frames, yet
    // the filled buffer is silent.
    EXPECT_EQ(fillRemainderWithSilence(*empty), 16U);
    EXPECT_TRUE(isDigitalSilence(*empty));
}

TEST(KMRBufferUtilitiesTests, DigitalSilenceOfEachSampleFormat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto floats = AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 1), 4);
    EXPECT_TRUE(isDigitalSilence(*floats)); // no frames
    floats->setFrameLength(4);
    floats->floatChannelData()[0][2] = -0.0F;
    // Negative zero counts as silence; the other frames are the zeros of the fresh buffer, which
    // this expectation relies on.
    EXPECT_TRUE(isDigitalSilence(*floats));
    floats->floatChannelData()[0][3] = nan;
    // A single NaN is enough to make the buffer not silent.
    EXPECT_FALSE(isDigitalSilence(*floats));

    struct Case {
        const char *what;
        AudioFormatFlags flags;
        UInt32 bits;
        std::vector<std::uint8_t> frame;
        bool silent;
    };
    const AudioFormatFlags packed = kAudioFormatFlagIsPacked;
    const AudioFormatFlags signedPacked = kAudioFormatFlagIsSignedInteger | packed;
    // Unsigned samples are silent at the middle of their range, not at zero, and multi-byte values
    // are read in the byte order the flags give, so the same bytes are silent in one order and not
    // in the other. Flags 0 mean unsigned, unpacked, little-endian 24-bit samples in 4-byte
    // frames, with the value in the low three bytes, or in the top three when aligned high.
    const Case cases[] = {
        {"unsigned 8-bit middle", packed, 8, {0x80}, true},
        {"unsigned 8-bit zeros", packed, 8, {0x00}, false},
        {"unsigned 16-bit big-endian middle", packed | kAudioFormatFlagIsBigEndian, 16, {0x80, 0x00}, true},
        {"unsigned 16-bit little-endian middle", packed, 16, {0x00, 0x80}, true},
        {"unsigned 16-bit little-endian, big-endian bytes", packed, 16, {0x80, 0x00}, false},
        {"signed 24-bit zeros", signedPacked, 24, {0, 0, 0}, true},
        {"signed 24-bit big-endian zeros", signedPacked | kAudioFormatFlagIsBigEndian, 24, {0, 0, 0}, true},
        {"signed 24-bit one", signedPacked, 24, {1, 0, 0}, false},
        {"unsigned 24-bit low-aligned in 4 bytes", 0, 24, {0x00, 0x00, 0x80, 0x00}, true},
        {"unsigned 24-bit high-aligned in 4 bytes", kAudioFormatFlagIsAlignedHigh, 24, {0x00, 0x00, 0x00, 0x80}, true},
        {"signed 64-bit", signedPacked, 64, std::vector<std::uint8_t>(8, 0), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case becomes a three-frame mono buffer whose frame size is the length of its bytes,
        // so the 4-byte cases describe 24-bit samples in unpacked 32-bit frames.
        auto buffer = bufferWithBytes(linearPCM(c.flags, c.bits, static_cast<UInt32>(c.frame.size())), c.frame, 3);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(isDigitalSilence(*buffer), c.silent);
    }
}

TEST(KMRChannelLabelsTests, LabelsGiveATagOrDescriptions) {
    // Left then right matches a standard layout, so the tag names it instead of listing
    // descriptions.
    auto stereo = layoutWithChannelLabels({kAudioChannelLabel_Left, kAudioChannelLabel_Right});
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(stereo->layoutTag(), kAudioChannelLayoutTag_Stereo);

    // An order no tag covers falls back to per-channel descriptions, kept in the order given.
    auto odd =
        layoutWithChannelLabels({kAudioChannelLabel_Right, kAudioChannelLabel_LFEScreen, kAudioChannelLabel_Left});
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->layoutTag(), kAudioChannelLayoutTag_UseChannelDescriptions);
    EXPECT_EQ(odd->layout()->mNumberChannelDescriptions, 3U);
    EXPECT_EQ(odd->layout()->mChannelDescriptions[1].mChannelLabel, kAudioChannelLabel_LFEScreen);
}

TEST(KMRChannelLabelsTests, LabelTextIsSplitAtEverySpace) {
    struct Case {
        const char *text;
        std::vector<AudioChannelLabel> labels;
    };
    // Each space ends a token, so a double space yields an empty token and the empty string yields
    // one; both, like any unrecognised token, become Unknown, and letters match in either case.
    const Case cases[] = {
        {"l  r", {kAudioChannelLabel_Left, kAudioChannelLabel_Unknown, kAudioChannelLabel_Right}},
        {"R L", {kAudioChannelLabel_Right, kAudioChannelLabel_Left}},
        {"", {kAudioChannelLabel_Unknown}},
        {"rls rrs lw rw xyz",
         {kAudioChannelLabel_RearSurroundLeft, kAudioChannelLabel_RearSurroundRight, kAudioChannelLabel_LeftWide,
          kAudioChannelLabel_RightWide, kAudioChannelLabel_Unknown}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto layout = layoutWithChannelLabelString(c.text);
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->layoutTag(), kAudioChannelLayoutTag_UseChannelDescriptions);
        std::vector<AudioChannelLabel> labels;
        for (UInt32 i = 0; i < layout->layout()->mNumberChannelDescriptions; ++i)
            labels.push_back(layout->layout()->mChannelDescriptions[i].mChannelLabel);
        EXPECT_EQ(labels, c.labels);
    }
    // Lower-case l r maps to the stereo tag, while R L above, the reverse order, stays a list of
    // descriptions.
    EXPECT_EQ(layoutWithChannelLabelString("l r")->layoutTag(), kAudioChannelLayoutTag_Stereo);
    // LFE is read as the LFE screen label, so this layout equals one built from those labels
    // directly.
    auto capitals = layoutWithChannelLabelString("L R LFE");
    EXPECT_TRUE(capitals->isEqual(
        *layoutWithChannelLabels({kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_LFEScreen})));
    EXPECT_EQ(capitals->channelCount(), 3U);
}

TEST(KMRChannelLabelsTests, LayoutNames) {
    auto stereo = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo);
    EXPECT_FALSE(layoutName(*stereo).empty());
    EXPECT_FALSE(layoutSimpleName(*stereo).empty());
    // A tag of the Unknown family with a channel count of 2 has no name, and layoutName answers
    // with an empty string.
    auto unknown = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Unknown | 2);
    EXPECT_EQ(layoutName(*unknown), "");
}

TEST(KMRFormatNameTests, EquivalentFormats) {
    const auto interleaved = AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatInt32, 96000, 2, true);
    // An already interleaved format comes back as the same object, since EXPECT_EQ here compares
    // the shared pointers.
    EXPECT_EQ(interleavedEquivalent(interleaved), interleaved);
    const auto deinterleaved = nonInterleavedEquivalent(interleaved);
    ASSERT_NE(deinterleaved, nullptr);
    EXPECT_FALSE(deinterleaved->isInterleaved());
    // Deinterleaved, each buffer holds a single channel, so a frame is one 4-byte 32-bit sample
    // instead of 8 bytes.
    EXPECT_EQ(deinterleaved->streamDescription()->mBytesPerFrame, 4U);
    EXPECT_TRUE(interleavedEquivalent(deinterleaved)->isEqual(*interleaved));

    const auto standard = standardEquivalent(interleaved);
    EXPECT_TRUE(standard->isStandard());
    EXPECT_EQ(standard->sampleRate(), 96000);
    // A format that is already standard is returned as the same object.
    EXPECT_EQ(standardEquivalent(standard), standard);

    auto layout = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_MPEG_5_1_A);
    auto surround = AVAudioFormat::initStandardFormatWithSampleRate(48000, layout);
    // Converting a 5.1 standard format to interleaved 16-bit keeps the very same channel layout
    // object.
    auto int16 = transformedToCommonFormat(*surround, avfaudio::AVAudioPCMFormatInt16, true);
    ASSERT_NE(int16, nullptr);
    EXPECT_EQ(int16->commonFormat(), avfaudio::AVAudioPCMFormatInt16);
    EXPECT_TRUE(int16->isInterleaved());
    EXPECT_EQ(int16->channelLayout(), layout);

    AudioStreamBasicDescription flac{};
    flac.mSampleRate = 44100;
    flac.mFormatID = kAudioFormatFLAC;
    flac.mChannelsPerFrame = 2;
    flac.mFramesPerPacket = 4096;
    const auto compressed = AVAudioFormat::initWithStreamDescription(&flac);
    ASSERT_NE(compressed, nullptr);
    // A compressed description has no PCM equivalent in either arrangement, so both give null, yet
    // it still has a name.
    EXPECT_EQ(interleavedEquivalent(compressed), nullptr);
    EXPECT_EQ(nonInterleavedEquivalent(compressed), nullptr);
    EXPECT_FALSE(formatName(*compressed).empty());
}

TEST(KMRBufferUtilitiesDeathTest, SilenceOfUnsignedSamplesIsRefused) {
    auto buffer = bufferWithBytes(linearPCM(kAudioFormatFlagIsPacked, 8, 1), {0x80}, 2);
    // Capacity 2 with length 1 leaves room for the frame, so the abort comes from the unsigned
    // samples and not from a full buffer.
    buffer->setFrameLength(1);
    EXPECT_DEATH(appendSilenceOfLength(*buffer, 1),
                 "Inserting silence for unsigned integer or unpacked samples not supported");
}
