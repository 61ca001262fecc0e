// The decoding thread: decoders from the queue into the audio ring, gapless joins, graph rebuilds,
// seeks and cancellations.

#include "engine/player/AudioPlayer.h"

#include "engine/player/AudioPlayerDecoderState.h"
#include "engine/player/AudioPlayerInternal.h"
#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/NSKeyedArchiver.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace kmr {

namespace {

using namespace std::chrono_literals;

constexpr auto kIdleWait = 500ms;
constexpr auto kFormatChangeWait = 25ms;
constexpr auto kShortWait = 2500us;

// Clears some flags and sets others in one atomic step.
void ReplaceFlags(std::atomic<std::uint32_t> &flags, std::uint32_t clear, std::uint32_t set) noexcept {
    std::uint32_t current = flags.load(std::memory_order_acquire);
    while (!flags.compare_exchange_weak(current, (current & ~clear) | set, std::memory_order_acq_rel))
        ;
}

// A buffer for chunks in the format, keeping the one there when it has the same channels and rate.
bool EnsureConversionBuffer(std::shared_ptr<avfaudio::AVAudioPCMBuffer> &buffer,
                            const std::shared_ptr<avfaudio::AVAudioFormat> &format) {
    if (buffer && buffer->format()->channelCount() == format->channelCount() &&
        buffer->format()->sampleRate() == format->sampleRate())
        return true;
    buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(format, AudioPlayer::kChunkFrames);
    if (buffer)
        return true;
    PlayerLog().error("Error creating AVAudioPCMBuffer with format %{public}@ and frame capacity %d",
                      FormatDescription(format.get()), AudioPlayer::kChunkFrames);
    return false;
}

} // namespace

std::chrono::nanoseconds AudioPlayer::ringBufferWait(std::uint64_t capacity, std::uint64_t freeSpace,
                                                     double sampleRate) noexcept {
    const std::uint64_t quarter = capacity / 4;
    if (freeSpace > quarter || !(sampleRate > 0))
        return kShortWait;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(double(quarter - freeSpace) / sampleRate * 1e9));
}

void AudioPlayer::processDecoders(std::stop_token stopToken) {
    NameCurrentThread("AudioPlayer.Decoding");
    PlayerLog().debug("<AudioPlayer: %p> decoding thread starting", this);

    // Chunks in the graph's format, on their way into the ring.
    std::shared_ptr<avfaudio::AVAudioPCMBuffer> buffer;
    // The state about to start decodes to another format than the graph's: it waits until it is the
    // only state listed, then rebuilds the graph.
    bool formatChangePending = false;

    auto sleep = [this](std::chrono::nanoseconds interval) {
        decodingSemaphore_->wait(dispatch::DispatchTime::now() +
                                 dispatch::DispatchTimeInterval::nanoseconds(interval.count()));
    };
    auto abort = [](DecoderState &state, foundation::NSErrorPtr error) {
        state.error = std::move(error);
        state.flags.fetch_or(DecoderState::cancelRequested, std::memory_order_acq_rel);
    };

    while (!stopToken.stop_requested()) {
        // Where the audio to discard starts: only canceled audio, unless a seek drains everything.
        std::optional<std::uint64_t> drainFrom;
        auto drain = [&](std::uint64_t from) { drainFrom = std::min(drainFrom.value_or(from), from); };

        // 1. Cancellations.
        {
            bool wrote = false;
            std::lock_guard lock(activeDecodersLock_);
            for (const auto &state : activeDecoders_) {
                if (!state->isSet(DecoderState::cancelRequested))
                    continue;
                if (state->error)
                    PlayerLog().error("Aborting decoding for %{public}@ due to error", state->decoder);
                else
                    PlayerLog().debug("Canceling decoding for %{public}@", state->decoder);
                state->flags.fetch_or(DecoderState::isCanceled, std::memory_order_acq_rel);
                if (writeDecodingEvent(decoderCanceled, state->sequenceNumber, "Error writing decoder canceled event"))
                    wrote = true;
                // A state that wrote nothing leaves the audio before it to play on undisturbed.
                if (state->audioStart >= 0)
                    drain(static_cast<std::uint64_t>(state->audioStart));
            }
            if (wrote)
                eventSemaphore_->signal();
        }

        // 2. Seek.
        std::shared_ptr<DecoderState> first;
        {
            std::lock_guard lock(activeDecodersLock_);
            first = firstActiveDecoderState();
        }
        if (first && first->isSet(DecoderState::seekPending)) {
            // A completed decoder resumes. Its flag changes before the seek moves its counters: a
            // completed state with nothing pending is one the frame accounting retires.
            const bool wasComplete = first->isSet(DecoderState::decodingComplete);
            if (wasComplete)
                ReplaceFlags(first->flags, DecoderState::decodingComplete, DecoderState::decodingResumed);
            foundation::NSErrorPtr error;
            if (!first->performSeek(&error)) {
                abort(*first, std::move(error));
                continue;
            }
            std::vector<std::shared_ptr<DecoderState>> states;
            {
                std::lock_guard lock(activeDecodersLock_);
                states = activeDecoders_;
            }
            if (wasComplete) {
                PlayerLog().debug("Resuming decoding for %{public}@", first->decoder);
                for (const auto &later : states) {
                    const std::uint32_t flags = later->loadFlags();
                    if (later->sequenceNumber <= first->sequenceNumber ||
                        (flags & DecoderState::decodingStarted) == 0 || (flags & DecoderState::isCanceled) != 0)
                        continue;
                    PlayerLog().debug("Suspending decoding for %{public}@", later->decoder);
                    if (later->decoder->supportsSeeking()) {
                        // One that had completed is decoded anew from its start, its second
                        // completion unreported.
                        if ((flags & DecoderState::decodingComplete) != 0)
                            ReplaceFlags(later->flags, DecoderState::decodingComplete, DecoderState::decodingResumed);
                        later->seekOffset.store(0, std::memory_order_release);
                        later->flags.fetch_or(DecoderState::seekPending, std::memory_order_acq_rel);
                        foundation::NSErrorPtr seekError;
                        if (!later->performSeek(&seekError)) {
                            abort(*later, std::move(seekError));
                            continue;
                        }
                    } else {
                        PlayerLog().error("Discarding %lld frames from %{public}@",
                                          later->framesDecoded.load(std::memory_order_acquire), later->decoder);
                        // Its audio in the ring is drained and never rendered: counted as pending, it
                        // would hold up the accounting of everything after it.
                        later->framesConverted.store(later->framesRendered.load(std::memory_order_acquire),
                                                     std::memory_order_release);
                    }
                    ReplaceFlags(later->flags, DecoderState::decodingStarted, DecoderState::decodingSuspended);
                }
                formatChangePending = false;
            }
            // Everything in the ring goes; each state's audio starts anew.
            for (const auto &state : states)
                state->audioStart = -1;
            drain(0);
        }

        // 3. Drain: nothing new is written until the render callback has discarded.
        if (drainFrom) {
            // A drain still pending discards from its own start too.
            if ((loadFlags() & Flags::drainRequired) != 0)
                drain(drainStart_.load(std::memory_order_acquire));
            drainStart_.store(*drainFrom, std::memory_order_release);
            flags_.fetch_or(Flags::drainRequired, std::memory_order_acq_rel);
        }

        // 4. The state to decode.
        std::shared_ptr<DecoderState> state;
        {
            std::lock_guard lock(activeDecodersLock_);
            const auto found = std::find_if(activeDecoders_.begin(), activeDecoders_.end(), [](const auto &candidate) {
                return (candidate->loadFlags() & (DecoderState::decodingComplete | DecoderState::isCanceled)) == 0;
            });
            if (found != activeDecoders_.end())
                state = *found;
        }
        if (!state) {
            Decoder decoder;
            std::optional<std::string> creationFailure;
            {
                std::scoped_lock lock(queueLock_, activeDecodersLock_);
                if (!queuedDecoders_.empty()) {
                    decoder = std::move(queuedDecoders_.front());
                    queuedDecoders_.pop_front();
                    try {
                        state = std::make_shared<DecoderState>(decoder);
                        activeDecoders_.push_back(state);
                    } catch (const std::exception &exception) {
                        state.reset();
                        creationFailure = exception.what();
                    }
                }
            }
            if (!decoder) {
                sleep(formatChangePending ? kFormatChangeWait : kIdleWait);
                continue;
            }
            if (creationFailure) {
                PlayerLog().error("Error creating decoder state for %{public}@: %{public}s", decoder, *creationFailure);
                submitDecodingErrorEvent(InternalError());
                continue;
            }
            if (!state->allocate(kChunkFrames)) {
                PlayerLog().error(
                    "Error allocating decoder state data: DecoderStateData::allocate failed with frame capacity %d",
                    kChunkFrames);
                abort(*state, InternalError());
                continue;
            }
            PlayerLog().debug("Dequeued %{public}@", state->decoder);
        }

        // 5. Gapless check. A decoder that yields no audio joins whatever its format: nothing of it would be
        // heard in a graph rebuilt for it, and the decoders after it join the graph as it is.
        bool yieldsNoAudio = false;
        if (!state->isSet(DecoderState::decodingStarted)) {
            const bool joins = *state->outputFormat() == *sourceNode_->outputFormatForBus(0);
            if (!joins || formatChangePending) {
                foundation::NSErrorPtr error;
                if (!state->decodeAhead(&error)) {
                    abort(*state, std::move(error));
                    continue;
                }
                yieldsNoAudio = state->yieldsNoMoreAudio();
            }
            if (joins || yieldsNoAudio) {
                if (!EnsureConversionBuffer(buffer, state->outputFormat())) {
                    abort(*state, InternalError());
                    continue;
                }
            } else {
                formatChangePending = true;
            }
        }

        // 6. Format change, once everything before the state has been heard.
        if (formatChangePending && !yieldsNoAudio) {
            std::size_t listed;
            {
                std::lock_guard lock(activeDecodersLock_);
                listed = activeDecoders_.size();
            }
            if (listed > 1) {
                sleep(kFormatChangeWait);
                continue;
            }
            // The earlier items' last frames have left the source node, not yet the graph: a converter
            // still holds some of them, and its resampler's delay. They are heard before the rebuild.
            if (!graphIsDrained()) {
                sleep(kFormatChangeWait);
                continue;
            }
            flags_.fetch_and(~std::uint32_t(Flags::drainRequired), std::memory_order_acq_rel);
            PlayerLog().debug("Non-gapless join for %{public}@", state->decoder);
            foundation::NSErrorPtr error;
            const bool configured = configureProcessingGraphAndRingBufferForFormat(state->outputFormat(), &error);
            formatChangePending = false;
            if (!configured) {
                abort(*state, std::move(error));
                continue;
            }
            if (!EnsureConversionBuffer(buffer, state->outputFormat())) {
                abort(*state, InternalError());
                continue;
            }
        }

        // 7. Fill the ring, unless a drain is pending or a canceled state is still listed: the frame
        // accounting would credit the new audio to the canceled state's audio that was discarded,
        // and a cancellation reported again would drain it.
        const bool wasMuted = (loadFlags() & Flags::isMuted) != 0;
        bool canceledListed;
        {
            std::lock_guard lock(activeDecodersLock_);
            canceledListed = std::any_of(activeDecoders_.begin(), activeDecoders_.end(),
                                         [](const auto &listed) { return listed->isSet(DecoderState::isCanceled); });
        }
        if ((loadFlags() & Flags::drainRequired) == 0 && !canceledListed) {
            // Kept here: once complete and heard, the state may leave the list at any moment.
            const std::uint64_t sequenceNumber = state->sequenceNumber;
            const Decoder decoder = state->decoder;
            bool failed = false, wrote = false;
            while (audioRingBuffer_.freeSpace() >= kChunkFrames) {
                if (!state->isSet(DecoderState::decodingStarted)) {
                    if (state->isSet(DecoderState::decodingSuspended)) {
                        PlayerLog().debug("Decoding starting after suspension for %{public}@", decoder);
                        state->flags.fetch_or(DecoderState::decodingStarted, std::memory_order_acq_rel);
                    } else {
                        PlayerLog().debug("Decoding starting for %{public}@", decoder);
                        state->flags.fetch_or(DecoderState::decodingStarted, std::memory_order_acq_rel);
                        writeDecodingEvent(decodingStarted, sequenceNumber, "Error writing decoding started event");
                        eventSemaphore_->signal();
                    }
                }
                foundation::NSErrorPtr error;
                bool isLastChunk = false;
                if (!state->decode(*buffer, isLastChunk, &error)) {
                    abort(*state, std::move(error));
                    failed = true;
                    break;
                }
                const avfaudio::AVAudioFrameCount frames = buffer->frameLength();
                if (frames > 0) {
                    wrote = true;
                    if (state->audioStart < 0)
                        state->audioStart = static_cast<std::int64_t>(audioRingBuffer_.writePosition());
                    if (audioRingBuffer_.write(buffer->audioBufferList(), frames) < frames)
                        PlayerLog().fault("Error writing audio to ring buffer: spsc::AudioRingBuffer::write failed "
                                          "for %d frames",
                                          frames);
                }
                if (isLastChunk) {
                    state->flags.fetch_or(DecoderState::decodingComplete, std::memory_order_acq_rel);
                    if (state->isSet(DecoderState::decodingResumed)) {
                        PlayerLog().debug("Decoding complete after resuming for %{public}@", decoder);
                    } else {
                        writeDecodingEvent(decodingComplete, sequenceNumber, "Error writing decoding complete event");
                        eventSemaphore_->signal();
                        PlayerLog().debug("Decoding complete for %{public}@", decoder);
                    }
                    break;
                }
            }
            if (failed)
                continue;
            // The ring now holds a full load of the new decoder, or all of it: the render callback
            // starts it at a cycle of its choosing. A decoder without audio starts nothing: the next
            // one's audio is the first to be heard.
            if (wasMuted && wrote)
                flags_.fetch_or(Flags::readyToStart, std::memory_order_acq_rel);
        }

        // 8. Wait until the render callback has freed a quarter of the ring. While the player does not
        // play it frees nothing: play, resume, seeks and enqueues end the wait.
        if ((loadFlags() & Flags::isPlaying) == 0 && audioRingBuffer_.freeSpace() < kChunkFrames)
            sleep(kIdleWait);
        else
            sleep(ringBufferWait(audioRingBuffer_.capacity(), audioRingBuffer_.freeSpace(),
                                 audioRingBuffer_.format().mSampleRate));
    }
    PlayerLog().debug("<AudioPlayer: %p> decoding thread complete", this);
}

bool AudioPlayer::graphIsDrained() {
    std::lock_guard lock(engineLock_);
    if (!audioSinceStart_.load(std::memory_order_acquire) || engine_->graphIsDrained())
        return true;
    engine_->drainGraph();
    return false;
}

bool AudioPlayer::writeDecodingEvent(std::uint32_t command, std::uint64_t sequenceNumber, std::string_view failure) {
    const bool written = decodingEvents_.writeValues(command, NextEventNumber(), sequenceNumber);
    if (written)
        decodingEventsFull_ = false;
    else if (!std::exchange(decodingEventsFull_, true))
        PlayerLog().fault(failure);
    return written;
}

bool AudioPlayer::configureProcessingGraphAndRingBufferForFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &format,
                                                                 foundation::NSErrorPtr *error) {
    PlayerLog().debug("Reconfiguring audio processing graph for %{public}@", FormatDescription(format.get()));
    std::lock_guard lock(engineLock_);
    // What the graph gave the device is heard before the graph changes: the rebuild falls between two
    // items, and the earlier one's end must not be cut. Silence alone need not be waited for.
    if (audioSinceStart_.load(std::memory_order_acquire))
        engine_->stopAfterPlayingOut();
    else
        engine_->stop();
    enginePaused_ = false;
    endPause();
    const std::uint32_t running =
        flags_.fetch_and(~std::uint32_t(Flags::engineIsRunning | Flags::isPlaying), std::memory_order_acq_rel) &
        (Flags::engineIsRunning | Flags::isPlaying);

    const auto points = engine_->outputConnectionPointsForNode(sourceNode_, 0);
    const std::shared_ptr<avfaudio::AVAudioNode> fed = points.empty() ? nullptr : points.front().node;
    engine_->disconnectNodeOutput(sourceNode_);

    if (!audioRingBuffer_.allocate(*format->streamDescription(), kAudioRingFrames)) {
        PlayerLog().error("Unable to create audio ring buffer: spsc::AudioRingBuffer::allocate failed with format "
                          "%{public}@ and capacity %zu",
                          FormatDescription(format.get()), kAudioRingFrames);
        if (error)
            *error = InternalError();
        return false;
    }

    const auto mixer = engine_->mainMixerNode();
    std::shared_ptr<avfaudio::AVAudioNode> next = fed;
    if (!fed || fed == mixer) {
        next = mixer;
    } else if (const auto player = owner()) {
        const auto delegate = player->delegate();
        if (delegate && delegate->respondsTo(KMRAudioPlayerDelegate::ReconfigureProcessingGraph)) {
            next = delegate->audioPlayerReconfigureProcessingGraph(*player, engine_, format);
            NSAssert(next != nullptr,
                     "nil AVAudioNode returned by -audioPlayer:reconfigureProcessingGraph:withFormat:");
            const auto feedsOutput = engine_->inputConnectionPointForNode(engine_->outputNode(), 0);
            NSAssert(feedsOutput && feedsOutput->node == mixer, "Illegal AVAudioEngine configuration");
        }
    }
    engine_->connect(sourceNode_, next, format);
    engine_->prepare();

    if ((running & Flags::engineIsRunning) != 0) {
        // Before the start: a device may render its first cycles within it.
        flags_.fetch_or(running, std::memory_order_acq_rel);
        if (!startEngineLocked(error))
            return false;
        if ((running & Flags::isPlaying) == 0)
            pauseEngineLocked();
    }
    return true;
}

bool AudioPlayer::formatWillBeGaplessIfEnqueued(const avfaudio::AVAudioFormat &format) const {
    const auto current = sourceNode_->outputFormatForBus(0);
    if (format.channelCount() != current->channelCount() || format.sampleRate() != current->sampleRate())
        return false;
    const auto &layout = format.channelLayout();
    const auto &currentLayout = current->channelLayout();
    if (!layout && !currentLayout)
        return true;
    if (!layout || !currentLayout) {
        const AudioChannelLayoutTag tag = (layout ? layout : currentLayout)->layoutTag();
        return tag == kAudioChannelLayoutTag_Mono || tag == kAudioChannelLayoutTag_Stereo;
    }
    const AudioChannelLayout *layouts[2] = {layout->layout(), currentLayout->layout()};
    UInt32 equivalent = 0;
    UInt32 size = sizeof equivalent;
    const OSStatus status = AudioFormatGetProperty(kAudioFormatProperty_AreChannelLayoutsEquivalent, sizeof layouts,
                                                   layouts, &size, &equivalent);
    return status == noErr && equivalent != 0;
}

void AudioPlayer::submitDecodingErrorEvent(const foundation::NSErrorPtr &error) {
    foundation::NSErrorPtr archiveError;
    const std::optional<foundation::Data> archive =
        foundation::NSKeyedArchiver::archivedDataWithRootObject(*error, &archiveError);
    if (!archive) {
        PlayerLog().error("Error archiving NSError for decoding error event: %{public}@", archiveError);
        return;
    }
    const std::size_t header = sizeof(std::uint32_t) + sizeof(std::uint64_t) + sizeof(std::uint32_t);
    if (decodingEvents_.freeSpace() < header + archive->size()) {
        PlayerLog().fault("Insufficient space to write decoding error event");
        return;
    }
    std::vector<std::byte> record(header + archive->size());
    const std::uint32_t command = decodingError;
    const std::uint64_t eventNumber = NextEventNumber();
    const auto size = static_cast<std::uint32_t>(archive->size());
    std::memcpy(record.data(), &command, sizeof command);
    std::memcpy(record.data() + 4, &eventNumber, sizeof eventNumber);
    std::memcpy(record.data() + 12, &size, sizeof size);
    std::memcpy(record.data() + header, archive->data(), archive->size());
    decodingEvents_.write(record.data(), record.size());
    eventSemaphore_->signal();
}

} // namespace kmr
