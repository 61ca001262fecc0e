/*
 * Producers (setVolume, schedule) write under the producers_ mutex into atomics and the event
 * ring, while apply on the render thread reads them without locking. Scheduled events pass from
 * queue_ into pending_, which is kept sorted by sample time. apply cuts each cycle at the frames
 * where events fall, starts each event with begin and scales the spans in between with scale.
 * outstanding_ counts events in both queue_ and pending_, so schedule refuses a 65th before
 * pending_ could overflow, and applied_ mirrors gain_ for readers on other threads.
 */
#include "platform/avfaudio/detail/MixerVolume.h"

namespace avfaudio::detail {

void MixerVolume::setVolume(float volume) noexcept {
    std::lock_guard lock(producers_);
    // requested_ may be relaxed because the release increment of requests_ below publishes it to
    // apply's acquire load.
    requested_.store(volume, std::memory_order_relaxed);
    applied_.store(volume, std::memory_order_release);
    requests_.fetch_add(1, std::memory_order_release);
}

bool MixerVolume::schedule(std::int64_t sampleTime, std::uint32_t rampFrames, float value) noexcept {
    std::lock_guard lock(producers_);
    // Counting pending_ as well as the ring keeps queued plus pending at 64 or fewer, the size of
    // pending_, so every event takeQueued pops has room.
    if (outstanding_.load(std::memory_order_acquire) >= ParameterEventQueue::kCapacity)
        return false;
    if (!queue_.push(ParameterEvent{sampleTime, rampFrames, 0, value}))
        return false;
    outstanding_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void MixerVolume::dropScheduled() noexcept {
    std::lock_guard lock(producers_);
    ParameterEvent event;
    while (queue_.pop(event)) {
    }
    pendingCount_ = 0;
    rampLength_ = rampDone_ = 0;
    outstanding_.store(0, std::memory_order_release);
    // With no ramp left, volume() reports the gain the render thread now holds.
    applied_.store(gain_, std::memory_order_release);
}

void MixerVolume::takeQueued() noexcept {
    ParameterEvent event;
    while (pendingCount_ < pending_.size() && queue_.pop(event)) {
        // Insertion keeps the events in time order, and equal times in the order scheduled.
        std::size_t at = pendingCount_;
        while (at > 0 && pending_[at - 1].sampleTime > event.sampleTime) {
            pending_[at] = pending_[at - 1];
            --at;
        }
        pending_[at] = event;
        ++pendingCount_;
    }
}

void MixerVolume::begin(const ParameterEvent &event) noexcept {
    // A zero-length ramp jumps at once; otherwise the ramp starts from the current gain, even
    // partway through another ramp.
    if (event.rampFrames == 0) {
        gain_ = event.value;
        rampLength_ = rampDone_ = 0;
    } else {
        rampFrom_ = gain_;
        rampTo_ = event.value;
        rampLength_ = event.rampFrames;
        rampDone_ = 0;
    }
}

void MixerVolume::scale(float *const *channels, std::size_t channelCount, std::size_t from, std::size_t to) noexcept {
    while (from < to) {
        if (rampDone_ < rampLength_) {
            // Frame k of a ramp of n has gain from + (to − from) × k / n: the last one lands on the value.
            ++rampDone_;
            // Example: a ramp from 1 to 0 over 4 frames scales the frames by 0.75, 0.5, 0.25 and
            // then exactly 0.
            gain_ = static_cast<float>(rampFrom_ + (rampTo_ - rampFrom_) * rampDone_ / rampLength_);
            if (rampDone_ == rampLength_)
                gain_ = static_cast<float>(rampTo_);
            for (std::size_t c = 0; c < channelCount; ++c)
                channels[c][from] *= gain_;
            ++from;
            continue;
        }
        // Unity leaves the samples as they are, bit for bit.
        if (gain_ != 1.0f) {
            for (std::size_t c = 0; c < channelCount; ++c) {
                float *samples = channels[c];
                for (std::size_t i = from; i < to; ++i)
                    samples[i] *= gain_;
            }
        }
        // Once no ramp is running, the rest of the span has one gain and is scaled in a single
        // pass.
        from = to;
    }
}

void MixerVolume::apply(float *const *channels, std::size_t channelCount, std::size_t frames,
                        std::int64_t start) noexcept {
    const std::uint64_t requests = requests_.load(std::memory_order_acquire);
    // A setVolume since the last cycle overrides the gain and cancels any ramp; pending events
    // stay and may still change the gain later in this cycle.
    if (requests != requestsSeen_) {
        requestsSeen_ = requests;
        gain_ = requested_.load(std::memory_order_relaxed);
        rampLength_ = rampDone_ = 0;
    }
    takeQueued();
    // Taken before the loop: applied_ is stored only when an event or ramp was in play, so a
    // steady gain costs no atomic store.
    const bool changing = pendingCount_ > 0 || rampDone_ < rampLength_;
    std::size_t done = 0;
    std::size_t used = 0;
    while (done < frames) {
        // Events due at or before this frame (a past one at the cycle's start) take effect here.
        while (used < pendingCount_ && pending_[used].sampleTime <= start + static_cast<std::int64_t>(done)) {
            begin(pending_[used]);
            ++used;
        }
        std::size_t until = frames;
        // Example: with start 1000, frames 512 and the next event at 1100, until is 100, so frames
        // 0–99 keep the old gain and the event begins at done 100. An event at 2000 lies beyond
        // this cycle, and until stays 512.
        if (used < pendingCount_ && pending_[used].sampleTime - start < static_cast<std::int64_t>(frames))
            until = static_cast<std::size_t>(pending_[used].sampleTime - start);
        scale(channels, channelCount, done, until);
        done = until;
    }
    if (used > 0) {
        // Shifting the unused events to the front keeps pending_ sorted for the next cycle; only
        // then does outstanding_ drop, which lets schedule accept more.
        for (std::size_t i = used; i < pendingCount_; ++i)
            pending_[i - used] = pending_[i];
        pendingCount_ -= used;
        outstanding_.fetch_sub(static_cast<std::uint32_t>(used), std::memory_order_acq_rel);
    }
    if (changing)
        applied_.store(gain_, std::memory_order_release);
}

} // namespace avfaudio::detail
