#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace spsc {

// A lock-free ring of bytes between exactly one producer thread and one consumer thread. Neither
// side blocks, allocates or locks after allocate, so either may be a real-time thread.
//
// Positions are byte counters that only grow; available = write − read, free space = capacity −
// available, and a position's place in the storage is position AND (capacity − 1). Records move
// whole: a record written with writeValues is seen by the consumer complete or not at all.
class RingBuffer {
public:
    // Where bytes can be written or read: up to two segments, the second from the storage's start.
    struct Segment {
        std::byte *data = nullptr;
        std::size_t size = 0;
    };
    using Vector = std::array<Segment, 2>;

    RingBuffer() noexcept = default;
    ~RingBuffer() = default;
    RingBuffer(const RingBuffer &) = delete;
    RingBuffer &operator=(const RingBuffer &) = delete;

    // Capacity becomes the smallest power of two not below the request, positions 0. Refuses
    // (ring unchanged) a request below 2 or above 2^63; a failed allocation leaves the ring empty
    // with capacity 0. Not thread-safe: neither side may use the ring meanwhile.
    bool allocate(std::size_t minimumCapacity) noexcept;

    std::size_t capacity() const noexcept { return capacity_; }
    // Producer side.
    std::size_t freeSpace() const noexcept;
    // Consumer side.
    std::size_t availableBytes() const noexcept;

    Vector writeVector() const noexcept;
    Vector readVector() const noexcept;
    // count must not exceed freeSpace() (an assertion).
    void commitWrite(std::size_t count) noexcept;
    // count must not exceed availableBytes() (an assertion).
    void commitRead(std::size_t count) noexcept;

    // Copies the values back to back, without padding, and commits them together; false, with
    // nothing written, when they do not fit.
    template <typename... Values>
    requires(std::is_trivially_copyable_v<Values> &&...) bool writeValues(const Values &...values) noexcept {
        const std::size_t size = (sizeof(Values) + ...);
        Vector vector = writeVector();
        if (vector[0].size + vector[1].size < size)
            return false;
        if (vector[0].size >= size) {
            // The common case: one piece, no split field.
            std::byte *to = vector[0].data;
            ((std::memcpy(to, &values, sizeof(Values)), to += sizeof(Values)), ...);
        } else {
            (copyIn(vector, &values, sizeof(Values)), ...);
        }
        publishWrite(size);
        return true;
    }

    // Reads values written by writeValues; false, with nothing consumed, when fewer bytes are there.
    template <typename... Values>
    requires(std::is_trivially_copyable_v<Values> &&...) bool readValues(Values &...values) noexcept {
        const std::size_t size = (sizeof(Values) + ...);
        Vector vector = readVector();
        if (vector[0].size + vector[1].size < size)
            return false;
        (copyOut(vector, &values, sizeof(Values)), ...);
        publishRead(size);
        return true;
    }

    // The count bytes as one record: all of them, or nothing (false) when they do not fit.
    bool write(const void *bytes, std::size_t count) noexcept;
    // Copies and consumes count bytes when that many are there and answers count; otherwise 0.
    std::size_t read(void *bytes, std::size_t count) noexcept;

private:
    // The commits once the count is known to fit: each side alone writes its position.
    void publishWrite(std::size_t count) noexcept {
        writePosition_.store(writePosition_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    void publishRead(std::size_t count) noexcept {
        readPosition_.store(readPosition_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    // Copies into (out of) the vector's segments from their front, advancing them.
    static void copyIn(Vector &vector, const void *from, std::size_t count) noexcept;
    static void copyOut(Vector &vector, void *to, std::size_t count) noexcept;

    std::unique_ptr<std::byte[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t capacityMask_ = 0;
    // Apart, so that each side's writes do not evict the other's line.
    alignas(64) std::atomic<std::uint64_t> writePosition_{0};
    alignas(64) std::atomic<std::uint64_t> readPosition_{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

} // namespace spsc
