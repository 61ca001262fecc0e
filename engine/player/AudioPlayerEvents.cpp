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

constexpr auto kActivePoll = 7500us;
constexpr auto kIdlePoll = 500ms;

// What a frames-rendered record leads to, acted on once the decoder-state lock is released.
struct RenderingEventDetails {
    enum class Type { willStart, willComplete };
    Type type;
    AudioPlayer::Decoder decoder;
    std::uint64_t hostTime;
};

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

        // Rendering records are not signalled: while something plays they are polled for.
        bool active;
        {
            std::lock_guard lock(activeDecodersLock_);
            active = firstActiveDecoderState() != nullptr;
        }
        const std::chrono::nanoseconds poll = active ? std::chrono::nanoseconds(kActivePoll) : kIdlePoll;
        eventSemaphore_->wait(dispatch::DispatchTime::now() +
                              dispatch::DispatchTimeInterval::nanoseconds(poll.count()));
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
    {
        std::lock_guard lock(activeDecodersLock_);
        if (const auto state = decoderStateWithSequenceNumber(sequenceNumber))
            decoder = state->decoder;
    }
    if (!decoder) {
        PlayerLog().error("Decoder state with sequence number %llu missing for decoding complete event",
                          sequenceNumber);
        return false;
    }
    notifyDelegate(KMRAudioPlayerDelegate::DecodingComplete,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerDecodingComplete(player, decoder);
                   });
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
        }
    }
    if (!state) {
        PlayerLog().error("Decoder state with sequence number %llu missing for decoder canceled event", sequenceNumber);
        return false;
    }
    PlayerLog().debug("Deleting decoder state for %{public}@", state->decoder);
    const Decoder decoder = state->decoder;
    const foundation::NSErrorPtr error = state->error;
    const std::int64_t framesRendered = state->framesRendered.load(std::memory_order_acquire);
    state.reset();

    MarkCanceled(*decoder);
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

    if (queueAndDecoderStatesAreEmpty()) {
        setNowPlaying(nullptr);
        if (stopEngineIfRunning())
            sendPlaybackStateChanged(KMRAudioPlayerPlaybackState::stopped);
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
    std::uint32_t frames = 0;
    if (!renderingEvents_.readValues(hostTime, rateScalar, frames)) {
        PlayerLog().error("Missing timestamp or frames rendered for frames rendered event");
        return false;
    }

    std::vector<RenderingEventDetails> details;
    // Deleted once the lock is released.
    std::vector<std::shared_ptr<DecoderState>> finished;
    {
        std::lock_guard lock(activeDecodersLock_);
        std::int64_t remaining = frames;
        // The host time of the frame at which the walk stands, at the state's own rate.
        const auto hostTimeHere = [&](const DecoderState &state) {
            const double seconds = double(std::int64_t(frames) - remaining) / state.sampleRate * rateScalar;
            return hostTime + host_time::from_nanoseconds(static_cast<std::uint64_t>(seconds * 1e9));
        };
        const auto finish = [&](auto at, std::uint64_t endHostTime) {
            details.push_back({RenderingEventDetails::Type::willComplete, (*at)->decoder, endHostTime});
            completionsToHear_.fetch_add(1, std::memory_order_acq_rel);
            PlayerLog().debug("Deleting decoder state for %{public}@", (*at)->decoder);
            finished.push_back(std::move(*at));
            return activeDecoders_.erase(at);
        };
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
                const std::uint64_t here = hostTimeHere(state);
                const bool heard = (flags & DecoderState::renderingStarted) != 0;
                if (!heard) {
                    state.flags.fetch_or(DecoderState::renderingStarted, std::memory_order_acq_rel);
                    details.push_back({RenderingEventDetails::Type::willStart, state.decoder, here});
                }
                at = finish(at, heard ? state.renderedEndHostTime : here);
                continue;
            }
            if ((state.loadFlags() & (DecoderState::renderingStarted | DecoderState::isCanceled)) == 0) {
                state.flags.fetch_or(DecoderState::renderingStarted, std::memory_order_acq_rel);
                details.push_back({RenderingEventDetails::Type::willStart, state.decoder, hostTimeHere(state)});
            }
            const std::int64_t take = std::min(remaining, pending);
            state.framesRendered.fetch_add(take, std::memory_order_acq_rel);
            const bool allRendered = pending <= remaining;
            remaining -= take;
            state.renderedEndHostTime = hostTimeHere(state);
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
            handleRenderingWillStartEvent(entry.decoder, entry.hostTime);
            break;
        case RenderingEventDetails::Type::willComplete:
            handleRenderingWillCompleteEvent(entry.decoder, entry.hostTime);
            break;
        default: NSAssert(false, "Unknown RenderingEventDetails::Type");
        }
    }
    return true;
}

void AudioPlayer::handleRenderingWillStartEvent(const Decoder &decoder, std::uint64_t hostTime) {
    if (const double late = MillisecondsLate(hostTime); late > 0)
        PlayerLog().error("Rendering started event processed %.2f msec late for %{public}@", late, decoder);
    const std::weak_ptr<KMRAudioPlayer> weakOwner = owner();
    eventQueue_->asyncAfter(dispatch::DispatchTime(host_time::to_nanoseconds(hostTime)), [this, decoder, weakOwner] {
        const auto player = weakOwner.lock();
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
    });
    notifyDelegate(KMRAudioPlayerDelegate::RenderingWillStart,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerRenderingWillStart(player, decoder, hostTime);
                   });
}

void AudioPlayer::handleRenderingWillCompleteEvent(const Decoder &decoder, std::uint64_t hostTime) {
    if (const double late = MillisecondsLate(hostTime); late > 0)
        PlayerLog().error("Rendering complete event processed %.2f msec late for %{public}@", late, decoder);
    const std::weak_ptr<KMRAudioPlayer> weakOwner = owner();
    eventQueue_->asyncAfter(dispatch::DispatchTime(host_time::to_nanoseconds(hostTime)), [this, decoder, weakOwner] {
        const auto player = weakOwner.lock();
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
        if (!nothingIsLeftToHear())
            return;
        setNowPlaying(nullptr);
        const auto delegate = player->delegate();
        if (delegate && delegate->respondsTo(KMRAudioPlayerDelegate::EndOfAudio)) {
            delegate->audioPlayerEndOfAudio(*player);
        } else if (stopEngineIfRunning()) {
            sendPlaybackStateChanged(KMRAudioPlayerPlaybackState::stopped);
        }
    });
    notifyDelegate(KMRAudioPlayerDelegate::RenderingWillComplete,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerRenderingWillComplete(player, decoder, hostTime);
                   });
}

} // namespace kmr
