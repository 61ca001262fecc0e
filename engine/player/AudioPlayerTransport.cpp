// Transport, position, seeking, volume, the output device and guarded access to the graph, on the
// caller's thread; the configuration change on the thread that posts it.

#include "engine/player/AudioPlayer.h"

#include "engine/decoding/coreaudio/lib/AudioFileTypeStrings.h"
#include "engine/player/AudioPlayerDecoderState.h"
#include "engine/player/AudioPlayerInternal.h"
#include "engine/player/OutputDeviceName.h"
#include "engine/player/host_time.h"
#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kmr {

namespace {

constexpr double kTwoToThe63 = 9223372036854775808.0;

} // namespace

bool AudioPlayer::play(foundation::NSErrorPtr *error) {
    return play(nullptr, false, error);
}

bool AudioPlayer::playLoaded(foundation::NSErrorPtr *error) {
    return play(nullptr, true, error);
}

bool AudioPlayer::playDecoder(Decoder decoder, foundation::NSErrorPtr *error) {
    return enqueueDecoder(decoder, true, error) && play(decoder.get(), false, error);
}

bool AudioPlayer::somethingIsLoaded() const {
    std::scoped_lock lock(queueLock_, activeDecodersLock_);
    return !queuedDecoders_.empty() ||
           std::any_of(activeDecoders_.begin(), activeDecoders_.end(), [](const auto &state) {
               return !state->isSet(DecoderState::cancelRequested | DecoderState::isCanceled);
           });
}

bool AudioPlayer::play(const KMRPCMDecoding *decoder, bool loadedOnly, foundation::NSErrorPtr *error) {
    bool started = true;
    {
        std::lock_guard lock(engineLock_);
        // A decoder that failed at once may have been reported before the start: the player found with
        // nothing left then had no engine to stop, and nothing would stop one started now.
        if (decoder) {
            std::lock_guard states(activeDecodersLock_);
            if (decoderWasCanceledLocked(*decoder))
                return true;
        }
        // The same for what the caller saw loaded: its failure may have stopped the player since.
        if (loadedOnly && !engine_->isRunning() && !enginePaused_ && !somethingIsLoaded())
            return false;
        const std::uint32_t previous =
            flags_.fetch_or(Flags::engineIsRunning | Flags::isPlaying, std::memory_order_acq_rel);
        if (engine_->isRunning()) {
            if ((previous & Flags::isPlaying) != 0)
                return true;
        } else {
            NSAssert((previous & Flags::isPlaying) == 0, "!(didStartEngine && wasPlaying)");
            started = startEngineLocked(error);
        }
    }
    // The event thread, idle while nothing played, takes in the first cycles' records from now on.
    if (started) {
        decodingSemaphore_->signal();
        eventSemaphore_->signal();
    }
    // Told also after a failed start: a paused engine that could not resume has stopped.
    tellPlaybackState();
    return started;
}

bool AudioPlayer::startEngineLocked(foundation::NSErrorPtr *error) {
    const bool resuming = std::exchange(enginePaused_, false);
    // What the device held at the pause is of the audio from before a seek, a skip or another item asked
    // for since: the resume starts at the new position or item.
    if (resuming && discontinuities_.load(std::memory_order_acquire) != discontinuitiesAtPause_)
        engine_->dropPausedOutput();
    // A resumed graph renders on from where it stood; a started one is built anew.
    if (!resuming) {
        audioSinceStart_.store(false, std::memory_order_release);
        // Nothing renders while the engine is stopped: the drain that an immediate enqueue left for the
        // render callback (everything goes) is done here, so that the new decoder's audio is decoded while
        // the engine starts rather than after its first cycle.
        const std::uint32_t flags = loadFlags();
        if ((flags & (Flags::drainRequired | Flags::isMuted)) == (Flags::drainRequired | Flags::isMuted)) {
            audioRingBuffer_.discard();
            flags_.fetch_and(~std::uint32_t(Flags::drainRequired), std::memory_order_acq_rel);
            decodingSemaphore_->signal();
        }
    }
    breakRenderTimeline();
    foundation::NSErrorPtr startError;
    if (!engine_->startAndReturnError(&startError)) {
        PlayerLog().error("Error starting AVAudioEngine: %{public}@", startError);
        flags_.fetch_and(~std::uint32_t(Flags::engineIsRunning | Flags::isPlaying), std::memory_order_acq_rel);
        endPause();
        if (error)
            *error = startError;
        return false;
    }
    endPause();
    return true;
}

void AudioPlayer::pauseEngineLocked() {
    if (!engine_->isRunning())
        return;
    // Asked before the device is held, which then plays no further: a frame stamped later than the one it
    // plays now is heard after the resume, however late the device fell behind its time stamps.
    const auto played = engine_->outputPlayedHostTime();
    const std::uint64_t discontinuities = discontinuities_.load(std::memory_order_acquire);
    engine_->pause();
    enginePaused_ = !engine_->isRunning();
    // What the device holds is heard after the resume: the timed messages of its frames wait as long.
    if (enginePaused_) {
        discontinuitiesAtPause_ = discontinuities;
        const std::uint64_t now = std::max<std::uint64_t>(host_time::current(), 1);
        heardAtPause_.store(played ? std::min(*played, now) : now, std::memory_order_release);
        pausedSince_.store(now, std::memory_order_release);
    }
}

void AudioPlayer::endPause() noexcept {
    const std::uint64_t since = pausedSince_.exchange(0, std::memory_order_acq_rel);
    if (since != 0)
        pausedTotal_.fetch_add(host_time::current() - since, std::memory_order_acq_rel);
}

bool AudioPlayer::pause() {
    bool started, wasPlaying = false;
    {
        std::lock_guard lock(engineLock_);
        started = engine_->isRunning() || enginePaused_;
        if (started) {
            // The device holds its IO before the render callback falls silent: a cycle rendered in between
            // would put silence ahead of what resumes.
            pauseEngineLocked();
            wasPlaying =
                (flags_.fetch_and(~std::uint32_t(Flags::isPlaying), std::memory_order_acq_rel) & Flags::isPlaying) != 0;
            breakRenderTimeline();
        }
    }
    // The records of what was rendered before the pause are taken in while it lasts, so that their timed
    // messages wait for it.
    if (started)
        eventSemaphore_->signal();
    if (wasPlaying)
        tellPlaybackState();
    return started;
}

bool AudioPlayer::resume() {
    bool started, wasPlaying = true, failed = false;
    {
        std::lock_guard lock(engineLock_);
        started = engine_->isRunning() || enginePaused_;
        if (started) {
            wasPlaying = (flags_.fetch_or(Flags::isPlaying, std::memory_order_acq_rel) & Flags::isPlaying) != 0;
            if (enginePaused_ && !startEngineLocked(nullptr))
                started = false, failed = true;
        }
    }
    if (failed) {
        tellPlaybackState();
        return false;
    }
    if (started) {
        decodingSemaphore_->signal();
        eventSemaphore_->signal();
    }
    if (!wasPlaying)
        tellPlaybackState();
    return started;
}

void AudioPlayer::stop() {
    stopEngineIfRunning();
    clearQueueAndCancelActiveDecoders();
    // Also when the engine had stopped already: whatever was told last, the delegate hears that it stopped.
    tellPlaybackState();
}

bool AudioPlayer::togglePlayPause(foundation::NSErrorPtr *error) {
    return togglePlayPause(false, error);
}

bool AudioPlayer::togglePlayPauseLoaded(foundation::NSErrorPtr *error) {
    return togglePlayPause(true, error);
}

bool AudioPlayer::togglePlayPause(bool loadedOnly, foundation::NSErrorPtr *error) {
    KMRAudioPlayerPlaybackState state;
    {
        std::lock_guard lock(engineLock_);
        // As in play: what the caller saw loaded may have failed and stopped the player since.
        if (loadedOnly && !engine_->isRunning() && !enginePaused_ && !somethingIsLoaded())
            return false;
        if (!engine_->isRunning()) {
            const std::uint32_t previous =
                flags_.fetch_or(Flags::engineIsRunning | Flags::isPlaying, std::memory_order_acq_rel);
            NSAssert((previous & Flags::isPlaying) == 0, "bits::is_clear(prevFlags, Flags::isPlaying)");
            state =
                startEngineLocked(error) ? KMRAudioPlayerPlaybackState::playing : KMRAudioPlayerPlaybackState::stopped;
        } else if ((loadFlags() & Flags::isPlaying) != 0) {
            pauseEngineLocked();
            flags_.fetch_and(~std::uint32_t(Flags::isPlaying), std::memory_order_acq_rel);
            breakRenderTimeline();
            state = KMRAudioPlayerPlaybackState::paused;
        } else {
            flags_.fetch_or(Flags::isPlaying, std::memory_order_acq_rel);
            state = KMRAudioPlayerPlaybackState::playing;
        }
    }
    if (state == KMRAudioPlayerPlaybackState::playing)
        decodingSemaphore_->signal();
    if (state != KMRAudioPlayerPlaybackState::stopped)
        eventSemaphore_->signal();
    // Told also after a failed start: a paused engine that could not resume has stopped.
    tellPlaybackState();
    return state != KMRAudioPlayerPlaybackState::stopped;
}

void AudioPlayer::reset() {
    {
        std::lock_guard lock(engineLock_);
        engine_->reset();
        breakRenderTimeline();
    }
    clearQueueAndCancelActiveDecoders();
}

bool AudioPlayer::stopEngineIfNothingEnqueuedSince(std::uint64_t enqueued, bool playOut) {
    std::lock_guard lock(engineLock_);
    if (decodersEnqueued_.load(std::memory_order_acquire) != enqueued || !(engine_->isRunning() || enginePaused_))
        return false;
    if (playOut)
        engine_->stopAfterPlayingOut();
    else
        engine_->stop();
    enginePaused_ = false;
    endPause();
    flags_.fetch_and(~std::uint32_t(Flags::engineIsRunning | Flags::isPlaying), std::memory_order_acq_rel);
    return true;
}

bool AudioPlayer::stopAtEndOfAudio() {
    std::uint64_t enqueued = 0;
    if (!nothingIsLeftToHear(enqueued) || !stopEngineIfNothingEnqueuedSince(enqueued, true))
        return false;
    tellPlaybackState();
    return true;
}

bool AudioPlayer::stopEngineIfRunning() {
    std::lock_guard lock(engineLock_);
    if (!engine_->isRunning() && !enginePaused_)
        return false;
    engine_->stop();
    enginePaused_ = false;
    endPause();
    flags_.fetch_and(~std::uint32_t(Flags::engineIsRunning | Flags::isPlaying), std::memory_order_acq_rel);
    return true;
}

// MARK: Position and time

namespace {

KMRPlaybackPosition PositionOf(const AudioPlayer::DecoderState &state) {
    return {state.framePosition(), state.frameLength};
}

KMRPlaybackTime TimeOf(const AudioPlayer::DecoderState &state, const KMRPlaybackPosition &position) {
    const double rate = state.sampleRate;
    if (!(rate > 0))
        return KMRInvalidPlaybackTime;
    return {position.framePosition != -1 ? double(position.framePosition) / rate : -1.0,
            position.frameLength != -1 ? double(position.frameLength) / rate : -1.0};
}

} // namespace

KMRPlaybackPosition AudioPlayer::playbackPosition() const {
    std::lock_guard lock(activeDecodersLock_);
    const auto state = firstActiveDecoderState();
    return state ? PositionOf(*state) : KMRInvalidPlaybackPosition;
}

KMRPlaybackTime AudioPlayer::playbackTime() const {
    std::lock_guard lock(activeDecodersLock_);
    const auto state = firstActiveDecoderState();
    return state ? TimeOf(*state, PositionOf(*state)) : KMRInvalidPlaybackTime;
}

bool AudioPlayer::getPlaybackPositionAndTime(KMRPlaybackPosition *playbackPosition,
                                             KMRPlaybackTime *playbackTime) const {
    std::lock_guard lock(activeDecodersLock_);
    const auto state = firstActiveDecoderState();
    const KMRPlaybackPosition position = state ? PositionOf(*state) : KMRInvalidPlaybackPosition;
    if (playbackPosition)
        *playbackPosition = position;
    if (playbackTime)
        *playbackTime = state ? TimeOf(*state, position) : KMRInvalidPlaybackTime;
    return state != nullptr;
}

// MARK: Seeking

bool AudioPlayer::seekInTime(double secondsToSkip) {
    std::lock_guard lock(activeDecodersLock_);
    const auto state = firstActiveDecoderState();
    if (!state || !state->decoder->supportsSeeking() || !std::isfinite(secondsToSkip))
        return false;
    if (secondsToSkip == 0)
        return true;
    const double frames = secondsToSkip * state->sampleRate;
    if (!(std::fabs(frames) < kTwoToThe63))
        return false;
    return performClampingSeekToFrame(*state, static_cast<avfaudio::AVAudioFramePosition>(frames), true);
}

bool AudioPlayer::seekToTime(double timeInSeconds) {
    std::lock_guard lock(activeDecodersLock_);
    const auto state = firstActiveDecoderState();
    if (!state || !state->decoder->supportsSeeking() || !(timeInSeconds >= 0) || std::isinf(timeInSeconds))
        return false;
    const double frames = timeInSeconds * state->sampleRate;
    if (!(frames < kTwoToThe63))
        return false;
    return performClampingSeekToFrame(*state, static_cast<avfaudio::AVAudioFramePosition>(frames), false);
}

bool AudioPlayer::seekToPosition(double position) {
    std::lock_guard lock(activeDecodersLock_);
    const auto state = firstActiveDecoderState();
    if (!state || !state->decoder->supportsSeeking() || !std::isfinite(position))
        return false;
    // The end itself is never the target.
    const double fraction = std::clamp(position, 0.0, std::nextafter(1.0, 0.0));
    if (state->frameLength <= 0)
        return false;
    state->seekOffset.store(static_cast<std::int64_t>(double(state->frameLength) * fraction),
                            std::memory_order_release);
    state->flags.fetch_or(DecoderState::seekPending, std::memory_order_acq_rel);
    discontinuities_.fetch_add(1, std::memory_order_acq_rel);
    decodingSemaphore_->signal();
    return true;
}

bool AudioPlayer::seekToFrame(avfaudio::AVAudioFramePosition frame) {
    std::lock_guard lock(activeDecodersLock_);
    const auto state = firstActiveDecoderState();
    if (!state || !state->decoder->supportsSeeking())
        return false;
    return performClampingSeekToFrame(*state, frame, false);
}

bool AudioPlayer::performClampingSeekToFrame(DecoderState &state, avfaudio::AVAudioFramePosition frame, bool relative) {
    const avfaudio::AVAudioFramePosition current = state.framePosition();
    if (current == -1 || state.frameLength <= 0)
        return false;
    if (relative) {
        if (__builtin_add_overflow(current, frame, &frame))
            return false;
    }
    const avfaudio::AVAudioFramePosition target = frame < 0 ? 0 : std::min(frame, state.frameLength - 1);
    if (target == current)
        return true;
    state.seekOffset.store(target, std::memory_order_release);
    state.flags.fetch_or(DecoderState::seekPending, std::memory_order_acq_rel);
    discontinuities_.fetch_add(1, std::memory_order_acq_rel);
    decodingSemaphore_->signal();
    return true;
}

bool AudioPlayer::supportsSeeking() const {
    std::lock_guard lock(activeDecodersLock_);
    const auto state = firstActiveDecoderState();
    return state && state->decoder->supportsSeeking();
}

// MARK: Volume and output device

float AudioPlayer::volumeForChannel(UInt32 channel) const {
    AudioUnitParameterValue volume = 0;
    const OSStatus status = AudioUnitGetParameter(engine_->outputNode()->audioUnit(), kHALOutputParam_Volume,
                                                  kAudioUnitScope_Global, channel, &volume);
    if (status != noErr) {
        PlayerLog().error("AudioUnitGetParameter (kHALOutputParam_Volume, kAudioUnitScope_Global, %u) failed: %d "
                          "'%{public}.4s'",
                          channel, status, coreaudio::statusCharacters(status));
        return std::numeric_limits<float>::quiet_NaN();
    }
    return volume;
}

bool AudioPlayer::setVolumeForChannel(float volume, UInt32 channel, foundation::NSErrorPtr *error) {
    PlayerLog().info("Setting volume for channel %u to %g", channel, volume);
    const OSStatus status = AudioUnitSetParameter(engine_->outputNode()->audioUnit(), kHALOutputParam_Volume,
                                                  kAudioUnitScope_Global, channel, volume, 0);
    if (status != noErr) {
        PlayerLog().error("AudioUnitSetParameter (kHALOutputParam_Volume, kAudioUnitScope_Global, %u) failed: %d "
                          "'%{public}.4s'",
                          channel, status, coreaudio::statusCharacters(status));
        if (error)
            *error = foundation::NSError::make(foundation::NSOSStatusErrorDomain, status);
        return false;
    }
    return true;
}

AudioObjectID AudioPlayer::outputDeviceID() const {
    return engine_->outputNode()->auAudioUnit()->deviceID();
}

bool AudioPlayer::setOutputDeviceID(AudioObjectID outputDeviceID, foundation::NSErrorPtr *error) {
    PlayerLog().info("Setting <AudioPlayer: %p> output device to 0x%x", this, outputDeviceID);
    foundation::NSErrorPtr deviceError;
    if (!engine_->outputNode()->auAudioUnit()->setDeviceID(outputDeviceID, &deviceError)) {
        PlayerLog().error("Error setting output device: %{public}@", deviceError);
        if (error)
            *error = deviceError;
        return false;
    }
    return true;
}

// MARK: The graph

std::shared_ptr<avfaudio::AVAudioMixerNode> AudioPlayer::mainMixerNode() const {
    return engine_->mainMixerNode();
}

std::shared_ptr<avfaudio::AVAudioOutputNode> AudioPlayer::outputNode() const {
    return engine_->outputNode();
}

void AudioPlayer::modifyProcessingGraph(
    const std::function<void(const std::shared_ptr<avfaudio::AVAudioEngine> &)> &block) {
    std::lock_guard lock(engineLock_);
    block(engine_);
    const auto feedsOutput = engine_->inputConnectionPointForNode(engine_->outputNode(), 0);
    NSAssert(feedsOutput && feedsOutput->node == engine_->mainMixerNode(), "Illegal AVAudioEngine configuration");
    NSAssert((engine_->isRunning() || enginePaused_) == ((loadFlags() & Flags::engineIsRunning) != 0),
             "AVAudioEngine may not be started or stopped outside of AudioPlayer");
}

void AudioPlayer::logProcessingGraphDescription(const oslog::Logger &log, oslog::Level type) const {
    if (!oslog::Logger::isEnabled(type))
        return;
    using foundation::stringWithFormat;
    std::string text = stringWithFormat("<AudioPlayer: %p> audio processing graph:\n", this);
    const auto mixer = engine_->mainMixerNode();
    const auto output = engine_->outputNode();
    text += stringWithFormat("→ %@\n    %@\n", sourceNode_->description(),
                             FormatDescription(sourceNode_->outputFormatForBus(0).get()));

    // The node with its output format where that differs from its input format.
    const auto describe = [](const avfaudio::AVAudioNode &node, avfaudio::AVAudioNodeBus bus, bool last) {
        const auto input = node.inputFormatForBus(bus);
        const auto outputFormat = node.outputFormatForBus(bus);
        if (*input == *outputFormat)
            return stringWithFormat(last ? "→ %@" : "→ %@\n", node.description());
        return stringWithFormat(last ? "→ %@\n    %@]" : "→ %@\n    %@\n", node.description(),
                                FormatDescription(outputFormat.get()));
    };
    auto points = engine_->outputConnectionPointsForNode(sourceNode_, 0);
    // A graph that loops back into itself ends where it would repeat.
    for (int depth = 0; !points.empty() && points.front().node != mixer && depth < 64; ++depth) {
        text += describe(*points.front().node, points.front().bus, false);
        points = engine_->outputConnectionPointsForNode(points.front().node, 0);
    }
    text += describe(*mixer, 0, false);
    text += describe(*output, 0, true);

    const AudioObjectID device = outputDeviceID();
    const std::optional<std::string> name = OutputDeviceName(device);
    text += stringWithFormat("\n↓ \"%@\"", name);
    log.write(type, "%{public}@", text);
}

void AudioPlayer::handleAudioEngineConfigurationChange(const void *engine,
                                                       const std::optional<foundation::Dictionary> &userInfo) {
    if (engine != engine_.get()) {
        PlayerLog().error("AVAudioEngineConfigurationChangeNotification received for incorrect AVAudioEngine instance");
        return;
    }
    PlayerLog().debug("Received AVAudioEngineConfigurationChangeNotification");
    const foundation::Dictionary info = userInfo.value_or(foundation::Dictionary());

    std::unique_lock lock(engineLock_);
    const std::uint32_t running =
        flags_.fetch_and(~std::uint32_t(Flags::engineIsRunning | Flags::isPlaying), std::memory_order_acq_rel) &
        (Flags::engineIsRunning | Flags::isPlaying);
    // A paused engine that stopped for the change starts anew.
    if (!engine_->isRunning())
        enginePaused_ = false;
    // The engine stopped itself; the mixer converts from the player's format to the device's.
    const auto output = engine_->outputNode();
    const auto mixer = engine_->mainMixerNode();
    const auto hardware = output->outputFormatForBus(0);
    const auto mixed = mixer->outputFormatForBus(0);
    if (hardware->sampleRate() != mixed->sampleRate() || hardware->channelCount() != mixed->channelCount()) {
        engine_->disconnectNodeInput(output, 0);
        engine_->connect(mixer, output, hardware);
        engine_->prepare();
    }
    if ((running & Flags::engineIsRunning) != 0) {
        // Before the start: a device may render its first cycles within it.
        flags_.fetch_or(running, std::memory_order_acq_rel);
        foundation::NSErrorPtr startError;
        if (!startEngineLocked(&startError)) {
            lock.unlock();
            // The player stopped: told as every other change is, before the error that a handler may act on.
            tellPlaybackState();
            notifyDelegate(KMRAudioPlayerDelegate::EncounteredError,
                           [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                               delegate.audioPlayerEncounteredError(player, startError);
                           });
            return;
        }
        if ((running & Flags::isPlaying) == 0)
            pauseEngineLocked();
    }
    lock.unlock();
    notifyDelegate(KMRAudioPlayerDelegate::AudioEngineConfigurationChange,
                   [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                       delegate.audioPlayerAudioEngineConfigurationChange(player, info);
                   });
}

void AudioPlayer::handleOutputDeviceOverload(AudioObjectID device) {
    // Another device's overload is not heard here.
    if (device != engine_->outputDeviceID())
        return;
    const std::weak_ptr<KMRAudioPlayer> weakOwner = owner();
    eventQueue_->async([this, weakOwner] {
        // The player is alive as long as its owner.
        if (!weakOwner.lock())
            return;
        notifyDelegate(KMRAudioPlayerDelegate::AudioProcessingOverload,
                       [](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                           delegate.audioPlayerAudioProcessingOverload(player);
                       });
    });
}

} // namespace kmr
