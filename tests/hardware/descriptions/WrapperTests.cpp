/*
 * Checks the wrappers built from malloc'd variable-length Core Audio structs. Each test lays out
 * the raw bytes in a local struct, copies them into a fresh block with blockOf, hands the block to
 * a wrapper, and checks its debug text and accessors. The byte count given to blockOf sets how
 * much of the struct the wrapper sees, so a header alone is enough for an empty list.
 */
#include "hardware/descriptions/AudioBufferListWrapper.h"
#include "hardware/descriptions/AudioChannelLayoutWrapper.h"
#include "hardware/descriptions/AudioHardwareIOProcStreamUsageWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace omberlyn;

namespace {

// A block from malloc holding the bytes of `size`, seen as a T.
template <typename Block>
Block blockOf(const void *bytes, std::size_t size) {
    // Block must expose element_type and take the raw pointer; the memory is filled by copy, so
    // the source can live on the stack.
    Block block(static_cast<typename Block::element_type *>(std::malloc(size)));
    std::memcpy(block.get(), bytes, size);
    return block;
}

TEST(AudioBufferListWrapper, DescribesEachBuffer) {
    int data = 0;
    struct {
        UInt32 count;
        // Puts the buffers at offset 8, where AudioBufferList's pointer-aligned AudioBuffer array
        // starts on 64-bit platforms.
        UInt32 padding;
        AudioBuffer buffers[2];
    } twoBuffers{2, 0, {{2, 0, nullptr}, {1, 16, &data}}};
    const AudioBufferListWrapper wrapper(blockOf<MallocBlock<AudioBufferList>>(&twoBuffers, sizeof twoBuffers));
    // The wrapper prints a pointer as 0x and 16 zero-padded hex digits, and a null pointer as nil,
    // so the expected text is built the same way.
    char address[24];
    std::snprintf(address, sizeof address, "0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&data)));
    EXPECT_EQ(wrapper.debugDescription(),
              std::string("<AudioBufferListWrapper: mNumberBuffers = 2, mBuffers = [<AudioBuffer: mNumberChannels = 2, "
                          "mDataByteSize = 0, mData = nil>, <AudioBuffer: mNumberChannels = 1, mDataByteSize = 16, "
                          "mData = ") +
                  address + ">]>");
    EXPECT_EQ(wrapper.buffers()[1].mData, &data);
    // withUnsafePointer hands the list to the body and returns its result; an exception thrown by
    // the body passes through.
    EXPECT_EQ(wrapper.withUnsafePointer([](const AudioBufferList *list) { return list->mNumberBuffers; }), 2U);
    EXPECT_THROW(wrapper.withUnsafePointer([](const AudioBufferList *) -> int { throw std::runtime_error("body"); }),
                 std::runtime_error);

    // A count of 0 plus the padding: 8 bytes and no buffers.
    const UInt32 none[2] = {0, 0};
    EXPECT_EQ(AudioBufferListWrapper(blockOf<MallocBlock<AudioBufferList>>(none, sizeof none)).debugDescription(),
              "<AudioBufferListWrapper: mNumberBuffers = 0, mBuffers = []>");
}

TEST(AudioChannelLayoutWrapper, DescribesTheTagTheBitmapOrTheDescriptions) {
    const AudioChannelLayout stereo{kAudioChannelLayoutTag_Stereo, 0, 0, {}};
    // 12 bytes cover the tag, the bitmap and the description count, with no descriptions.
    const AudioChannelLayoutWrapper tagged(blockOf<AudioChannelLayoutPtr>(&stereo, 12));
    // Unlike layoutDescription's output, the tag name is not followed by its hex value.
    EXPECT_EQ(tagged.debugDescription(), "<AudioChannelLayoutWrapper: 2 ch, Stereo>");
    EXPECT_EQ(tagged.channelCount(), 2U);
    const auto layout = tagged.avAudioChannelLayout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->layoutTag(), kAudioChannelLayoutTag_Stereo);

    const AudioChannelLayout bitmap{kAudioChannelLayoutTag_UseChannelBitmap, 0x7, 0, {}};
    EXPECT_EQ(AudioChannelLayoutWrapper(blockOf<AudioChannelLayoutPtr>(&bitmap, 12)).debugDescription(),
              "<AudioChannelLayoutWrapper: 3 ch, Left | Right | Center>");

    const AudioChannelLayout none{kAudioChannelLayoutTag_UseChannelDescriptions, 0, 0, {}};
    // A descriptions layout with no descriptions prints 0 channels and an empty list.
    EXPECT_EQ(AudioChannelLayoutWrapper(blockOf<AudioChannelLayoutPtr>(&none, 12)).debugDescription(),
              "<AudioChannelLayoutWrapper: 0 ch, []>");

    // AudioChannelLayoutAllocate(2) leaves room for two descriptions, which are filled in place
    // before the layout moves into the wrapper.
    auto described = AudioChannelLayoutAllocate(2);
    described->mChannelDescriptions[0] = {kAudioChannelLabel_Left, 0, {}};
    described->mChannelDescriptions[1] = {
        kAudioChannelLabel_UseCoordinates, kAudioChannelFlags_SphericalCoordinates, {30, 0, 1}};
    const AudioChannelLayoutWrapper descriptions(std::move(described));
    EXPECT_EQ(descriptions.debugDescription(),
              "<AudioChannelLayoutWrapper: 2 ch, [Left, Spherical Coordinates: (30.0, 0.0, 1.0)]>");
    EXPECT_EQ(descriptions.numberChannelDescriptions(), 2U);
    EXPECT_EQ(descriptions.channelDescriptions()[1].mCoordinates[0], 30);
    EXPECT_EQ(descriptions.avAudioChannelLayout()->channelCount(), 2U);
}

TEST(AudioHardwareIOProcStreamUsageWrapper, DescribesTheFlagsAndSizesHoldTheHeader) {
    int client = 0;
    struct {
        AudioHardwareIOProcStreamUsage usage;
        // A second stream flag placed right after the struct's one-element array, so the 20 copied
        // bytes hold two flags.
        UInt32 second;
    } two{{&client, 2, {1}}, 0};
    // 20 bytes: 8 for the proc pointer, 4 for the count and 4 for each of the two flags.
    const AudioHardwareIOProcStreamUsageWrapper wrapper(blockOf<MallocBlock<AudioHardwareIOProcStreamUsage>>(&two, 20));
    EXPECT_EQ(wrapper.debugDescription(), "<AudioHardwareIOProcStreamUsageWrapper: mNumberStreams = 2, mStreamIsOn = "
                                          "[On, Off]>");
    EXPECT_EQ(wrapper.ioProc(), &client);

    // Only 12 bytes are copied, which stops before the flag array, so the 7 never reaches the
    // block and a count of 0 lists nothing.
    const AudioHardwareIOProcStreamUsage none{nullptr, 0, {7}};
    EXPECT_EQ(AudioHardwareIOProcStreamUsageWrapper(blockOf<MallocBlock<AudioHardwareIOProcStreamUsage>>(&none, 12))
                  .debugDescription(),
              "<AudioHardwareIOProcStreamUsageWrapper: mNumberStreams = 0, mStreamIsOn = []>");

    // The size is a 12-byte header plus 4 bytes per stream: 0 streams give 12, 2 give 20.
    EXPECT_EQ(ioProcStreamUsageSizeInBytes(0), 12);
    EXPECT_EQ(ioProcStreamUsageSizeInBytes(2), 20);
}

} // namespace
