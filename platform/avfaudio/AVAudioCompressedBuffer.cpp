/*
 * Creates compressed buffers through factories that reject linear PCM, zero packet sizes and
 * capacities too large for UInt32, allocate the sample memory and, for variable-size packets, the
 * packet descriptions, and return null on any allocation failure. The setters then keep counts and
 * lengths within the capacities fixed at creation.
 */
#include "platform/avfaudio/AVAudioCompressedBuffer.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace avfaudio {

std::shared_ptr<AVAudioCompressedBuffer> AVAudioCompressedBuffer::initWithFormat(std::shared_ptr<AVAudioFormat> format,
                                                                                 AVAudioPacketCount packetCapacity,
                                                                                 UInt32 maximumPacketSize) {
    if (!format || format->streamDescription()->mFormatID == kAudioFormatLinearPCM || maximumPacketSize == 0)
        return nullptr;
    // Multiplying in 64 bits keeps the product exact: 1,000,000 packets of 8,192 bytes make
    // 8,192,000,000 bytes, over UInt32's 4,294,967,295, so the buffer is refused.
    const UInt64 byteCapacity = static_cast<UInt64>(packetCapacity) * maximumPacketSize;
    if (byteCapacity > std::numeric_limits<UInt32>::max())
        return nullptr;

    auto list = allocateBufferList(1);
    auto memory = allocateMemory(byteCapacity);
    // allocateMemory returns null for 0 bytes, as when packetCapacity is 0, so only a failed
    // nonzero allocation is an error.
    if (!list || (byteCapacity != 0 && !memory))
        return nullptr;
    // The single buffer starts empty; setByteLength later widens mDataByteSize to the valid bytes.
    list->mBuffers[0].mNumberChannels = format->channelCount();
    list->mBuffers[0].mDataByteSize = 0;
    list->mBuffers[0].mData = memory.get();

    std::unique_ptr<AudioStreamPacketDescription[]> packetDescriptions;
    // Zero bytes per packet marks packets of varying size, each needing a description; the
    // trailing () zero-initialises them.
    if (format->streamDescription()->mBytesPerPacket == 0 && packetCapacity != 0) {
        packetDescriptions.reset(new (std::nothrow) AudioStreamPacketDescription[packetCapacity]());
        if (!packetDescriptions)
            return nullptr;
    }
    // make_shared can throw std::bad_alloc for its own allocation; that becomes null like the
    // other allocation failures.
    try {
        return std::make_shared<AVAudioCompressedBuffer>(Passkey{}, std::move(format), std::move(list),
                                                         std::move(memory), packetCapacity, maximumPacketSize,
                                                         std::move(packetDescriptions));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

std::shared_ptr<AVAudioCompressedBuffer> AVAudioCompressedBuffer::initWithFormat(std::shared_ptr<AVAudioFormat> format,
                                                                                 AVAudioPacketCount packetCapacity) {
    if (!format)
        return nullptr;
    const UInt32 bytesPerPacket = format->streamDescription()->mBytesPerPacket;
    // The fixed packet size serves as the maximum, so byteCapacity is exactly packetCapacity
    // packets.
    return bytesPerPacket == 0 ? nullptr : initWithFormat(std::move(format), packetCapacity, bytesPerPacket);
}

AVAudioCompressedBuffer::AVAudioCompressedBuffer(
    Passkey, std::shared_ptr<AVAudioFormat> format, BufferListPtr list, MemoryPtr memory,
    AVAudioPacketCount packetCapacity, UInt32 maximumPacketSize,
    std::unique_ptr<AudioStreamPacketDescription[]> packetDescriptions) noexcept
    : AVAudioBuffer(std::move(format), std::move(list), std::move(memory)), packetCapacity_(packetCapacity),
      maximumPacketSize_(maximumPacketSize), byteCapacity_(packetCapacity * maximumPacketSize),
      packetDescriptions_(std::move(packetDescriptions)) {}

void AVAudioCompressedBuffer::setPacketCount(AVAudioPacketCount packetCount) {
    if (packetCount > packetCapacity_)
        throw std::invalid_argument("Error setting packet count: it exceeds the buffer's packet capacity");
    packetCount_ = packetCount;
}

void AVAudioCompressedBuffer::setByteLength(UInt32 byteLength) {
    if (byteLength > byteCapacity_)
        throw std::invalid_argument("Error setting byte length: it exceeds the buffer's byte capacity");
    byteLength_ = byteLength;
    // Kept in step with byteLength_ so readers of the buffer list see only the valid bytes.
    mutableAudioBufferList()->mBuffers[0].mDataByteSize = byteLength;
}

} // namespace avfaudio
