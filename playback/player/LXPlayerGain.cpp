// ReplayGain at the first sample: each item's gain goes on the main mixer's output volume, scheduled at
// the sample time of the item's first frame.

#include "playback/player/LXPlayer.h"

#include "playback/player/LXPlayableItemAttachment.h"

#include "platform/avfaudio/AVAudioMixerNode.h"
#include "platform/avfaudio/AVAudioTime.h"
#include "platform/log/Logger.h"
#include "platform/os/MachTime.h"

#include <cmath>
#include <utility>

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Seconds from one host time to another, negative when the second is earlier.
double secondsBetween(std::uint64_t from, std::uint64_t to) {
    static const mach_timebase_info_data_t timebase = [] {
        mach_timebase_info_data_t info{1, 1};
        mach_timebase_info(&info);
        return info;
    }();
    const double ticks = to >= from ? static_cast<double>(to - from) : -static_cast<double>(from - to);
    return ticks * timebase.numer / timebase.denom * 1e-9;
}

} // namespace

void LXPlayer::setPreGain(float gain) {
    std::lock_guard guard(gainMutex_);
    setPreGainLocked(gain);
}

void LXPlayer::setPreGainLocked(float gain) {
    log().debug("Setting pre-gain to %g", static_cast<double>(gain));
    mainMixerNode()->setOutputVolume(gain);
    lastGain_ = gain;
    gainFollowsStop_ = false;
}

void LXPlayer::forgetScheduledPreGain(bool stopped) {
    std::lock_guard guard(gainMutex_);
    // Stopping the engine dropped the changes still scheduled: the mixer keeps the one in effect.
    lastGain_ = mainMixerNode()->outputVolume();
    gainFollowsStop_ = gainFollowsStop_ || stopped;
}

void LXPlayer::audioPlayerRenderingWillStart(KMRAudioPlayer &, const std::shared_ptr<KMRPCMDecoding> &decoder,
                                             std::uint64_t hostTime) {
    const std::shared_ptr<const LXPlayableItem> item = itemOf(*decoder);
    if (!item) {
        return;
    }
    float gain = 1.0f;
    if (const std::shared_ptr<LXTrackProviding> provider = trackProvider()) {
        try {
            gain = provider->replayGainLinearGain(*item);
        } catch (...) {
            log().error("Error reading ReplayGain gain: %{public}@", std::current_exception());
        }
    }

    std::lock_guard guard(gainMutex_);
    // After a stop nothing is heard before the item's first frame, and the engine's timeline starts anew.
    const bool firstAfterStop = std::exchange(gainFollowsStop_, false);
    // The mixer's volume does not show a change that is scheduled and not yet reached.
    if (gain == lastGain_) {
        return;
    }
    const std::shared_ptr<avfaudio::AVAudioTime> last = mainMixerNode()->lastRenderTime();
    if (!last || firstAfterStop || !mainMixerNodeAUAudioUnitScheduleParameterBlock_ ||
        !mainMixerNodeOutputVolumeParameter_) {
        setPreGainLocked(gain);
        return;
    }
    const double frames = last->sampleRate() * secondsBetween(last->hostTime(), hostTime);
    const avfaudio::AUEventSampleTime sampleTime = last->sampleTime() + std::llround(frames);
    log().debug("Scheduling pre-gain to %g at sample time %lld", static_cast<double>(gain),
                static_cast<long long>(sampleTime));
    mainMixerNodeAUAudioUnitScheduleParameterBlock_(sampleTime, 0, mainMixerNodeOutputVolumeParameter_->address(),
                                                    gain);
    lastGain_ = gain;
}
