// Transport, position, seeking, volume, the output device and guarded access to the graph, on the
// caller's thread; the configuration change on the thread that posts it.

#include "engine/player/AudioPlayer.h"

#include "engine/decoding/coreaudio/lib/AudioFileTypeStrings.h"
#include "engine/player/AudioPlayerDecoderState.h"
#include "engine/player/AudioPlayerInternal.h"
#include "engine/player/OutputDeviceName.h"
#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/StringFormat.h"

#include <cmath>
#include <limits>

namespace kmr {

namespace {

constexpr double kTwoToThe63 = 9223372036854775808.0;

} // namespace

bool AudioPlayer::play(foundation::NSErrorPtr *error) {
    {
        std::lock_guard lock(engineLock_);
        if (engine_->isRunning()) {
            const std::uint32_t previous =
                flags_.fetch_or(Flags::engineIsRunning | Flags::isPlaying, std::memory_order_acq_rel);
            if ((previous & Flags::isPlaying) != 0)
                return true;
        } else {
            foundation::NSErrorPtr startError;
            audioSinceStart_.store(false, std::memory_order_release);
            if (!engine_->startAndReturnError(&startError)) {
                PlayerLog().error("Error starting AVAudioEngine: %{public}@", startError);
                flags_.fetch_and(~std::uint32_t(Flags::engineIsRunning | Flags::isPlaying), std::memory_order_acq_rel);
                if (error)
                    *error = startError;
                return false;
            }
            breakRenderTimeline();
            const std::uint32_t previous =
                flags_.fetch_or(Flags::engineIsRunning | Flags::isPlaying, std::memory_order_acq_rel);
            NSAssert((previous & Flags::isPlaying) == 0, "!(didStartEngine && wasPlaying)");
        }
    }
    sendPlaybackStateChanged(KMRAudioPlayerPlaybackState::playing);
    return true;
}

bool AudioPlayer::pause() {
    bool running, wasPlaying = false;
    {
        std::lock_guard lock(engineLock_);
        running = engine_->isRunning();
        if (running)
            wasPlaying =
                (flags_.fetch_and(~std::uint32_t(Flags::isPlaying), std::memory_order_acq_rel) & Flags::isPlaying) != 0;
    }
    if (wasPlaying)
        sendPlaybackStateChanged(KMRAudioPlayerPlaybackState::paused);
    return running;
}

bool AudioPlayer::resume() {
    bool running, wasPlaying = true;
    {
        std::lock_guard lock(engineLock_);
        running = engine_->isRunning();
        if (running)
            wasPlaying = (flags_.fetch_or(Flags::isPlaying, std::memory_order_acq_rel) & Flags::isPlaying) != 0;
    }
    if (!wasPlaying)
        sendPlaybackStateChanged(KMRAudioPlayerPlaybackState::playing);
    return running;
}

void AudioPlayer::stop() {
    const bool wasRunning = stopEngineIfRunning();
    clearQueue();
    cancelActiveDecoders();
    if (wasRunning)
        sendPlaybackStateChanged(KMRAudioPlayerPlaybackState::stopped);
}

bool AudioPlayer::togglePlayPause(foundation::NSErrorPtr *error) {
    KMRAudioPlayerPlaybackState state;
    {
        std::lock_guard lock(engineLock_);
        if (!engine_->isRunning()) {
            foundation::NSErrorPtr startError;
            audioSinceStart_.store(false, std::memory_order_release);
            if (!engine_->startAndReturnError(&startError)) {
                PlayerLog().error("Error starting AVAudioEngine: %{public}@", startError);
                flags_.fetch_and(~std::uint32_t(Flags::engineIsRunning | Flags::isPlaying), std::memory_order_acq_rel);
                if (error)
                    *error = startError;
                return false;
            }
            breakRenderTimeline();
            const std::uint32_t previous =
                flags_.fetch_or(Flags::engineIsRunning | Flags::isPlaying, std::memory_order_acq_rel);
            NSAssert((previous & Flags::isPlaying) == 0, "bits::is_clear(prevFlags, Flags::isPlaying)");
            state = KMRAudioPlayerPlaybackState::playing;
        } else {
            const std::uint32_t previous = flags_.fetch_xor(Flags::isPlaying, std::memory_order_acq_rel);
            state = (previous & Flags::isPlaying) != 0 ? KMRAudioPlayerPlaybackState::paused
                                                       : KMRAudioPlayerPlaybackState::playing;
        }
    }
    sendPlaybackStateChanged(state);
    return true;
}

void AudioPlayer::reset() {
    {
        std::lock_guard lock(engineLock_);
        engine_->reset();
        breakRenderTimeline();
    }
    clearQueue();
    cancelActiveDecoders();
}

bool AudioPlayer::stopEngineIfNothingEnqueuedSince(std::uint64_t enqueued, bool playOut) {
    std::lock_guard lock(engineLock_);
    if (decodersEnqueued_.load(std::memory_order_acquire) != enqueued || !engine_->isRunning())
        return false;
    if (playOut)
        engine_->stopAfterPlayingOut();
    else
        engine_->stop();
    flags_.fetch_and(~std::uint32_t(Flags::engineIsRunning | Flags::isPlaying), std::memory_order_acq_rel);
    return true;
}

bool AudioPlayer::stopAtEndOfAudio() {
    std::uint64_t enqueued = 0;
    if (!nothingIsLeftToHear(enqueued) || !stopEngineIfNothingEnqueuedSince(enqueued, true))
        return false;
    sendPlaybackStateChanged(KMRAudioPlayerPlaybackState::stopped);
    return true;
}

bool AudioPlayer::stopEngineIfRunning() {
    std::lock_guard lock(engineLock_);
    if (!engine_->isRunning())
        return false;
    engine_->stop();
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
    NSAssert(engine_->isRunning() == ((loadFlags() & Flags::engineIsRunning) != 0),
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
        foundation::NSErrorPtr startError;
        audioSinceStart_.store(false, std::memory_order_release);
        if (!engine_->startAndReturnError(&startError)) {
            PlayerLog().error("Error starting AVAudioEngine: %{public}@", startError);
            lock.unlock();
            notifyDelegate(KMRAudioPlayerDelegate::EncounteredError,
                           [&](KMRAudioPlayerDelegate &delegate, KMRAudioPlayer &player) {
                               delegate.audioPlayerEncounteredError(player, startError);
                           });
            return;
        }
        breakRenderTimeline();
        flags_.fetch_or(running, std::memory_order_acq_rel);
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
