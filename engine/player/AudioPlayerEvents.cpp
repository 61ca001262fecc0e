// The event thread: merges the decoding and rendering records in the order they were made, counts
// the frames each decoder has had rendered, and tells the delegate; the messages timed to the host
// time of a decoder's first and last frames go through the events queue.

#include "engine/player/AudioPlayer.h"

#include "engine/player/AudioPlayerDecoderState.h"
#include "engine/player/AudioPlayerInternal.h"
#include "engine/player/host_time.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/NSKeyedUnarchiver.h"

#include <algorithm>
#include <vector>

namespace kmr {

namespace {

using namespace std::chrono_literals;

// While a decoder plays the event thread sleeps until a start or an end is to be told, and for at most
// kPlayingPoll, or kRecordsPerPoll render cycles, so that the rendering ring never fills and the position
// stays current. Near a start or an end, while the render timeline tells nothing, and while a muted
// player's start waits for the delegate to hear of it, it polls. Paused or stopped, it waits for a record
// that the decoding thread signals.
constexpr auto kActivePoll = 7500us;
constexpr auto kStartPoll = 2500us;
constexpr auto kPlayingPoll = 200ms;
constexpr double kRecordsPerPoll = 32;
constexpr auto kIdlePoll = 500ms;
// How often a timed message that came due while the device is held looks again; the least a timed
// message waits for a device behind its time stamps before it looks again.
constexpr auto kPausedRecheck = 100ms;
constexpr auto kBehindRecheck = 2ms;

// How far ahead of rendering a decoder's start or end is told: several polls of the event thread, and
// time for the delegate to act, yet short enough that a pause seldom falls in between.
constexpr double kAnnounceAheadSeconds = 0.05;

// What a frames-rendered record leads to, acted on once the decoder-state lock is released. An entry
// announced ahead of rendering has told the delegate already. A decoder retired before its
// decoding-complete record was taken has its completion told here, ahead of its end. A decoder without audio
// starts and ends at one host time, told by one entry (withoutAudio, its start announced or not).
struct RenderingEventDetails {
    enum class Type { willStart, decodingComplete, willComplete, withoutAudio };
    Type type;
    AudioPlayer::Decoder decoder;
    std::uint64_t hostTime;
    bool announced = false;
    bool startAnnounced = false;
};

// The host time a number of frames after a host time, at a rate and rate scalar.
std::uint64_t HostTimeAfter(std::uint64_t hostTime, double frames, double sampleRate, double rateScalar) {
    const double seconds = frames / sampleRate * rateScalar;
    return hostTime + host_time::from_nanoseconds(static_cast<std::uint64_t>(seconds * 1e9));
}

// How late a notification for the host time is being processed, in milliseconds; 0 when it is not.
double MillisecondsLate(std::uint64_t hostTime) {
    const std::uint64_t now = host_time::current();
    return now > hostTime ? double(host_time::to_nanoseconds(now - hostTime)) / 1e6 : 0;
}

} // namespace

void AudioPlayer::sequenceAndProcessEvents(std::stop_token stopToken) {
    NameCurrentThread("AudioPlayer.Events");
    PlayerLog().debug("<AudioPlayer: %p> event processing thread starting", this);
    while (!stopToken.stop_requested()) {
        for (std::uint64_t dropped = droppedRenderingEvents_.exchange(0, std::memory_order_relaxed); dropped > 0;
             --dropped)
            PlayerLog().fault("Error writing frames rendered event");
        for (std::uint64_t dropped = droppedStartEvents_.exchange(0, std::memory_order_relaxed); dropped > 0; --dropped)
            PlayerLog().fault("Error writing start scheduled event");

        std::uint32_t decodingCommand = 0, renderingCommand = 0;
        std::uint64_t decodingNumber = 0, renderingNumber = 0;
        bool haveDecoding = false, haveRendering = false;
        for (;;) {
            // A side found empty is looked at again before each choice: a record made meanwhile may
            // come before the other side's next one.
            if (!haveDecoding)
                haveDecoding = decodingEvents_.readValues(decodingCommand, decodingNumber);
            if (!haveRendering)
                haveRendering = renderingEvents_.readValues(renderingCommand, renderingNumber);
            if (!haveDecoding && !haveRendering)
                break;
            if (haveDecoding && (!haveRendering || renderingNumber > decodingNumber)) {
                processDecodingEvent(decodingCommand);
                haveDecoding = false;
            } else {
                processRenderingEvent(renderingCommand);
                haveRendering = false;
            }
        }

        passOverDecodersWithoutAudio();
        // A decoder whose audio reached the ring since the last record may start within the next cycles.
        const std::optional<std::chrono::nanoseconds> untilDue = announceUpcomingRenderingEvents();

        // Rendering records are not signalled: while something plays they are polled for.
        eventSemaphore_->wait(dispatch::DispatchTime::now() +
                              dispatch::DispatchTimeInterval::nanoseconds(eventWait(untilDue).count()));
    }
    PlayerLog().debug("<AudioPlayer: %p> event processing thread complete", this);
}

void AudioPlayer::processDecodingEvent(std::uint32_t command) {
    switch (command) {
    case decodingStarted: processDecodingStartedEvent(); break;
    case decodingComplete: processDecodingCompleteEvent(); break;
    case decoderCanceled: processDecoderCanceledEvent(); break;
    case decodingError: processDecodingErrorEvent(); break;
    default: PlayerLog().error("Unknown decoding event command: %u", command); break;
    }
}

void AudioPlayer::processRenderingEvent(std::uint32_t command) {
    switch (command) {
    case framesRendered: processFramesRenderedEvent(); break;
    case startScheduled: processStartScheduledEvent(); break;
    default: PlayerLog().error("Unknown rendering event command: %u", command); break;
    }
}

bool AudioPlayer::processDecodingStartedEvent() {
    std::uint64_t sequenceNumber = 0;
    if (!decodingEvents_.readValues(sequenceNumber)) {
        PlayerLog().error("Missing decoder sequence number for decoding started event");
        return false;
    }
    Decoder decoder, firstDecoder;
    {
        std::lock_guard lock(activeDecodersLock_);
        if (const auto state = decoderStateWithSequenceNumber(sequenceNumber))
            decoder = state->decoder;
        if (const auto first = firstActiveDecoderState())
            firstDecoder = first->decoder;
    }
    if (!decoder) {
        PlayerLog().error("Decoder state with sequence number %llu missing for decoding started event", sequenceNumber);
        return false;
    }
    notifyDelegate(KMRAudioPlayerDelegate::DecodingStarted,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerDecodingStarted(player, decoder);
                   });
    // A paused or stopped player announces the decoder now; a playing one once it is heard.
    if ((loadFlags() & Flags::isPlaying) == 0 && decoder == firstDecoder)
        setNowPlaying(decoder);
    return true;
}

bool AudioPlayer::processDecodingCompleteEvent() {
    std::uint64_t sequenceNumber = 0;
    if (!decodingEvents_.readValues(sequenceNumber)) {
        PlayerLog().error("Missing decoder sequence number for decoding complete event");
        return false;
    }
    Decoder decoder;
    std::uint32_t flags = 0;
    // Deleted once the lock is released.
    std::shared_ptr<DecoderState> finished;
    {
        std::lock_guard lock(activeDecodersLock_);
        if (const auto state = decoderStateWithSequenceNumber(sequenceNumber)) {
            decoder = state->decoder;
            flags = state->flags.fetch_or(DecoderState::completionHandled, std::memory_order_acq_rel);
            // All its audio was heard and counted before its completion was flagged, as when its last read
            // found nothing more only after the ring had run dry: the silent cycles since write no
            // frames-rendered record, so none will retire it. It ends here, where its last frame was heard.
            constexpr std::uint32_t kHeardToItsEnd = DecoderState::decodingComplete | DecoderState::renderingStarted;
            constexpr std::uint32_t kStillChanging =
                DecoderState::cancelRequested | DecoderState::isCanceled | DecoderState::seekPending;
            if (state == activeDecoders_.front() && (flags & DecoderState::completionHandled) == 0 &&
                (flags & (kHeardToItsEnd | kStillChanging)) == kHeardToItsEnd &&
                state->framesConverted.load(std::memory_order_acquire) ==
                    state->framesRendered.load(std::memory_order_acquire)) {
                completionsToHear_.fetch_add(1, std::memory_order_acq_rel);
                PlayerLog().debug("Deleting decoder state for %{public}@", decoder);
                finished = state;
                activeDecoders_.erase(activeDecoders_.begin());
                lastEndHostTime_ = finished->renderedEndHostTime;
            }
        }
    }
    if (!decoder) {
        // All its audio was rendered before this record came: the frame accounting told of the completion.
        if (const auto early = std::ranges::find(completionsHandledEarly_, sequenceNumber);
            early != completionsHandledEarly_.end()) {
            completionsHandledEarly_.erase(early);
            PlayerLog().debug("Decoding complete event for sequence number %llu handled as its state was retired",
                              sequenceNumber);
            return true;
        }
        PlayerLog().error("Decoder state with sequence number %llu missing for decoding complete event",
                          sequenceNumber);
        return false;
    }
    if ((flags & DecoderState::completionHandled) != 0)
        return true;
    // A delegate answers a completion by enqueuing what follows: after a stop or a skip that canceled the
    // decoder, that would load the next item into a player the user stopped.
    if ((flags & (DecoderState::cancelRequested | DecoderState::isCanceled)) != 0) {
        PlayerLog().debug("%{public}@ canceled before its decoding complete notification", decoder);
        return true;
    }
    sendDecodingComplete(decoder);
    // Told after the completion: the delegate may still enqueue what follows before the end of audio.
    if (finished)
        handleRenderingWillCompleteEvent(decoder, finished->renderedEndHostTime,
                                         (flags & DecoderState::completionAnnounced) != 0);
    return true;
}

bool AudioPlayer::processDecoderCanceledEvent() {
    std::uint64_t sequenceNumber = 0;
    if (!decodingEvents_.readValues(sequenceNumber)) {
        PlayerLog().error("Missing decoder sequence number for decoder canceled event");
        return false;
    }
    std::shared_ptr<DecoderState> state;
    {
        std::lock_guard lock(activeDecodersLock_);
        const auto found = std::find_if(activeDecoders_.begin(), activeDecoders_.end(), [&](const auto &candidate) {
            return candidate->sequenceNumber == sequenceNumber;
        });
        if (found != activeDecoders_.end()) {
            state = std::move(*found);
            activeDecoders_.erase(found);
            // Marked as it leaves the list, so that whoever looks under the lock finds it canceled either way.
            MarkCanceled(*state->decoder);
        }
    }
    // The decoding thread reports a cancellation again while its state is still listed: the first report
    // removed the state.
    if (!state) {
        PlayerLog().debug("Decoder state with sequence number %llu missing for decoder canceled event", sequenceNumber);
        return false;
    }
    PlayerLog().debug("Deleting decoder state for %{public}@", state->decoder);
    const Decoder decoder = state->decoder;
    const foundation::NSErrorPtr error = state->error;
    const std::int64_t framesRendered = state->framesRendered.load(std::memory_order_acquire);
    state.reset();

    if (error)
        notifyDelegate(KMRAudioPlayerDelegate::DecodingAborted,
                       [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                           delegate.audioPlayerDecodingAborted(player, decoder, error, framesRendered);
                       });
    else
        notifyDelegate(KMRAudioPlayerDelegate::DecoderCanceled,
                       [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                           delegate.audioPlayerDecoderCanceled(player, decoder, framesRendered);
                       });

    if (std::uint64_t enqueued = 0; queueAndDecoderStatesAreEmpty(enqueued)) {
        setNowPlaying(nullptr);
        stopEngineIfNothingEnqueuedSince(enqueued);
        // Also when the engine had stopped already (a graph rebuild that could not restart it): the state
        // told last may be one from before.
        tellPlaybackState();
    }
    return true;
}

bool AudioPlayer::processDecodingErrorEvent() {
    std::uint32_t size = 0;
    if (!decodingEvents_.readValues(size)) {
        PlayerLog().error("Missing data size for decoding error event");
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (size <= decodingEvents_.availableBytes()) {
        bytes.resize(size);
        decodingEvents_.read(bytes.data(), size);
    }
    if (bytes.empty()) {
        PlayerLog().error("Missing or incomplete archived NSError for decoding error event");
        return false;
    }
    foundation::NSErrorPtr unarchiveError;
    const auto error = foundation::NSKeyedUnarchiver::unarchivedObjectOfClass<foundation::NSError>(
        foundation::Data(std::move(bytes)), &unarchiveError);
    if (!error) {
        PlayerLog().error("Error unarchiving NSError for decoding error event: %{public}@", unarchiveError);
        return false;
    }
    const foundation::NSErrorPtr encountered = std::const_pointer_cast<foundation::NSError>(error);
    notifyDelegate(KMRAudioPlayerDelegate::EncounteredError,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerEncounteredError(player, encountered);
                   });
    return true;
}

bool AudioPlayer::processFramesRenderedEvent() {
    std::uint64_t hostTime = 0;
    double rateScalar = 0;
    std::uint32_t frames = 0, cycleFrames = 0, breaks = 0;
    std::uint64_t from = 0;
    if (!renderingEvents_.readValues(hostTime, rateScalar, frames, cycleFrames, breaks, from)) {
        PlayerLog().error("Missing timestamp or frames rendered for frames rendered event");
        return false;
    }
    renderTimeline_ = {true, hostTime, rateScalar, cycleFrames, breaks};

    std::vector<RenderingEventDetails> details;
    // Deleted once the lock is released.
    std::vector<std::shared_ptr<DecoderState>> finished;
    {
        std::lock_guard lock(activeDecodersLock_);
        std::int64_t remaining = frames;
        // A seek moves the counters at once, and the audio from before it plays on until the render
        // callback drains the ring: frames read from ahead of the first state's audio, or while none of
        // it is in the ring, are of that discarded audio and belong to no state. Credited to the audio
        // decoded since the seek, they would end each state that many frames before its last is heard.
        if (!activeDecoders_.empty()) {
            const DecoderState &first = *activeDecoders_.front();
            const std::int64_t start = first.audioStart.load(std::memory_order_acquire);
            if (start < 0 && first.framesConverted.load(std::memory_order_acquire) >
                                 first.framesRendered.load(std::memory_order_acquire))
                remaining = 0;
            else if (start >= 0 && from < static_cast<std::uint64_t>(start))
                remaining -= std::min<std::int64_t>(remaining, static_cast<std::int64_t>(start - from));
        }
        // The host time of the frame at which the walk stands, at a state's own rate.
        const auto hostTimeHere = [&](double rate) {
            const double seconds = double(std::int64_t(frames) - remaining) / rate * rateScalar;
            return hostTime + host_time::from_nanoseconds(static_cast<std::uint64_t>(seconds * 1e9));
        };
        const auto finish = [&](auto at, std::uint64_t endHostTime, bool heard = true) {
            // A completion not yet dealt with is told before the end, which may be the end of audio: the
            // delegate may still enqueue what follows.
            const std::uint32_t flags =
                (*at)->flags.fetch_or(DecoderState::completionHandled, std::memory_order_acq_rel);
            if ((flags & DecoderState::completionHandled) == 0) {
                completionsHandledEarly_.push_back((*at)->sequenceNumber);
                if ((flags & (DecoderState::cancelRequested | DecoderState::isCanceled)) == 0)
                    details.push_back({RenderingEventDetails::Type::decodingComplete, (*at)->decoder, 0});
            }
            details.push_back(
                {heard ? RenderingEventDetails::Type::willComplete : RenderingEventDetails::Type::withoutAudio,
                 (*at)->decoder, endHostTime, (flags & DecoderState::completionAnnounced) != 0,
                 (flags & DecoderState::startAnnounced) != 0});
            completionsToHear_.fetch_add(1, std::memory_order_acq_rel);
            PlayerLog().debug("Deleting decoder state for %{public}@", (*at)->decoder);
            lastEndHostTime_ = endHostTime;
            finished.push_back(std::move(*at));
            return activeDecoders_.erase(at);
        };
        // The rate of the last state that took frames.
        double walkRate = 0;
        for (auto at = activeDecoders_.begin(); remaining > 0 && at != activeDecoders_.end();) {
            DecoderState &state = **at;
            const std::int64_t pending = state.framesConverted.load(std::memory_order_acquire) -
                                         state.framesRendered.load(std::memory_order_acquire);
            if (pending == 0) {
                // A decoder whose completion became known only after all its audio was heard, or one
                // without audio: it ends here instead of holding up the decoders after it.
                const std::uint32_t flags = state.loadFlags();
                if ((flags & DecoderState::decodingComplete) == 0 || (flags & DecoderState::isCanceled) != 0)
                    break;
                // One without audio stands where the audio before it ends, at that audio's rate.
                const std::uint64_t here = hostTimeHere(walkRate > 0 ? walkRate : state.sampleRate);
                const bool heard = (flags & DecoderState::renderingStarted) != 0;
                at = finish(at, heard ? state.renderedEndHostTime : here, heard);
                continue;
            }
            if ((state.loadFlags() & (DecoderState::renderingStarted | DecoderState::isCanceled)) == 0) {
                state.flags.fetch_or(DecoderState::renderingStarted, std::memory_order_acq_rel);
                details.push_back({RenderingEventDetails::Type::willStart, state.decoder,
                                   hostTimeHere(state.sampleRate), state.isSet(DecoderState::startAnnounced)});
            }
            const std::int64_t take = std::min(remaining, pending);
            state.framesRendered.fetch_add(take, std::memory_order_acq_rel);
            walkRate = state.sampleRate;
            const bool allRendered = pending <= remaining;
            remaining -= take;
            state.renderedEndHostTime = hostTimeHere(state.sampleRate);
            const std::uint32_t flags = state.loadFlags();
            if (allRendered && (flags & DecoderState::decodingComplete) != 0 &&
                (flags & DecoderState::isCanceled) == 0) {
                at = finish(at, state.renderedEndHostTime);
                continue;
            }
            ++at;
        }
    }

    for (const RenderingEventDetails &entry : details) {
        switch (entry.type) {
        case RenderingEventDetails::Type::willStart:
            handleRenderingWillStartEvent(entry.decoder, entry.hostTime, entry.announced);
            break;
        case RenderingEventDetails::Type::decodingComplete: sendDecodingComplete(entry.decoder); break;
        case RenderingEventDetails::Type::willComplete:
            handleRenderingWillCompleteEvent(entry.decoder, entry.hostTime, entry.announced);
            break;
        case RenderingEventDetails::Type::withoutAudio:
            handleRenderingWithoutAudio(entry.decoder, entry.hostTime, entry.startAnnounced, entry.announced);
            break;
        default: NSAssert(false, "Unknown RenderingEventDetails::Type");
        }
    }
    announceUpcomingRenderingEvents();
    return true;
}

bool AudioPlayer::processStartScheduledEvent() {
    std::uint64_t hostTime = 0;
    if (!renderingEvents_.readValues(hostTime)) {
        PlayerLog().error("Missing timestamp for start scheduled event");
        return false;
    }
    // The start is the first decoder's that is still to be heard; a canceled one is on its way out. Those
    // without audio before it start there too.
    std::vector<Decoder> decoders;
    {
        std::lock_guard lock(activeDecodersLock_);
        for (const auto &state : activeDecoders_) {
            const std::uint32_t flags = state->loadFlags();
            if ((flags & (DecoderState::isCanceled | DecoderState::cancelRequested)) != 0)
                continue;
            if ((flags & (DecoderState::renderingStarted | DecoderState::startAnnounced)) == 0) {
                state->flags.fetch_or(DecoderState::startAnnounced, std::memory_order_acq_rel);
                decoders.push_back(state->decoder);
            }
            if (!yieldedNoAudio(*state))
                break;
        }
    }
    for (const Decoder &decoder : decoders)
        sendRenderingWillStart(decoder, hostTime);
    flags_.fetch_or(Flags::startTold, std::memory_order_acq_rel);
    return true;
}

bool AudioPlayer::yieldedNoAudio(const DecoderState &state) {
    constexpr std::uint32_t kUnheard = DecoderState::decodingComplete | DecoderState::renderingStarted |
                                       DecoderState::seekPending | DecoderState::cancelRequested |
                                       DecoderState::isCanceled;
    return (state.loadFlags() & kUnheard) == DecoderState::decodingComplete &&
           state.framesConverted.load(std::memory_order_acquire) ==
               state.framesRendered.load(std::memory_order_acquire);
}

// No frame of a decoder without audio is ever rendered, so no frames-rendered record retires it once the audio
// before it has been heard to its end (or when nothing came before it), and the decoders after it would wait
// for it for good. Its decoding completion told, it starts and ends where the audio before it ends, or now
// when that has been heard, while the player plays: as a decoder whose frames are all heard at once. Not
// before the delegate has heard that the player plays: a play request tells it once the engine has started,
// and the end of audio told before would leave it told neither of the start nor of the stop.
void AudioPlayer::passOverDecodersWithoutAudio() {
    constexpr std::uint32_t kPlaying = Flags::engineIsRunning | Flags::isPlaying;
    if ((loadFlags() & kPlaying) != kPlaying ||
        toldPlaybackState_.load(std::memory_order_acquire) != KMRAudioPlayerPlaybackState::playing)
        return;
    struct Passed {
        Decoder decoder;
        std::uint64_t hostTime;
        std::uint32_t flags;
    };
    // The decoder-state lock is held.
    const auto firstIsPassed = [&] {
        return !activeDecoders_.empty() && yieldedNoAudio(*activeDecoders_.front()) &&
               activeDecoders_.front()->isSet(DecoderState::completionHandled);
    };
    {
        std::lock_guard lock(activeDecodersLock_);
        if (!firstIsPassed())
            return;
    }
    // Now, in the host time of what the device plays: its time stamps may run behind the clock.
    const std::uint64_t now = engine_->outputPlayedHostTime().value_or(host_time::current());
    std::vector<Passed> passed;
    // Deleted once the lock is released.
    std::vector<std::shared_ptr<DecoderState>> finished;
    {
        std::lock_guard lock(activeDecodersLock_);
        while (firstIsPassed()) {
            DecoderState &state = *activeDecoders_.front();
            lastEndHostTime_ = std::max(lastEndHostTime_, now);
            passed.push_back({state.decoder, lastEndHostTime_, state.loadFlags()});
            completionsToHear_.fetch_add(1, std::memory_order_acq_rel);
            PlayerLog().debug("Deleting decoder state for %{public}@", state.decoder);
            finished.push_back(std::move(activeDecoders_.front()));
            activeDecoders_.erase(activeDecoders_.begin());
        }
    }
    // Told at once, for now at the earliest: never late.
    for (const Passed &entry : passed) {
        if ((entry.flags & DecoderState::startAnnounced) == 0)
            sendRenderingWillStart(entry.decoder, entry.hostTime, false);
        if ((entry.flags & DecoderState::completionAnnounced) == 0)
            sendRenderingWillComplete(entry.decoder, entry.hostTime, false);
        handleRenderingWithoutAudio(entry.decoder, entry.hostTime, true, true);
    }
}

// The next cycle follows the last one recorded unless the timeline broke since; the frames still to be
// rendered of the decoders before a decoder place its first frame, and those of a completed decoder its
// end. Only decoders all of whose audio before that point is in the ring are told of.
std::optional<std::chrono::nanoseconds> AudioPlayer::announceUpcomingRenderingEvents() {
    const RenderTimeline &timeline = renderTimeline_;
    if (!timeline.valid || timeline.breaks != renderTimelineBreaks_.load(std::memory_order_acquire))
        return std::nullopt;
    const std::uint32_t playerFlags = loadFlags();
    if ((playerFlags & (Flags::engineIsRunning | Flags::isPlaying)) != (Flags::engineIsRunning | Flags::isPlaying) ||
        (playerFlags & (Flags::isMuted | Flags::drainRequired)) != 0)
        return std::nullopt;

    std::vector<RenderingEventDetails> details;
    // The frames ahead of the next start or end to tell of, at the rate of its decoder; nothing to wait
    // for while none is foreseen.
    std::optional<double> dueFrames;
    double dueRate = 0;
    {
        std::lock_guard lock(activeDecodersLock_);
        const std::uint64_t written = audioRingBuffer_.writePosition();
        // Frames from the next cycle's first frame to the walk's position.
        std::int64_t ahead = 0;
        std::uint64_t nextCycle = 0;
        // The rate of the audio the walk stands in: one without audio starts and ends where the audio before it
        // ends, and one first in the list is left to passOverDecodersWithoutAudio().
        double rate = 0;
        for (const auto &state : activeDecoders_) {
            const std::uint32_t flags = state->loadFlags();
            if ((flags & (DecoderState::isCanceled | DecoderState::cancelRequested | DecoderState::seekPending)) != 0)
                break;
            const bool withoutAudio = yieldedNoAudio(*state);
            if (!withoutAudio)
                rate = state->sampleRate;
            else if (rate == 0)
                break;
            if (nextCycle == 0)
                nextCycle = HostTimeAfter(timeline.hostTime, timeline.frames, rate, timeline.rateScalar);
            const double horizon = kAnnounceAheadSeconds * rate;
            if ((flags & (DecoderState::renderingStarted | DecoderState::startAnnounced)) == 0) {
                const std::int64_t start = state->audioStart.load(std::memory_order_acquire);
                const bool inRing = withoutAudio || (start >= 0 && written > static_cast<std::uint64_t>(start));
                if (!inRing || double(ahead) >= horizon) {
                    dueFrames = double(ahead) - horizon;
                    dueRate = rate;
                    break;
                }
                state->flags.fetch_or(DecoderState::startAnnounced, std::memory_order_acq_rel);
                details.push_back({RenderingEventDetails::Type::willStart, state->decoder,
                                   HostTimeAfter(nextCycle, double(ahead), rate, timeline.rateScalar), true});
            }
            // The delegate hears of a decoding completion before the end it leads to.
            if ((flags & (DecoderState::decodingComplete | DecoderState::completionHandled)) !=
                (DecoderState::decodingComplete | DecoderState::completionHandled))
                break;
            ahead += state->framesConverted.load(std::memory_order_acquire) -
                     state->framesRendered.load(std::memory_order_acquire);
            if ((flags & DecoderState::completionAnnounced) == 0) {
                if (double(ahead) >= horizon) {
                    dueFrames = double(ahead) - horizon;
                    dueRate = rate;
                    break;
                }
                state->flags.fetch_or(DecoderState::completionAnnounced, std::memory_order_acq_rel);
                details.push_back({RenderingEventDetails::Type::willComplete, state->decoder,
                                   HostTimeAfter(nextCycle, double(ahead), rate, timeline.rateScalar), true});
            }
        }
    }
    for (const RenderingEventDetails &entry : details) {
        if (entry.type == RenderingEventDetails::Type::willStart)
            sendRenderingWillStart(entry.decoder, entry.hostTime);
        else
            sendRenderingWillComplete(entry.decoder, entry.hostTime);
    }
    if (!dueFrames)
        return std::chrono::nanoseconds::max();
    // Woken a cycle early, the thread then polls until the next record brings the point within the horizon.
    const double seconds = (*dueFrames - timeline.frames) / dueRate * timeline.rateScalar;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(seconds, 0.0) * 1e9));
}

std::chrono::nanoseconds AudioPlayer::eventWait(std::optional<std::chrono::nanoseconds> untilDue) const {
    double rate = 0;
    {
        std::lock_guard lock(activeDecodersLock_);
        if (const auto first = firstActiveDecoderState())
            rate = first->sampleRate;
    }
    const std::uint32_t flags = loadFlags();
    if (!(rate > 0) ||
        (flags & (Flags::engineIsRunning | Flags::isPlaying)) != (Flags::engineIsRunning | Flags::isPlaying))
        return kIdlePoll;
    if ((flags & Flags::isMuted) != 0)
        return kStartPoll;
    if (!untilDue)
        return kActivePoll;
    const auto records = std::chrono::nanoseconds(
        static_cast<std::int64_t>(kRecordsPerPoll * renderTimeline_.frames / rate * renderTimeline_.rateScalar * 1e9));
    return std::clamp<std::chrono::nanoseconds>(std::min({*untilDue, records, std::chrono::nanoseconds(kPlayingPoll)}),
                                                kActivePoll, kPlayingPoll);
}

void AudioPlayer::sendDecodingComplete(const Decoder &decoder) {
    notifyDelegate(KMRAudioPlayerDelegate::DecodingComplete,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerDecodingComplete(player, decoder);
                   });
}

void AudioPlayer::sendRenderingWillStart(const Decoder &decoder, std::uint64_t hostTime, bool logLateness) {
    if (const double late = MillisecondsLate(hostTime); logLateness && late > 0)
        PlayerLog().error("Rendering started event processed %.2f msec late for %{public}@", late, decoder);
    notifyDelegate(KMRAudioPlayerDelegate::RenderingWillStart,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerRenderingWillStart(player, decoder, hostTime);
                   });
}

void AudioPlayer::sendRenderingWillComplete(const Decoder &decoder, std::uint64_t hostTime, bool logLateness) {
    if (const double late = MillisecondsLate(hostTime); logLateness && late > 0)
        PlayerLog().error("Rendering complete event processed %.2f msec late for %{public}@", late, decoder);
    notifyDelegate(KMRAudioPlayerDelegate::RenderingWillComplete,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerRenderingWillComplete(player, decoder, hostTime);
                   });
}

void AudioPlayer::runWhenHeard(std::uint64_t hostTime, std::uint64_t pausedBefore, std::weak_ptr<KMRAudioPlayer> owner,
                               HeardBlock block) {
    eventQueue_->asyncAfter(dispatch::DispatchTime(host_time::to_nanoseconds(hostTime)), [=, this] {
        // The player is alive as long as its owner.
        const auto player = owner.lock();
        if (!player) {
            block(nullptr);
            return;
        }
        // Looks again after the interval.
        const auto recheckAfter = [&](std::chrono::nanoseconds interval) {
            const std::uint64_t recheck = host_time::current() + host_time::from_nanoseconds(interval.count());
            eventQueue_->asyncAfter(dispatch::DispatchTime(host_time::to_nanoseconds(recheck)), [=, this] {
                if (const auto stillThere = owner.lock())
                    runWhenHeard(hostTime, pausedBefore, owner, block);
                else
                    block(nullptr);
            });
        };
        // Paused: a frame that the device had not played when it was held is heard after the resume, also
        // when its time stamp fell before the pause but the device had fallen behind.
        const std::uint64_t since = pausedSince_.load(std::memory_order_acquire);
        if (since != 0 && heardAtPause_.load(std::memory_order_acquire) < hostTime) {
            recheckAfter(kPausedRecheck);
            return;
        }
        const std::uint64_t paused = pausedTotal_.load(std::memory_order_acquire);
        if (paused != pausedBefore) {
            runWhenHeard(hostTime + (paused - pausedBefore), paused, owner, block);
            return;
        }
        // The time stamps foretold when the frame is heard; a device that fell behind them (a loaded
        // machine) plays it later, and what waits for it waits as long: an end of audio told before the
        // last frame is heard would have the delegate stop what is still to be heard.
        if (const auto played = engine_->outputPlayedHostTime(); played && *played < hostTime) {
            recheckAfter(std::max<std::chrono::nanoseconds>(
                std::chrono::nanoseconds(host_time::to_nanoseconds(hostTime - *played)), kBehindRecheck));
            return;
        }
        block(player);
    });
}

// Each foretelling is told before its timed message is scheduled: told late, the host time is past and the
// events queue runs the timed message at once, and the delegate would hear an item start, or end and the
// audio with it, before hearing it foretold. The pauses that come meanwhile put the timed message off.
void AudioPlayer::handleRenderingWillStartEvent(const Decoder &decoder, std::uint64_t hostTime, bool announced) {
    const std::uint64_t pausedBefore = pausedTotal_.load(std::memory_order_acquire);
    if (!announced)
        sendRenderingWillStart(decoder, hostTime);
    runWhenHeard(hostTime, pausedBefore, owner(), [this, decoder](const std::shared_ptr<KMRAudioPlayer> &player) {
        renderingStartedHeard(player, decoder);
    });
}

void AudioPlayer::handleRenderingWillCompleteEvent(const Decoder &decoder, std::uint64_t hostTime, bool announced) {
    const std::uint64_t pausedBefore = pausedTotal_.load(std::memory_order_acquire);
    if (!announced)
        sendRenderingWillComplete(decoder, hostTime);
    runWhenHeard(hostTime, pausedBefore, owner(), [this, decoder](const std::shared_ptr<KMRAudioPlayer> &player) {
        renderingCompleteHeard(player, decoder);
    });
}

// One timed block for both: two blocks due at one host time may run in either order once the device has
// fallen behind, and the delegate would hear the decoder end before it starts.
void AudioPlayer::handleRenderingWithoutAudio(const Decoder &decoder, std::uint64_t hostTime, bool startAnnounced,
                                              bool completionAnnounced) {
    const std::uint64_t pausedBefore = pausedTotal_.load(std::memory_order_acquire);
    if (!startAnnounced)
        sendRenderingWillStart(decoder, hostTime);
    if (!completionAnnounced)
        sendRenderingWillComplete(decoder, hostTime);
    runWhenHeard(hostTime, pausedBefore, owner(), [this, decoder](const std::shared_ptr<KMRAudioPlayer> &player) {
        renderingStartedHeard(player, decoder);
        renderingCompleteHeard(player, decoder);
    });
}

void AudioPlayer::renderingStartedHeard(const std::shared_ptr<KMRAudioPlayer> &player, const Decoder &decoder) {
    if (!player) {
        PlayerLog().debug("Audio player deallocated between rendering will start and rendering started "
                          "notifications");
        return;
    }
    if (IsMarkedCanceled(*decoder)) {
        PlayerLog().debug("%{public}@ canceled after rendering will start notification", decoder);
        return;
    }
    setNowPlaying(decoder);
    notifyDelegate(KMRAudioPlayerDelegate::RenderingStarted,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &owner) {
                       delegate.audioPlayerRenderingStarted(owner, decoder);
                   });
}

void AudioPlayer::renderingCompleteHeard(const std::shared_ptr<KMRAudioPlayer> &player, const Decoder &decoder) {
    if (!player) {
        PlayerLog().debug("Audio player deallocated between rendering will complete and rendering complete "
                          "notifications");
        return;
    }
    {
        std::lock_guard lock(activeDecodersLock_);
        completionsToHear_.fetch_sub(1, std::memory_order_acq_rel);
    }
    if (IsMarkedCanceled(*decoder)) {
        PlayerLog().debug("%{public}@ canceled after rendering will complete notification", decoder);
        return;
    }
    notifyDelegate(KMRAudioPlayerDelegate::RenderingComplete,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &owner) {
                       delegate.audioPlayerRenderingComplete(owner, decoder);
                   });
    // A later decoder whose audio was all rendered before this one's end was heard has left the
    // list already; its own end comes later.
    std::uint64_t enqueued = 0;
    if (!nothingIsLeftToHear(enqueued))
        return;
    setNowPlaying(nullptr);
    const auto delegate = player->delegate();
    if (delegate && delegate->respondsTo(KMRAudioPlayerDelegate::EndOfAudio)) {
        delegate->audioPlayerEndOfAudio(*player);
    } else if (stopEngineIfNothingEnqueuedSince(enqueued, true)) {
        tellPlaybackState();
    }
}

} // namespace kmr
