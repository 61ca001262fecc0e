#pragma once

#include "platform/coreaudio/AudioBufferList.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace spsc {

// A lock-free ring of deinterleaved audio frames between exactly one producer thread and one
// consumer thread: one contiguous area per channel, so a buffer list moves with one or two copies
// per channel. Neither side blocks, allocates or locks after allocate.
//
// Positions are frame counters that only grow (the write position counts every frame ever
// written); available = write − read, free space = capacity − available.
class AudioRingBuffer {
public:
    AudioRingBuffer() noexcept = default;
    ~AudioRingBuffer() = default;
    AudioRingBuffer(const AudioRingBuffer &) = delete;
    AudioRingBuffer &operator=(const AudioRingBuffer &) = delete;

    // For a non-interleaved format with channels and a non-zero bytes per frame (the size of one
    // frame of one channel); capacity the smallest power of two not below minimumFrames (from 2 to
    // 2^63), and no larger than one block of (capacity × bytes per frame + 8) × channels bytes can
    // be. Refuses otherwise with the ring unchanged; a failed allocation leaves it empty. Not
    // thread-safe: neither side may use the ring meanwhile.
    bool allocate(const AudioStreamBasicDescription &format, std::size_t minimumFrames) noexcept;

    std::uint64_t capacity() const noexcept { return capacity_; }
    // Producer side.
    std::uint64_t freeSpace() const noexcept;
    // Consumer side (and, being two atomic loads, any thread that only watches).
    std::uint64_t availableFrames() const noexcept;
    const AudioStreamBasicDescription &format() const noexcept { return format_; }

    // The frames written and read since allocation; each side knows its own exactly.
    std::uint64_t writePosition() const noexcept { return writePosition_.load(std::memory_order_acquire); }
    std::uint64_t readPosition() const noexcept { return readPosition_.load(std::memory_order_acquire); }

    // Producer: copies min(free space, frameCount) frames from the start of the list's buffers (one
    // per channel) and answers how many; 0 for no list, no frames, no storage or a full ring.
    std::uint64_t write(const AudioBufferList *bufferList, std::uint64_t frameCount) noexcept;
    // Consumer: copies min(available, frameCount) frames to the start of the list's buffers (one per
    // channel) and zero-fills them from there to frameCount; an empty ring zero-fills the buffers
    // whole. Answers the frames read; 0 for no list, no frames or no storage.
    std::uint64_t read(AudioBufferList *bufferList, std::uint64_t frameCount) noexcept;
    // Consumer: drops everything readable.
    void discard() noexcept;

private:
    struct FreeDeleter {
        void operator()(void *block) const noexcept { std::free(block); }
    };

    // One block: the channel pointers, then the channel areas.
    std::unique_ptr<std::byte *[], FreeDeleter> channels_;
    std::uint64_t capacity_ = 0;
    std::uint64_t capacityMask_ = 0;
    // Apart, so that each side's writes do not evict the other's line.
    alignas(64) std::atomic<std::uint64_t> writePosition_{0};
    alignas(64) std::atomic<std::uint64_t> readPosition_{0};
    AudioStreamBasicDescription format_{};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

} // namespace spsc
