#pragma once

#include "engine/decoding/KMRAudioDecoding.h"
#include "engine/player/AudioRingBuffer.h"
#include "engine/player/KMRPlaybackValues.h"
#include "engine/player/RingBuffer.h"
#include "engine/player/UnfairLock.h"
#include "platform/avfaudio/AVAudioEngine.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/avfaudio/AVAudioSourceNode.h"
#include "platform/coreaudio/AudioTimeStamp.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Logger.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

class KMRAudioPlayer;

namespace kmr {

// The engine's gapless player: plays a queue of PCM decoders through an audio-engine graph whose
// source node renders from a lock-free audio ring. The decoding thread decodes ahead into the ring,
// joining decoders of the graph's format without a gap and rebuilding the graph for the others; the
// render callback plays the ring and records what it played; the event thread turns the records
// into the delegate's messages, those timed to the output's host time through the events queue.
// KMRAudioPlayer owns one and forwards to it; every delegate message goes through that owner.
//
// Locks: the queue lock, the decoder-state lock, the engine lock and the now-playing lock. The
// queue lock comes before the decoder-state lock, or both are taken together; none is held while a
// delegate method runs but the engine lock during audioPlayerReconfigureProcessingGraph. The
// render callback takes none. Two mutexes are held over delegate messages, so that they come in
// the order of the changes they tell of: one over a change of what plays, one over the playback state.
class AudioPlayer {
public:
    using Decoder = std::shared_ptr<KMRPCMDecoding>;

    // The player flags.
    struct Flags {
        // The engine runs.
        static constexpr std::uint32_t engineIsRunning = 1u << 0;
        // The render callback delivers audio.
        static constexpr std::uint32_t isPlaying = 1u << 1;
        // The render callback is silent without consuming the ring, until the new decoder's audio is there.
        static constexpr std::uint32_t isMuted = 1u << 2;
        // The next render cycles discard what the ring holds (from drainStart_ on).
        static constexpr std::uint32_t drainRequired = 1u << 3;
        // Muted, the ring holds a full load of the new decoder: the render callback picks the cycle that
        // starts it, far enough ahead for the delegate to hear of it first.
        static constexpr std::uint32_t readyToStart = 1u << 4;
        // The delegate has heard of that start; the render callback waits for it a while at most.
        static constexpr std::uint32_t startTold = 1u << 5;
    };

    class DecoderState;

    // Frames decoded at a time, and the audio ring's size.
    static constexpr avfaudio::AVAudioFrameCount kChunkFrames = 2048;
    static constexpr std::size_t kAudioRingFrames = 16384;

    // Builds the rings, the threads and the graph (source node into the main mixer), or logs and
    // throws a std::runtime_error (a std::system_error when a thread cannot start).
    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer &) = delete;
    AudioPlayer &operator=(const AudioPlayer &) = delete;

    // The facade the delegate messages go through.
    void setOwner(std::weak_ptr<KMRAudioPlayer> owner);

    // The queue.
    bool enqueueDecoder(Decoder decoder, bool forImmediatePlayback, foundation::NSErrorPtr *error = nullptr);
    // Enqueues the decoder unless the completed one was canceled: refused (false, no error) atomically
    // against a stop, a reset or an immediate enqueue, which clear the queue and cancel under the same locks.
    bool enqueueDecoderAfter(Decoder decoder, const Decoder &completed, foundation::NSErrorPtr *error = nullptr);
    // Whether a decoder taken from the queue was canceled, or its cancellation asked for.
    bool decoderWasCanceled(const Decoder &decoder) const;
    void cancelActiveDecoders();
    void clearQueue();
    // Both at once, under the queue lock and the decoder-state lock.
    void clearQueueAndCancelActiveDecoders();
    bool queueIsEmpty() const;
    Decoder currentDecoder() const;
    bool isReady() const;
    Decoder nowPlaying() const;
    // Changes what plays and tells the delegate; a canceled decoder changes nothing. Changes and their
    // messages follow one another in one order from the event thread and the events queue alike.
    void setNowPlaying(const Decoder &nowPlaying);

    // The engine's own running state, not the flag.
    bool engineIsRunning() const;
    std::uint32_t loadFlags() const noexcept { return flags_.load(std::memory_order_acquire); }
    KMRAudioPlayerPlaybackState playbackState() const;

    // Whether a decoder of this processing format would join the graph's format without a rebuild.
    bool formatWillBeGaplessIfEnqueued(const avfaudio::AVAudioFormat &format) const;

    // How long the decoding thread sleeps once the ring (capacity C, free space F, rate R) is full:
    // 2.5 ms while more than a quarter is free, else the time to free a quarter, (C/4 − F) / R.
    static std::chrono::nanoseconds ringBufferWait(std::uint64_t capacity, std::uint64_t freeSpace,
                                                   double sampleRate) noexcept;

    // The source node's render block: the real-time path. Takes no lock, allocates nothing, logs
    // nothing, signals nothing.
    OSStatus render(bool &isSilence, const AudioTimeStamp &timeStamp, avfaudio::AVAudioFrameCount frameCount,
                    AudioBufferList *outputData) noexcept;

    // Transport.
    bool play(foundation::NSErrorPtr *error = nullptr);
    // Enqueues the decoder for immediate playback, then plays unless the decoder was canceled meanwhile (its
    // decoding failed at once): decided under the engine lock, which the stop of a player found with nothing
    // left takes too, so that the failure's stop either comes after the start or finds nothing started.
    bool playDecoder(Decoder decoder, foundation::NSErrorPtr *error = nullptr);
    // Play and toggle for a caller that chose them over a play of something new because something was
    // loaded: an engine that neither runs nor is held by a pause starts only while a decoder is queued or
    // being decoded (not canceled); else nothing starts and they answer false without an error. Decided under
    // the engine lock, which the stop of a player found with nothing left takes too, so that a decoder failing
    // after the caller looked either stops the started engine afterwards or is found gone.
    bool playLoaded(foundation::NSErrorPtr *error = nullptr);
    bool togglePlayPauseLoaded(foundation::NSErrorPtr *error = nullptr);
    // Both answer whether the engine runs.
    bool pause();
    bool resume();
    void stop();
    bool togglePlayPause(foundation::NSErrorPtr *error = nullptr);
    void reset();
    // Answers whether it ran.
    bool stopEngineIfRunning();
    // The stop at the end of audio, for a delegate that takes the end of audio over: stops the engine when
    // nothing is queued, listed or left to hear, unless a decoder is enqueued meanwhile, and tells of the
    // stopped state. Answers whether it stopped.
    bool stopAtEndOfAudio();

    // Position, time and seeking, on the first active decoder.
    KMRPlaybackPosition playbackPosition() const;
    KMRPlaybackTime playbackTime() const;
    bool getPlaybackPositionAndTime(KMRPlaybackPosition *playbackPosition, KMRPlaybackTime *playbackTime) const;
    bool seekInTime(double secondsToSkip);
    bool seekToTime(double timeInSeconds);
    bool seekToPosition(double position);
    bool seekToFrame(avfaudio::AVAudioFramePosition frame);
    bool supportsSeeking() const;

    // The output node's volume (element 0 is every channel).
    float volumeForChannel(UInt32 channel) const;
    bool setVolumeForChannel(float volume, UInt32 channel, foundation::NSErrorPtr *error = nullptr);
    AudioObjectID outputDeviceID() const;
    bool setOutputDeviceID(AudioObjectID outputDeviceID, foundation::NSErrorPtr *error = nullptr);

    // The graph.
    const std::shared_ptr<avfaudio::AVAudioSourceNode> &sourceNode() const noexcept { return sourceNode_; }
    std::shared_ptr<avfaudio::AVAudioMixerNode> mainMixerNode() const;
    std::shared_ptr<avfaudio::AVAudioOutputNode> outputNode() const;
    // Runs the block with the engine under the engine lock; the block must leave the main mixer feeding
    // the output node and must not start or stop the engine (assertions), nor call back into the player.
    void modifyProcessingGraph(const std::function<void(const std::shared_ptr<avfaudio::AVAudioEngine> &)> &block);
    void logProcessingGraphDescription(const oslog::Logger &log, oslog::Level type) const;
    void handleAudioEngineConfigurationChange(const void *engine,
                                              const std::optional<foundation::Dictionary> &userInfo);
    // On the thread of the device's announcement: tells the delegate of an overload of the engine's
    // output device, from the events queue.
    void handleOutputDeviceOverload(AudioObjectID device);

    // Whether the calling thread is one of the player's own: its two threads and its events queue.
    bool isOwnThread() const noexcept;

private:
    friend class AudioPlayerProbe;

    // Decoding thread.
    void processDecoders(std::stop_token stopToken);
    // Whether every frame the source node rendered has left the graph; when not, has the graph drain
    // (AVAudioEngine::drainGraph), the ring holding nothing more to play before the rebuild.
    bool graphIsDrained();
    bool configureProcessingGraphAndRingBufferForFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &format,
                                                        foundation::NSErrorPtr *error);
    void submitDecodingErrorEvent(const foundation::NSErrorPtr &error);
    // Writes a decoding record, or logs the failure at fault level: once for a run of records that do not
    // fit, as the decoding thread would otherwise log each one again on every pass while the event thread
    // is held up.
    bool writeDecodingEvent(std::uint32_t command, std::uint64_t sequenceNumber, std::string_view failure);

    // Event thread and events queue.
    void sequenceAndProcessEvents(std::stop_token stopToken);
    void processDecodingEvent(std::uint32_t command);
    void processRenderingEvent(std::uint32_t command);
    bool processDecodingStartedEvent();
    bool processDecodingCompleteEvent();
    bool processDecoderCanceledEvent();
    bool processDecodingErrorEvent();
    bool processFramesRenderedEvent();
    bool processStartScheduledEvent();
    // Whether the decoder completed without audio: none of it was or will be rendered. The decoder-state lock
    // is held.
    static bool yieldedNoAudio(const DecoderState &state);
    // Retires the decoders without audio first in the list, telling of their start and end.
    void passOverDecodersWithoutAudio();
    // Tells the delegate ahead of rendering of the starts and ends that the next render cycles will reach
    // if they go on as the last one went, so that it can act at their sample time. Answers how soon the
    // next one is to be told of (the maximum while none is foreseen), or nothing when the render timeline
    // tells nothing.
    std::optional<std::chrono::nanoseconds> announceUpcomingRenderingEvents();
    // How long the event thread sleeps, given that answer.
    std::chrono::nanoseconds eventWait(std::optional<std::chrono::nanoseconds> untilDue) const;
    // Schedules the timed message at the host time; sends the will-start (will-complete) message unless
    // it went out ahead of rendering.
    void handleRenderingWillStartEvent(const Decoder &decoder, std::uint64_t hostTime, bool announced);
    void handleRenderingWillCompleteEvent(const Decoder &decoder, std::uint64_t hostTime, bool announced);
    // Both for a decoder without audio, which starts and ends at the host time.
    void handleRenderingWithoutAudio(const Decoder &decoder, std::uint64_t hostTime, bool startAnnounced,
                                     bool completionAnnounced);
    // The timed messages, on the events queue; the owner is null when it is gone.
    void renderingStartedHeard(const std::shared_ptr<KMRAudioPlayer> &player, const Decoder &decoder);
    void renderingCompleteHeard(const std::shared_ptr<KMRAudioPlayer> &player, const Decoder &decoder);
    void sendDecodingComplete(const Decoder &decoder);
    // Log at error level when sent after the host time, unless told not to.
    void sendRenderingWillStart(const Decoder &decoder, std::uint64_t hostTime, bool logLateness = true);
    void sendRenderingWillComplete(const Decoder &decoder, std::uint64_t hostTime, bool logLateness = true);
    // The render timeline went on other than one cycle after another (a silent cycle, a drain, a start of
    // the engine): what was foreseen from an earlier cycle no longer holds.
    void breakRenderTimeline() noexcept { renderTimelineBreaks_.fetch_add(1, std::memory_order_acq_rel); }
    // A rendering record kept by the render callback until the ring takes it.
    struct PendingRenderingEvent {
        std::uint32_t command = 0;
        std::uint64_t eventNumber = 0;
        // For a scheduled start, its host time; for frames rendered, the last cycle's.
        std::uint64_t hostTime = 0;
        double rateScalar = 1;
        std::uint32_t frames = 0;
        std::uint32_t cycleFrames = 0;
        std::uint32_t lastCycleFrames = 0;
        std::uint32_t breaks = 0;
        std::uint64_t from = 0;
        // The sample time of the cycle after its last; none once the audio it tells of ended within one.
        std::optional<double> nextSampleTime = std::nullopt;
    };
    // Render callback only: writes the pending rendering records in order, as far as the ring takes them.
    void writePendingRenderingEvents() noexcept;
    bool writeRenderingEvent(const PendingRenderingEvent &event) noexcept;
    // Render callback only: writes the record unless an earlier one is still pending or it does not fit;
    // keeps it pending then, and answers false when no slot is left.
    bool writeOrKeepRenderingEvent(const PendingRenderingEvent &event) noexcept;
    // Render callback only: records the frames read from the audio ring from the position on, in the cycle
    // of the time stamp.
    void recordFramesRendered(const AudioTimeStamp &timeStamp, std::uint32_t cycleFrames, std::uint64_t from,
                              std::uint64_t frames) noexcept;
    // The queue lock is held: pushes the decoder, or logs and answers false with ENOMEM.
    bool pushDecoderLocked(const Decoder &decoder, foundation::NSErrorPtr *error);
    // The decoder-state lock is held: asks every state not yet canceled to cancel; answers whether one was.
    bool cancelActiveDecodersLocked();
    // The decoder-state lock is held: its state is listed with a cancellation asked for or done, or it left
    // the list canceled.
    bool decoderWasCanceledLocked(const KMRPCMDecoding &decoder) const;
    // The state with the sequence number, or null; the decoder-state lock is held.
    std::shared_ptr<DecoderState> decoderStateWithSequenceNumber(std::uint64_t sequenceNumber) const;
    // The first state not canceled, or null; the decoder-state lock is held.
    std::shared_ptr<DecoderState> firstActiveDecoderState() const;
    // Whether the queue and the state list are both empty, under both locks; with the count of decoders
    // enqueued so far then.
    bool queueAndDecoderStatesAreEmpty(std::uint64_t &enqueued);
    // The same, and no decoder's end is still to be heard.
    bool nothingIsLeftToHear(std::uint64_t &enqueued);
    // Stops the engine, found with nothing to play, unless a decoder was enqueued since: a play request
    // made meanwhile goes ahead. At the end of audio (playOut) the device first plays what it was given,
    // so that a converter's tail is not cut. Answers whether it ran.
    bool stopEngineIfNothingEnqueuedSince(std::uint64_t enqueued, bool playOut = false);

    // Calls send(delegate, owner) when the owner lives and its delegate implements the method.
    template <typename Send>
    void notifyDelegate(std::uint32_t method, Send &&send) const;
    std::shared_ptr<KMRAudioPlayer> owner() const;
    // Tells the delegate the playback state as it is now, read under the engine lock, unless it is the one
    // told last. Every change of the state is followed by it, from whichever thread made it: told one at a
    // time, each as the player then is, the messages cannot end on a state that a later change undid.
    void tellPlaybackState();
    // Plays; with a decoder, not when that one was canceled (playDecoder); when loadedOnly, not when nothing is
    // loaded (playLoaded).
    bool play(const KMRPCMDecoding *decoder, bool loadedOnly, foundation::NSErrorPtr *error);
    bool togglePlayPause(bool loadedOnly, foundation::NSErrorPtr *error);
    // Whether a decoder is queued, or listed and neither canceled nor being canceled; under the queue and
    // decoder-state locks, taken after the engine lock when that is held.
    bool somethingIsLoaded() const;

    // With the engine lock held and the flags set (before the start: a device may render its first
    // cycles within it): starts the engine, or resumes it where pauseEngineLocked held it. On failure
    // logs, clears engineIsRunning and isPlaying and answers false.
    bool startEngineLocked(foundation::NSErrorPtr *error);
    // With the engine lock held: holds the device's IO, when it can.
    void pauseEngineLocked();
    // The time paused so far grows by the pause that ends.
    void endPause() noexcept;
    // Runs the block on the events queue once the frame due at the host time has been heard; with null
    // when the owner is gone by then. What a paused device holds is heard after the resume: a block due
    // within a pause waits for its end, and one whose time fell after the start of a pause is put off by
    // the pause's length.
    using HeardBlock = std::function<void(const std::shared_ptr<KMRAudioPlayer> &owner)>;
    // pausedBefore is the time paused so far when the host time was worked out: only what is paused
    // beyond it puts the block off.
    void runWhenHeard(std::uint64_t hostTime, std::uint64_t pausedBefore, std::weak_ptr<KMRAudioPlayer> owner,
                      HeardBlock block);

    bool performClampingSeekToFrame(DecoderState &state, avfaudio::AVAudioFramePosition frame, bool relative);
    void stopThread(std::jthread &thread, const std::shared_ptr<dispatch::DispatchSemaphore> &semaphore,
                    const char *failureMessage);

    std::weak_ptr<KMRAudioPlayer> owner_;
    mutable std::mutex ownerMutex_; // owner_ is set once the facade is made, after the threads started

    spsc::AudioRingBuffer audioRingBuffer_;

    std::vector<std::shared_ptr<DecoderState>> activeDecoders_;
    mutable UnfairLock activeDecodersLock_;

    std::deque<Decoder> queuedDecoders_;
    mutable UnfairLock queueLock_;

    std::jthread decodingThread_;
    std::shared_ptr<dispatch::DispatchSemaphore> decodingSemaphore_;

    std::jthread eventThread_;
    std::shared_ptr<dispatch::DispatchSemaphore> eventSemaphore_;

    spsc::RingBuffer decodingEvents_;
    spsc::RingBuffer renderingEvents_;

    std::shared_ptr<avfaudio::AVAudioEngine> engine_;
    std::shared_ptr<avfaudio::AVAudioSourceNode> sourceNode_;
    mutable UnfairLock engineLock_;
    // Under the engine lock: pause held the engine's device, and a start resumes it. The engine's
    // running state and this together are what the flag engineIsRunning stands for.
    bool enginePaused_ = false;
    // The host time at which the device was last held (0 while it is not), and the host time it was
    // held in all so far.
    std::atomic<std::uint64_t> pausedSince_{0};
    std::atomic<std::uint64_t> pausedTotal_{0};
    // The host time that the time stamps gave the frame the device played as it was held: a frame due
    // later is heard only after the resume. The pause's own host time where the device cannot tell.
    // Stored before pausedSince_.
    std::atomic<std::uint64_t> heardAtPause_{0};
    // Seeks, immediate enqueues and cancellations asked for so far: what the device holds of the audio
    // from before one is not to be heard. Under the engine lock, their count when the device was last held.
    std::atomic<std::uint64_t> discontinuities_{0};
    std::uint64_t discontinuitiesAtPause_ = 0;

    // Held over reading the playback state and telling the delegate of it; the state told last (changed under
    // the lock, read without it by the event thread).
    std::mutex playbackStateTellLock_;
    std::atomic<KMRAudioPlayerPlaybackState> toldPlaybackState_{KMRAudioPlayerPlaybackState::stopped};

    Decoder nowPlaying_;
    mutable UnfairLock nowPlayingLock_;
    // Held over a change of what plays and its message to the delegate.
    std::mutex nowPlayingChangeLock_;

    std::shared_ptr<dispatch::DispatchQueue> eventQueue_;

    std::atomic<std::uint32_t> flags_{0};

    // The audio ring's write position from which a drain discards; what lies before it (the audio
    // of decoders still heard) is played first. Published before drainRequired.
    std::atomic<std::uint64_t> drainStart_{0};
    // Decoders whose last frame was rendered but is not yet heard: changed under the decoder-state
    // lock when a state leaves the list for that reason, and when its timed block runs.
    std::atomic<std::uint64_t> completionsToHear_{0};
    // Decoders enqueued so far; changed under the queue lock.
    std::atomic<std::uint64_t> decodersEnqueued_{0};
    // Frames-rendered records lost because neither the rendering ring nor a pending slot could take them,
    // for the event thread to log.
    std::atomic<std::uint64_t> droppedRenderingEvents_{0};
    std::atomic<std::uint64_t> droppedStartEvents_{0};
    // Whether the render callback has delivered audio since the engine last started (and built its
    // converters anew): only then may they hold some that a rebuild would cut.
    std::atomic<bool> audioSinceStart_{false};
    // Counts the breaks of the render timeline; every frames-rendered record carries the count.
    std::atomic<std::uint32_t> renderTimelineBreaks_{0};

    // Render callback only: rendering records that did not fit the rendering ring, oldest first. The event
    // thread can fall behind (the delegate it calls may wait on the application's own work); kept here
    // rather than dropped, every cycle's frames are still counted, so that each decoder's end comes and
    // the next one is announced where it is heard. A frames-rendered record takes in the next cycle's
    // frames while they follow its own in the audio ring and in sample time on the same timeline, after
    // full cycles only: its frames lie back to back. It is written with its last cycle's host time
    // back-dated by the cycles before, so that the cycle after it is foreseen exactly as from a record of
    // that cycle alone; had the device fallen behind its time stamps between those cycles, the earlier
    // frames are told as heard later than they were, never earlier. A record is lost only when every slot
    // is taken.
    static constexpr std::size_t kPendingRenderingEvents = 8;
    std::array<PendingRenderingEvent, kPendingRenderingEvents> pendingRenderingEvents_{};
    std::size_t pendingRenderingEventCount_ = 0;
    // Render callback only: silent cycles left before a muted player starts the new decoder's audio (−1
    // while no start is scheduled), and the most cycles it then waits for the delegate to have heard.
    std::int64_t cyclesUntilStart_ = -1;
    std::int64_t cyclesToWaitForStartTold_ = 0;

    // Decoding thread only: the last decoding record did not fit its ring, and was logged.
    bool decodingEventsFull_ = false;

    // Event thread only: the sequence numbers of decoders whose decoding completion the frame accounting
    // dealt with as it retired them, their decoding-complete records still to come. The decoding thread
    // flags a completion before it writes the record, and a decoder's last frames may be rendered in
    // between.
    std::vector<std::uint64_t> completionsHandledEarly_;

    // Event thread only: the host time at which the decoder retired last ends.
    std::uint64_t lastEndHostTime_ = 0;

    // Event thread only: the cycle of the last frames-rendered record, from which the next cycles are
    // foreseen.
    struct RenderTimeline {
        bool valid = false;
        std::uint64_t hostTime = 0;
        double rateScalar = 1;
        std::uint32_t frames = 0;
        std::uint32_t breaks = 0;
    };
    RenderTimeline renderTimeline_;

    foundation::ObserverToken configurationChangeObserver_;
    ::coreaudio::AudioDeviceRegistry::ObserverToken overloadObserver_ = 0;

    static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);
};

} // namespace kmr
