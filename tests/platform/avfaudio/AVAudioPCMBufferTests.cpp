/*
 * Checks how AVAudioPCMBuffer lays out sample memory for a format. A deinterleaved format gets one
 * buffer per channel and an interleaved one gets a single shared buffer, each sized for the whole
 * frame capacity when the buffer is made. The typed channel accessors answer only for the matching
 * common format. frameLength drives every buffer's mDataByteSize without moving the memory, and
 * formats the buffer cannot hold give no buffer at all.
 */
#include "platform/avfaudio/AVAudioPCMBuffer.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using namespace avfaudio;

TEST(AVAudioPCMBuffer, DeinterleavedFormatGetsOneAlignedBufferPerChannel) {
    // Three channels of 1001 floats are 4004 bytes each, not a multiple of 16, so the alignment
    // check in the loop shows each channel starts on its own 16-byte boundary rather than right
    // after the previous one.
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 3), 1001);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameCapacity(), 1001U);
    EXPECT_EQ(buffer->frameLength(), 0U);
    EXPECT_EQ(buffer->stride(), 1U);
    const AudioBufferList &list = *buffer->audioBufferList();
    ASSERT_EQ(list.mNumberBuffers, 3U);
    float *const *channels = buffer->floatChannelData();
    ASSERT_NE(channels, nullptr);
    for (UInt32 c = 0; c < 3; ++c) {
        EXPECT_EQ(list.mBuffers[c].mNumberChannels, 1U);
        // The byte sizes follow frameLength, which starts at zero, not the capacity.
        EXPECT_EQ(list.mBuffers[c].mDataByteSize, 0U);
        EXPECT_EQ(list.mBuffers[c].mData, channels[c]);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(channels[c]) % 16, 0U);
        // Every channel holds its whole capacity, and the memory is silent to begin with.
        EXPECT_EQ(channels[c][1000], 0.0F);
        for (UInt32 f = 0; f < 1001; ++f)
            channels[c][f] = static_cast<float>(c);
    }
    // Channel 2's writes did not spill into channel 0, which kept the zeros written to it.
    EXPECT_EQ(channels[0][1000], 0.0F);
    EXPECT_EQ(channels[2][0], 2.0F);
    // Only the accessor for the format's own sample type gives pointers.
    EXPECT_EQ(buffer->int16ChannelData(), nullptr);
    EXPECT_EQ(buffer->int32ChannelData(), nullptr);
}

TEST(AVAudioPCMBuffer, InterleavedFormatGetsOneBufferWithEveryChannel) {
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(
        AVAudioFormat::initWithCommonFormat(AVAudioPCMFormatInt16, 44100, 2, true), 512);
    ASSERT_TRUE(buffer);
    // Interleaved, so successive samples of one channel lie channels-per-frame (here 2) apart.
    EXPECT_EQ(buffer->stride(), 2U);
    const AudioBufferList &list = *buffer->audioBufferList();
    ASSERT_EQ(list.mNumberBuffers, 1U);
    EXPECT_EQ(list.mBuffers[0].mNumberChannels, 2U);
    ASSERT_NE(buffer->int16ChannelData(), nullptr);
    EXPECT_EQ(buffer->int16ChannelData()[0], list.mBuffers[0].mData);
    // The last sample of the last frame sits at index 512 × 2 − 1 = 1023 of the single buffer.
    buffer->int16ChannelData()[0][512 * 2 - 1] = -1;
    EXPECT_EQ(buffer->floatChannelData(), nullptr);

    auto int32 = AVAudioPCMBuffer::initWithPCMFormat(
        AVAudioFormat::initWithCommonFormat(AVAudioPCMFormatInt32, 44100, 2, false), 8);
    ASSERT_NE(int32->int32ChannelData(), nullptr);
    // Deinterleaved Int32 gives one pointer per buffer, and channel 1 is the second buffer.
    EXPECT_EQ(int32->int32ChannelData()[1], int32->audioBufferList()->mBuffers[1].mData);
}

TEST(AVAudioPCMBuffer, FrameLengthSetsTheByteSizesAndNeverMovesTheMemory) {
    // Signed 24-bit samples aligned high in 32-bit words, deinterleaved: no common format.
    AudioStreamBasicDescription asbd{96000, kAudioFormatLinearPCM, 0x34, 4, 1, 4, 2, 24, 0};
    // No common format matches, so no typed accessor answers, yet the buffer is still made.
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initWithStreamDescription(&asbd), 4096);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->int32ChannelData(), nullptr);
    AudioBufferList *list = buffer->mutableAudioBufferList();
    void *const first = list->mBuffers[0].mData;
    void *const second = list->mBuffers[1].mData;

    buffer->setFrameLength(4096);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 4096U * 4);
    EXPECT_EQ(list->mBuffers[1].mDataByteSize, 4096U * 4);
    // Fills all 16384 bytes of the second channel, so its whole capacity is writable.
    std::memset(list->mBuffers[1].mData, 0x7F, list->mBuffers[1].mDataByteSize);
    // Shrinking only rewrites the byte sizes: 100 frames × 4 bytes per frame = 400.
    buffer->setFrameLength(100);
    EXPECT_EQ(buffer->frameLength(), 100U);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 400U);

    // One frame past the capacity is refused and leaves the length, the sizes and the pointers as
    // they were.
    EXPECT_THROW(buffer->setFrameLength(4097), std::invalid_argument);
    EXPECT_EQ(buffer->frameLength(), 100U);
    EXPECT_EQ(list->mBuffers[0].mDataByteSize, 400U);
    EXPECT_EQ(list->mBuffers[0].mData, first);
    EXPECT_EQ(list->mBuffers[1].mData, second);
}

TEST(AVAudioPCMBuffer, RefusesFormatsItCannotHold) {
    // Not linear PCM, so no sample buffer is made for it.
    AudioStreamBasicDescription dsd{2822400, FourCC("DSD "), kAudioFormatFlagIsBigEndian, 2, 8, 0, 2, 1, 0};
    EXPECT_FALSE(AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initWithStreamDescription(&dsd), 16));
    // mBytesPerFrame is zero, so no buffer size can be derived from it.
    AudioStreamBasicDescription noFrameSize{44100, kAudioFormatLinearPCM, 0x29, 0, 1, 0, 2, 32, 0};
    EXPECT_FALSE(AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initWithStreamDescription(&noFrameSize), 16));
    // A null format also gives no buffer.
    EXPECT_FALSE(AVAudioPCMBuffer::initWithPCMFormat(nullptr, 16));
    // 2^30 frames of 8 bytes would not fit a buffer's 32-bit byte size.
    auto float64 = AVAudioFormat::initWithCommonFormat(AVAudioPCMFormatFloat64, 44100, 1, false);
    EXPECT_FALSE(AVAudioPCMBuffer::initWithPCMFormat(float64, 1U << 29 << 1));
}

} // namespace
