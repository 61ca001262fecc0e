#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/avfaudio/detail/ParameterEventQueue.h"

namespace avfaudio::detail {

// The mixer's output volume: set at once from any thread, or scheduled at a sample time of the
// mixer's render timeline (optionally ramped linearly), and applied by the render thread exactly
// from that sample on. At most 64 scheduled events wait at a time.
class MixerVolume {
public:
    MixerVolume() = default;
    MixerVolume(const MixerVolume &) = delete;
    MixerVolume &operator=(const MixerVolume &) = delete;

    // Any thread but the render thread.
    float volume() const noexcept { return applied_.load(std::memory_order_acquire); }
    // Takes effect at the next cycle's start, cancelling a ramp under way.
    void setVolume(float volume) noexcept;
    // False when 64 events wait already.
    bool schedule(std::int64_t sampleTime, std::uint32_t rampFrames, float value) noexcept;
    // Drops every waiting event and any ramp; only while nothing renders.
    void dropScheduled() noexcept;

    // Render thread: scales frames frames of every channel, the first being sample time start.
    void apply(float *const *channels, std::size_t channelCount, std::size_t frames, std::int64_t start) noexcept;

private:
    void takeQueued() noexcept;
    void scale(float *const *channels, std::size_t channelCount, std::size_t from, std::size_t to) noexcept;
    void begin(const ParameterEvent &event) noexcept;

    // Shared.
    std::mutex producers_; // serializes schedulers; the render thread never takes it
    ParameterEventQueue queue_;
    std::atomic<std::uint32_t> outstanding_{0}; // queued or pending
    std::atomic<float> applied_{1.0f};
    std::atomic<float> requested_{1.0f};
    std::atomic<std::uint64_t> requests_{0};
    static_assert(std::atomic<float>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free);

    // Render thread only (and the caller while nothing renders).
    std::uint64_t requestsSeen_ = 0;
    float gain_ = 1.0f;
    double rampFrom_ = 0;
    double rampTo_ = 0;
    std::uint32_t rampLength_ = 0;
    std::uint32_t rampDone_ = 0;
    std::array<ParameterEvent, ParameterEventQueue::kCapacity> pending_{}; // by sample time
    std::size_t pendingCount_ = 0;
};

} // namespace avfaudio::detail
