#pragma once

#include "engine/decoding/AVAudioFormat+KMRFormatName.h"
#include "engine/player/AudioPlayer.h"
#include "engine/player/AudioPlayerDecoderState.h"
#include "engine/player/KMRAudioPlayer.h"
#include "platform/os/Lock.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>

namespace kmr {

// What tests and benchmarks see of a player's insides: its rings, flags and events queue.
class AudioPlayerProbe {
public:
    static AudioPlayer &player(KMRAudioPlayer &player) { return *player._player; }

    static spsc::AudioRingBuffer &audioRing(AudioPlayer &player) { return player.audioRingBuffer_; }
    static spsc::RingBuffer &decodingEvents(AudioPlayer &player) { return player.decodingEvents_; }
    static spsc::RingBuffer &renderingEvents(AudioPlayer &player) { return player.renderingEvents_; }
    static const std::shared_ptr<dispatch::DispatchQueue> &eventQueue(AudioPlayer &player) {
        return player.eventQueue_;
    }
    static std::thread::id eventThreadID(AudioPlayer &player) { return player.eventThread_.get_id(); }
    static std::thread::id decodingThreadID(AudioPlayer &player) { return player.decodingThread_.get_id(); }
    static void signalEventThread(AudioPlayer &player) { player.eventSemaphore_->signal(); }
    // The rendering records the render callback keeps until the ring takes them. Only for the thread that
    // renders.
    static std::size_t pendingRenderingEventCount(AudioPlayer &player) { return player.pendingRenderingEventCount_; }
    static void signalDecodingThread(AudioPlayer &player) { player.decodingSemaphore_->signal(); }
    // Whether a muted player's render callback has picked the cycle that starts its new decoder. Only
    // for the thread that renders.
    static bool startIsScheduled(AudioPlayer &player) { return player.cyclesUntilStart_ >= 0; }
    static void setFlags(AudioPlayer &player, std::uint32_t flags) {
        player.flags_.store(flags, std::memory_order_release);
    }

    // Whether the decoding thread has nothing left to write: no queued decoder, and every state
    // decoded to its end or canceled.
    static bool decodingIsDone(AudioPlayer &player) {
        std::scoped_lock lock(player.queueLock_, player.activeDecodersLock_);
        return player.queuedDecoders_.empty() &&
               std::all_of(player.activeDecoders_.begin(), player.activeDecoders_.end(), [](const auto &state) {
                   return (state->loadFlags() &
                           (AudioPlayer::DecoderState::decodingComplete | AudioPlayer::DecoderState::isCanceled)) != 0;
               });
    }

    // Whether the decoding thread holds the next decoder back until everything before it has been
    // heard, because it decodes to another format than the graph's.
    static bool waitsForFormatChange(AudioPlayer &player) {
        const auto graph = player.sourceNode_->outputFormatForBus(0);
        std::scoped_lock lock(player.queueLock_, player.activeDecodersLock_);
        using State = AudioPlayer::DecoderState;
        for (const auto &state : player.activeDecoders_) {
            const std::uint32_t flags = state->loadFlags();
            if ((flags & (State::decodingComplete | State::isCanceled)) != 0)
                continue;
            const auto format = standardEquivalent(state->decoder->processingFormat());
            return (flags & State::decodingStarted) == 0 && format && !(*format == *graph);
        }
        if (player.queuedDecoders_.empty())
            return false;
        const auto next = standardEquivalent(player.queuedDecoders_.front()->processingFormat());
        return next && !(*next == *graph);
    }

    // Whether a thread waits for the engine lock, which the caller holds (in a modifyProcessingGraph block,
    // say): the lock's word reads 2, held with waiters (platform/os/Lock.cpp), once one has come.
    static bool engineLockHasWaiters(AudioPlayer &player) {
        static_assert(std::is_standard_layout_v<UnfairLock> && sizeof(UnfairLock) == sizeof(os_unfair_lock));
        const auto &lock = reinterpret_cast<const os_unfair_lock &>(player.engineLock_);
        return lock._os_unfair_lock_opaque.load(std::memory_order_acquire) == 2;
    }

    // Whether a thread holds the engine lock: the lock's word reads 1 or 2.
    static bool engineLockIsHeld(AudioPlayer &player) {
        const auto &lock = reinterpret_cast<const os_unfair_lock &>(player.engineLock_);
        return lock._os_unfair_lock_opaque.load(std::memory_order_acquire) != 0;
    }

    // Whether a thread waits to tell the delegate of the playback state while another tells it (the caller,
    // inside that message): glibc's word of the mutex reads 2, held with waiters, once one has come.
    static bool playbackStateTellHasWaiters(AudioPlayer &player) {
        return __atomic_load_n(&player.playbackStateTellLock_.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) == 2;
    }

    // Whether the decoding thread, waiting for a format change, has the graph render out what its
    // converters hold before the rebuild, and they still hold some.
    static bool graphIsDraining(AudioPlayer &player) { return player.engine_->graphIsDraining(); }

    static std::size_t queuedDecoderCount(AudioPlayer &player) {
        std::lock_guard lock(player.queueLock_);
        return player.queuedDecoders_.size();
    }

    // The decoders of the states listed, canceled ones too, in list order.
    static std::vector<AudioPlayer::Decoder> listedDecoders(AudioPlayer &player) {
        std::lock_guard lock(player.activeDecodersLock_);
        std::vector<AudioPlayer::Decoder> decoders;
        for (const auto &state : player.activeDecoders_)
            decoders.push_back(state->decoder);
        return decoders;
    }

    static std::uint64_t sequenceNumberOf(AudioPlayer &player, const AudioPlayer::Decoder &decoder) {
        std::lock_guard lock(player.activeDecodersLock_);
        for (const auto &state : player.activeDecoders_)
            if (state->decoder == decoder)
                return state->sequenceNumber;
        return 0;
    }

    // The decoding thread's producer side, for records made up by a test while that thread idles.
    static void submitDecodingErrorEvent(AudioPlayer &player, const foundation::NSErrorPtr &error) {
        player.submitDecodingErrorEvent(error);
    }
};

} // namespace kmr
