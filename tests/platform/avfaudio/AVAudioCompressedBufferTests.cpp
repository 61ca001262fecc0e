/*
 * Checks that compressed buffers take their storage size from the format's packet size or from an
 * explicit maximum, keep packet and byte counts within capacity, and present their data through a
 * single audio buffer list. Packet descriptions appear only for formats whose packets vary in
 * size. A PCM format, a null format, a zero maximum or an overflowing size each yield no buffer.
 */
#include "platform/avfaudio/AVAudioCompressedBuffer.h"

#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/coreaudio/KMRAudioFormat.h"

namespace {

using namespace avfaudio;

std::shared_ptr<AVAudioFormat> DSDStereo() {
    // Two bytes per packet, eight frames per packet and two channels give a fixed packet size, so
    // no packet descriptions are needed.
    AudioStreamBasicDescription asbd{2822400, KMRAudioFormatDSD, kAudioFormatFlagIsBigEndian, 2, 8, 0, 2, 1, 0};
    return AVAudioFormat::initWithStreamDescription(
        &asbd, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo));
}

TEST(AVAudioCompressedBuffer, HoldsDSDPacketsOfOneSize) {
    auto buffer = AVAudioCompressedBuffer::initWithFormat(DSDStereo(), 4096, 2);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->packetCapacity(), 4096U);
    EXPECT_EQ(buffer->maximumPacketSize(), 2U);
    // 4096 packets times the 2-byte maximum gives 8192 bytes.
    EXPECT_EQ(buffer->byteCapacity(), 8192U);
    EXPECT_EQ(buffer->packetCount(), 0U);
    EXPECT_EQ(buffer->byteLength(), 0U);
    EXPECT_EQ(buffer->packetDescriptions(), nullptr);
    const AudioBufferList &list = *buffer->audioBufferList();
    ASSERT_EQ(list.mNumberBuffers, 1U);
    EXPECT_EQ(list.mBuffers[0].mNumberChannels, 2U);
    EXPECT_EQ(list.mBuffers[0].mData, buffer->data());

    // Writing across the whole capacity shows that the storage really spans byteCapacity bytes.
    std::memset(buffer->data(), 0x69, buffer->byteCapacity());
    buffer->setPacketCount(4096);
    buffer->setByteLength(8192);
    EXPECT_EQ(list.mBuffers[0].mDataByteSize, 8192U);
    // Counts past capacity throw and leave the earlier values unchanged.
    EXPECT_THROW(buffer->setPacketCount(4097), std::invalid_argument);
    EXPECT_THROW(buffer->setByteLength(8193), std::invalid_argument);
    EXPECT_EQ(buffer->packetCount(), 4096U);
    EXPECT_EQ(buffer->byteLength(), 8192U);

    // Without a maximum, the format's 2 bytes per packet are used, so 100 packets take 200 bytes.
    auto sized = AVAudioCompressedBuffer::initWithFormat(DSDStereo(), 100);
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->byteCapacity(), 200U);
}

TEST(AVAudioCompressedBuffer, PacketsOfVaryingSizeGetDescriptions) {
    // Zero bytes per packet marks packets of varying size, so each packet needs a description.
    AudioStreamBasicDescription aac{44100, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
    auto format = AVAudioFormat::initWithStreamDescription(&aac);
    auto buffer = AVAudioCompressedBuffer::initWithFormat(format, 8, 1536);
    ASSERT_TRUE(buffer);
    ASSERT_NE(buffer->packetDescriptions(), nullptr);
    // Writing the last of the 8 descriptions shows that the array holds packetCapacity entries.
    buffer->packetDescriptions()[7] = {1536 * 7, 0, 1536};
    // With varying sizes there is no packet size to fall back on, so a maximum must be given.
    EXPECT_FALSE(AVAudioCompressedBuffer::initWithFormat(format, 8));
}

TEST(AVAudioCompressedBuffer, RefusesPCMAndImpossibleSizes) {
    EXPECT_FALSE(
        AVAudioCompressedBuffer::initWithFormat(AVAudioFormat::initStandardFormatWithSampleRate(44100, 2), 16, 8));
    EXPECT_FALSE(AVAudioCompressedBuffer::initWithFormat(DSDStereo(), 16, 0));
    // 0x10000 packets of 0x10000 bytes make 2^32 bytes, one more than a UInt32 byte capacity can
    // hold.
    EXPECT_FALSE(AVAudioCompressedBuffer::initWithFormat(DSDStereo(), 0x10000, 0x10000));
    EXPECT_FALSE(AVAudioCompressedBuffer::initWithFormat(nullptr, 16, 2));
}

} // namespace
