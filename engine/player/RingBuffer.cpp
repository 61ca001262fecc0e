/*
 * Implements the single-producer single-consumer byte ring: each side takes a two-segment view of
 * its free or filled region, copies through it and then publishes its new position with a release
 * store that the other side reads with acquire. The producer alone moves the write position and
 * the consumer alone the read position, so no lock is needed.
 */
#include "engine/player/RingBuffer.h"

#include "engine/player/RingCapacity.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <new>
#include <optional>

namespace spsc {

bool RingBuffer::allocate(std::size_t minimumCapacity) noexcept {
    const std::optional<std::size_t> capacity = RingCapacity(minimumCapacity);
    if (!capacity)
        return false;
    // Freeing before allocating means the old and the new storage are never held together.
    buffer_.reset();
    capacity_ = 0;
    capacityMask_ = 0;
    writePosition_.store(0, std::memory_order_relaxed);
    readPosition_.store(0, std::memory_order_relaxed);
    // Left uninitialised: a byte is read only after it was written.
    buffer_.reset(new (std::nothrow) std::byte[*capacity]);
    if (!buffer_)
        return false;
    capacity_ = *capacity;
    // The capacity is a power of two, so masking maps positions to indexes: with capacity 8 the
    // mask is 7 and position 13 lands at index 5.
    capacityMask_ = *capacity - 1;
    return true;
}

std::size_t RingBuffer::freeSpace() const noexcept {
    const std::uint64_t write = writePosition_.load(std::memory_order_relaxed);
    // Acquire on the consumer's position pairs with its release in publishRead, so the bytes it
    // finished reading are done with before the producer reuses them.
    const std::uint64_t read = readPosition_.load(std::memory_order_acquire);
    return capacity_ - static_cast<std::size_t>(write - read);
}

std::size_t RingBuffer::availableBytes() const noexcept {
    const std::uint64_t write = writePosition_.load(std::memory_order_acquire);
    const std::uint64_t read = readPosition_.load(std::memory_order_relaxed);
    return static_cast<std::size_t>(write - read);
}

RingBuffer::Vector RingBuffer::writeVector() const noexcept {
    const std::size_t free = freeSpace();
    const std::size_t index = writePosition_.load(std::memory_order_relaxed) & capacityMask_;
    // For capacity 8, write 13 and read 10: free is 5, the index is 5, the first segment runs 3
    // bytes to the storage's end and the second 2 bytes from its start.
    const std::size_t first = std::min(free, capacity_ - index);
    return {Segment{buffer_.get() + index, first}, Segment{buffer_.get(), free - first}};
}

RingBuffer::Vector RingBuffer::readVector() const noexcept {
    const std::size_t available = availableBytes();
    const std::size_t index = readPosition_.load(std::memory_order_relaxed) & capacityMask_;
    const std::size_t first = std::min(available, capacity_ - index);
    return {Segment{buffer_.get() + index, first}, Segment{buffer_.get(), available - first}};
}

void RingBuffer::commitWrite(std::size_t count) noexcept {
    NSAssert(count <= freeSpace(), "Logic error: Write committing more than available free space");
    publishWrite(count);
}

void RingBuffer::commitRead(std::size_t count) noexcept {
    NSAssert(count <= availableBytes(), "Logic error: Read committing more than available data");
    publishRead(count);
}

bool RingBuffer::write(const void *bytes, std::size_t count) noexcept {
    Vector vector = writeVector();
    if (vector[0].size + vector[1].size < count)
        return false;
    copyIn(vector, bytes, count);
    publishWrite(count);
    return true;
}

std::size_t RingBuffer::read(void *bytes, std::size_t count) noexcept {
    Vector vector = readVector();
    // A zero count answers 0 just like a short read, so the caller cannot tell it from an empty
    // ring.
    if (count == 0 || vector[0].size + vector[1].size < count)
        return 0;
    copyOut(vector, bytes, count);
    publishRead(count);
    return count;
}

void RingBuffer::copyIn(Vector &vector, const void *from, std::size_t count) noexcept {
    const auto *source = static_cast<const std::byte *>(from);
    // copyIn advances the vector it is given, so successive calls, as in writeValues, continue
    // where the previous one stopped.
    for (Segment &segment : vector) {
        const std::size_t n = std::min(count, segment.size);
        if (n == 0)
            continue;
        std::memcpy(segment.data, source, n);
        segment.data += n;
        segment.size -= n;
        source += n;
        count -= n;
    }
}

void RingBuffer::copyOut(Vector &vector, void *to, std::size_t count) noexcept {
    auto *destination = static_cast<std::byte *>(to);
    for (Segment &segment : vector) {
        const std::size_t n = std::min(count, segment.size);
        if (n == 0)
            continue;
        std::memcpy(destination, segment.data, n);
        segment.data += n;
        segment.size -= n;
        destination += n;
        count -= n;
    }
}

} // namespace spsc
