#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace avfaudio::detail {

// A node's last render time, written by the render thread and read from any other without a lock:
// a sequence counter that is odd while a write is under way (a seqlock). The fields are stored with
// release and loaded with acquire rather than ordered by fences: a reader that sees a field of a newer
// write then sees that write's odd count, which ThreadSanitizer can follow (it cannot follow fences).
class RenderTimeSlot {
public:
    struct Time {
        std::int64_t sampleTime;
        std::uint64_t hostTime;
        double sampleRate;
    };

    // Render thread only.
    void write(const Time &time) noexcept {
        const auto sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        sampleTime_.store(time.sampleTime, std::memory_order_release);
        hostTime_.store(time.hostTime, std::memory_order_release);
        sampleRate_.store(time.sampleRate, std::memory_order_release);
        valid_.store(true, std::memory_order_release);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    // While nothing renders.
    void invalidate() noexcept {
        const auto sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        valid_.store(false, std::memory_order_release);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    std::optional<Time> read() const noexcept {
        for (;;) {
            const auto before = sequence_.load(std::memory_order_acquire);
            if (before & 1)
                continue;
            const Time time{sampleTime_.load(std::memory_order_acquire), hostTime_.load(std::memory_order_acquire),
                            sampleRate_.load(std::memory_order_acquire)};
            const bool valid = valid_.load(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before)
                return valid ? std::optional<Time>(time) : std::nullopt;
        }
    }

private:
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<std::int64_t> sampleTime_{0};
    std::atomic<std::uint64_t> hostTime_{0};
    std::atomic<double> sampleRate_{0};
    std::atomic<bool> valid_{false};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free &&
                  std::atomic<double>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
};

} // namespace avfaudio::detail
