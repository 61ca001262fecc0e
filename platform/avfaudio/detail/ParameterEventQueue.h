#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace avfaudio::detail {

// One scheduled parameter change: at a sample time, reached over rampFrames frames.
struct ParameterEvent {
    std::int64_t sampleTime;
    std::uint32_t rampFrames;
    std::uint64_t address;
    float value;
};

// The scheduled parameter events on their way to the render thread: a single-producer,
// single-consumer ring of 64 events. Producers serialize among themselves (off the render thread);
// the render thread consumes without waiting for anything.
class ParameterEventQueue {
public:
    static constexpr std::size_t kCapacity = 64;

    // False when the ring is full.
    bool push(const ParameterEvent &event) noexcept {
        const auto tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == kCapacity)
            return false;
        events_[tail % kCapacity] = event;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    bool pop(ParameterEvent &event) noexcept {
        const auto head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        event = events_[head % kCapacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    bool empty() const noexcept {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

private:
    std::array<ParameterEvent, kCapacity> events_{};
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> tail_{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

} // namespace avfaudio::detail
