/*
 * Allocates and describes linear-PCM buffers. initWithPCMFormat checks the format and sizes one
 * 16-byte-aligned block per buffer inside a single allocation, then fills the AudioBufferList. The
 * constructor caches typed pointers to those blocks for the format's common format. setFrameLength
 * keeps every buffer's mDataByteSize in step with the valid frame count.
 */
#include "platform/avfaudio/AVAudioPCMBuffer.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace avfaudio {

namespace {

// Each channel's buffer starts on a 16-byte boundary.
constexpr std::size_t kChannelAlignment = 16;

// Copies each buffer's mData cast to T, one entry per buffer in the list.
template <typename T>
std::vector<T *> ChannelPointers(const AudioBufferList &list) {
    std::vector<T *> pointers(list.mNumberBuffers);
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i)
        pointers[i] = static_cast<T *>(list.mBuffers[i].mData);
    return pointers;
}

} // namespace

std::shared_ptr<AVAudioPCMBuffer> AVAudioPCMBuffer::initWithPCMFormat(std::shared_ptr<AVAudioFormat> format,
                                                                      AVAudioFrameCount frameCapacity) {
    if (!format)
        return nullptr;
    const AudioStreamBasicDescription &asbd = *format->streamDescription();
    if (asbd.mFormatID != kAudioFormatLinearPCM || asbd.mBytesPerFrame == 0 || asbd.mChannelsPerFrame == 0)
        return nullptr;
    // Multiplied in 64 bits so the product cannot wrap before it is compared with the UInt32 limit
    // of mDataByteSize. For example, 48,000 frames of interleaved stereo Float32 at 8 bytes per
    // frame give 384,000 bytes.
    const UInt64 bufferByteSize = static_cast<UInt64>(frameCapacity) * asbd.mBytesPerFrame;
    if (bufferByteSize > std::numeric_limits<UInt32>::max())
        return nullptr;

    const bool interleaved = format->isInterleaved();
    const UInt32 numberBuffers = interleaved ? 1 : asbd.mChannelsPerFrame;
    // Rounds each buffer up to a multiple of 16: 10 frames of 4-byte samples, or 40 bytes, give a
    // 48-byte stride, and buffer i begins at offset 48 × i. A capacity of 0 gives stride 0 and
    // null data pointers.
    const std::size_t bufferStride = (bufferByteSize + kChannelAlignment - 1) / kChannelAlignment * kChannelAlignment;
    if (bufferStride != 0 && numberBuffers > std::numeric_limits<std::size_t>::max() / bufferStride)
        return nullptr;

    auto list = allocateBufferList(numberBuffers);
    auto memory = allocateMemory(bufferStride * numberBuffers);
    if (!list || (bufferStride != 0 && !memory))
        return nullptr;
    for (UInt32 i = 0; i < numberBuffers; ++i) {
        AudioBuffer &buffer = list->mBuffers[i];
        buffer.mNumberChannels = interleaved ? asbd.mChannelsPerFrame : 1;
        // Buffers start empty, matching the initial frameLength of 0.
        buffer.mDataByteSize = 0;
        buffer.mData = memory ? memory.get() + i * bufferStride : nullptr;
    }
    try {
        return std::make_shared<AVAudioPCMBuffer>(Passkey{}, std::move(format), std::move(list), std::move(memory),
                                                  frameCapacity);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Only the pointer vector that matches the common format is filled. For Float64 or any other
// format, all three stay empty and their accessors answer null.
AVAudioPCMBuffer::AVAudioPCMBuffer(Passkey, std::shared_ptr<AVAudioFormat> format, BufferListPtr list, MemoryPtr memory,
                                   AVAudioFrameCount frameCapacity)
    : AVAudioBuffer(std::move(format), std::move(list), std::move(memory)), frameCapacity_(frameCapacity),
      stride_(this->format()->isInterleaved() ? this->format()->channelCount() : 1) {
    const AudioBufferList &bufferList = *audioBufferList();
    switch (this->format()->commonFormat()) {
    case AVAudioPCMFormatFloat32: floatChannelData_ = ChannelPointers<float>(bufferList); break;
    case AVAudioPCMFormatInt16: int16ChannelData_ = ChannelPointers<SInt16>(bufferList); break;
    case AVAudioPCMFormatInt32: int32ChannelData_ = ChannelPointers<SInt32>(bufferList); break;
    default: break;
    }
}

void AVAudioPCMBuffer::setFrameLength(AVAudioFrameCount frameLength) {
    if (frameLength > frameCapacity_)
        throw std::invalid_argument("Error setting frame length: it exceeds the buffer's frame capacity");
    frameLength_ = frameLength;
    // Cannot overflow, because frameLength is at most frameCapacity and capacity times bytes per
    // frame was checked against the UInt32 limit at creation.
    const UInt32 byteSize = frameLength * format()->streamDescription()->mBytesPerFrame;
    AudioBufferList &list = *mutableAudioBufferList();
    for (UInt32 i = 0; i < list.mNumberBuffers; ++i)
        list.mBuffers[i].mDataByteSize = byteSize;
}

} // namespace avfaudio
