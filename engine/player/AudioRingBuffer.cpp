/*
 * Implements the single-producer, single-consumer ring of deinterleaved frames. allocate validates
 * the format and capacity, then lays out one zeroed block of channel pointers followed by one area
 * per channel, and resets both positions. write runs on the producer: it copies frames in at the
 * write position, masked into the area, then publishes the new position with a release store. read
 * and discard run on the consumer: read copies frames out, publishes the read position and
 * zero-fills what it could not supply, and discard jumps the read position to the write position.
 * Each side's acquire load of the other's position pairs with that release store.
 */
#include "engine/player/AudioRingBuffer.h"

#include "engine/player/RingCapacity.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace spsc {

namespace {

// Upper bound used by allocate to reject sizes whose byte count would not fit in 64 bits.
constexpr std::uint64_t kMaximum = std::numeric_limits<std::uint64_t>::max();

} // namespace

// Interleaved formats are refused because each channel needs its own contiguous area here.
bool AudioRingBuffer::allocate(const AudioStreamBasicDescription &format, std::size_t minimumFrames) noexcept {
    const std::uint64_t bytesPerFrame = format.mBytesPerFrame;
    const std::uint64_t channels = format.mChannelsPerFrame;
    if ((format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0 || bytesPerFrame == 0 || channels == 0)
        return false;
    // An empty result refuses the request before any member is touched, so a refused call leaves
    // the ring as it was.
    const std::optional<std::size_t> capacity = RingCapacity(minimumFrames);
    if (!capacity)
        return false;
    // (capacity × bytes per frame + a pointer) × channels must not overflow.
    if (*capacity > std::min(kMaximum / bytesPerFrame, (kMaximum / channels - sizeof(std::byte *)) / bytesPerFrame))
        return false;

    // State is cleared only after every check has passed. If calloc then fails, the ring is left
    // empty with capacity 0, which makes write, read and discard return at once.
    channels_.reset();
    capacity_ = 0;
    capacityMask_ = 0;
    writePosition_.store(0, std::memory_order_relaxed);
    readPosition_.store(0, std::memory_order_relaxed);
    format_ = {};

    const std::uint64_t area = *capacity * bytesPerFrame;
    // Example: 2 channels, capacity 1024 and 4 bytes per frame give an area of 4096 bytes and a
    // block of (4096 + 8) × 2 = 8208 bytes. That is 16 bytes of pointers, then 8192 bytes of
    // areas.
    void *block = std::calloc(1, (area + sizeof(std::byte *)) * channels);
    if (block == nullptr)
        return false;
    channels_.reset(static_cast<std::byte **>(block));
    // The areas begin right after the channel pointer array, so channel c starts at areas + c ×
    // area.
    std::byte *areas = reinterpret_cast<std::byte *>(channels_.get() + channels);
    for (std::uint64_t c = 0; c < channels; ++c)
        channels_[c] = areas + c * area;
    capacity_ = *capacity;
    // Masking works because capacity is a power of two. For example, capacity 1024 and position
    // 1500 give index 1500 & 1023 = 476.
    capacityMask_ = *capacity - 1;
    format_ = format;
    return true;
}

std::uint64_t AudioRingBuffer::freeSpace() const noexcept {
    // The producer reads its own position relaxed. The acquire on the read position means the
    // consumer has finished copying frames out before the producer overwrites them. Unsigned
    // subtraction stays correct even if the counters wrap.
    return capacity_ - (writePosition_.load(std::memory_order_relaxed) - readPosition_.load(std::memory_order_acquire));
}

std::uint64_t AudioRingBuffer::availableFrames() const noexcept {
    // Both loads are acquire because any thread may call this.
    return writePosition_.load(std::memory_order_acquire) - readPosition_.load(std::memory_order_acquire);
}

std::uint64_t AudioRingBuffer::write(const AudioBufferList *bufferList, std::uint64_t frameCount) noexcept {
    if (bufferList == nullptr || frameCount == 0 || capacity_ == 0)
        return 0;
    const std::uint64_t free = freeSpace();
    if (free == 0)
        return 0;
    const std::uint64_t n = std::min(free, frameCount);
    const std::uint64_t bytesPerFrame = format_.mBytesPerFrame;
    const std::uint64_t position = writePosition_.load(std::memory_order_relaxed);
    const std::uint64_t index = position & capacityMask_;
    // first is the number of frames that fit before the end of the area. Example: capacity 8,
    // index 6 and n 5 give first 2; the remaining 3 frames go to the start of the area.
    const std::uint64_t first = std::min(n, capacity_ - index);
    // Only channels present in both the list and the format are copied; any extra buffers are
    // ignored.
    const UInt32 buffers = std::min(bufferList->mNumberBuffers, format_.mChannelsPerFrame);
    for (UInt32 i = 0; i < buffers; ++i) {
        const AudioBuffer &src = bufferList->mBuffers[i];
        const auto *source = static_cast<const std::byte *>(src.mData);
        std::uint64_t srcOffset = 0;
        std::uint64_t byteCount = first * bytesPerFrame;
        NSAssert(srcOffset + byteCount <= src.mDataByteSize, "srcOffset + byteCount <= src->mBuffers[i].mDataByteSize");
        std::memcpy(channels_[i] + index * bytesPerFrame, source, byteCount);
        if (first < n) {
            srcOffset = byteCount;
            byteCount = (n - first) * bytesPerFrame;
            NSAssert(srcOffset + byteCount <= src.mDataByteSize,
                     "srcOffset + byteCount <= src->mBuffers[i].mDataByteSize");
            std::memcpy(channels_[i], source + srcOffset, byteCount);
        }
    }
    // This is stored only after every channel has been copied. The release store makes those bytes
    // visible to a consumer that acquires this position.
    writePosition_.store(position + n, std::memory_order_release);
    return n;
}

std::uint64_t AudioRingBuffer::read(AudioBufferList *bufferList, std::uint64_t frameCount) noexcept {
    if (bufferList == nullptr || frameCount == 0 || capacity_ == 0)
        return 0;
    const std::uint64_t position = readPosition_.load(std::memory_order_relaxed);
    // The acquire pairs with the release store in write, so the frames counted here are already in
    // the areas.
    const std::uint64_t available = writePosition_.load(std::memory_order_acquire) - position;
    // With nothing buffered, every buffer in the list is zeroed whole, so the caller receives
    // silence.
    if (available == 0) {
        for (UInt32 i = 0; i < bufferList->mNumberBuffers; ++i)
            std::memset(bufferList->mBuffers[i].mData, 0, bufferList->mBuffers[i].mDataByteSize);
        return 0;
    }
    const std::uint64_t n = std::min(available, frameCount);
    const std::uint64_t bytesPerFrame = format_.mBytesPerFrame;
    const std::uint64_t index = position & capacityMask_;
    const std::uint64_t first = std::min(n, capacity_ - index);
    const UInt32 buffers = std::min(bufferList->mNumberBuffers, format_.mChannelsPerFrame);
    for (UInt32 i = 0; i < buffers; ++i) {
        AudioBuffer &dst = bufferList->mBuffers[i];
        auto *destination = static_cast<std::byte *>(dst.mData);
        std::uint64_t dstOffset = 0;
        std::uint64_t byteCount = first * bytesPerFrame;
        NSAssert(dstOffset + byteCount <= dst.mDataByteSize, "dstOffset + byteCount <= dst->mBuffers[i].mDataByteSize");
        std::memcpy(destination, channels_[i] + index * bytesPerFrame, byteCount);
        if (first < n) {
            dstOffset = byteCount;
            byteCount = (n - first) * bytesPerFrame;
            NSAssert(dstOffset + byteCount <= dst.mDataByteSize,
                     "dstOffset + byteCount <= dst->mBuffers[i].mDataByteSize");
            std::memcpy(destination + dstOffset, channels_[i], byteCount);
        }
    }
    // The release store tells the producer, through its acquire in freeSpace, that these frames
    // may be overwritten.
    readPosition_.store(position + n, std::memory_order_release);
    // Example: frameCount 512, n 300 and 4 bytes per frame zero 212 × 4 = 848 bytes starting at
    // byte offset 1200 in each buffer.
    if (n < frameCount) {
        for (UInt32 i = 0; i < bufferList->mNumberBuffers; ++i) {
            const std::uint64_t byteOffset = n * bytesPerFrame;
            const std::uint64_t byteCount = (frameCount - n) * bytesPerFrame;
            NSAssert(byteOffset + byteCount <= bufferList->mBuffers[i].mDataByteSize,
                     "byteOffset + byteCount <= bufferList->mBuffers[i].mDataByteSize");
            std::memset(static_cast<std::byte *>(bufferList->mBuffers[i].mData) + byteOffset, 0, byteCount);
        }
    }
    return n;
}

void AudioRingBuffer::discard() noexcept {
    if (capacity_ == 0)
        return;
    // Everything written up to this load is dropped; frames the producer writes afterwards stay
    // readable. The store is skipped when nothing is buffered.
    const std::uint64_t write = writePosition_.load(std::memory_order_acquire);
    if (write != readPosition_.load(std::memory_order_relaxed))
        readPosition_.store(write, std::memory_order_release);
}

} // namespace spsc
