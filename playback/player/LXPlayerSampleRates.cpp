#include "playback/player/LXPlayer.h"

#include "playback/player/LXPlayerNotifications.h"

#include "hardware/PropertyElement.h"
#include "hardware/PropertyScope.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Logger.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// A range that a walk by powers of two can leave: the halving and doubling loops end only on finite,
// positive, ordered bounds.
bool isUsable(const halvoria::ClosedRange<Float64> &range) {
    return std::isfinite(range.lowerBound) && std::isfinite(range.upperBound) && range.lowerBound > 0 &&
           range.lowerBound <= range.upperBound;
}

} // namespace

std::shared_ptr<halvoria::AudioDevice> LXPlayer::makeOutputDevice(AudioObjectID objectID) noexcept {
    try {
        return std::dynamic_pointer_cast<halvoria::AudioDevice>(halvoria::AudioObject::make(objectID));
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<halvoria::AudioDevice> LXPlayer::outputDevice() const {
    std::lock_guard guard(mutex_);
    return outputDevice_;
}

void LXPlayer::replaceOutputDevice(std::shared_ptr<halvoria::AudioDevice> device) {
    {
        std::lock_guard guard(mutex_);
        std::swap(outputDevice_, device);
    }
    // The previous object goes here, after the lock: its listeners are removed as it goes.
}

bool LXPlayer::setOutputDeviceID(AudioObjectID outputDeviceID, foundation::NSErrorPtr *error) {
    if (!KMRAudioPlayer::setOutputDeviceID(outputDeviceID, error)) {
        return false;
    }
    replaceOutputDevice(makeOutputDevice(outputDeviceID));
    postNotification(LXPlayerOutputDeviceChanged(), {});
    observeOutputDevice();
    return true;
}

void LXPlayer::observeOutputDevice() {
    const std::shared_ptr<halvoria::AudioDevice> device = outputDevice();
    if (!device) {
        return;
    }
    observeDeviceVolume(device);
    // The device object belongs to the player: the listeners must not keep the player, and so the device,
    // alive after its window has gone.
    const std::weak_ptr<LXPlayer> weakPlayer = std::static_pointer_cast<LXPlayer>(shared_from_this());
    // Runs on the event queue, where the notification is posted directly. The device is followed as far as
    // it lets itself be: a registration that fails is left out.
    const auto postOnChange = [&](halvoria::AudioObjectSelector<halvoria::AudioDevice> selector, std::string name) {
        try {
            if (!device->hasSelector(selector)) {
                return;
            }
            device->whenSelectorChanges(selector, halvoria::PropertyScope::global, halvoria::PropertyElement::main,
                                        eventQueue_,
                                        [weakPlayer, name](const std::vector<halvoria::PropertyAddress> &) {
                                            if (const std::shared_ptr<LXPlayer> player = weakPlayer.lock()) {
                                                foundation::NotificationCenter::defaultCenter().post(
                                                    name, static_cast<const LXPlayer *>(player.get()));
                                            }
                                        });
        } catch (...) {
            // Not followed, as said above.
        }
    };
    postOnChange(halvoria::AudioDevice::Selector::nominalSampleRate, LXPlayerDeviceSampleRateChanged());
}

void LXPlayer::audioPlayerAudioProcessingOverload(KMRAudioPlayer &) {
    log().error("Audio processing overload");
    const std::weak_ptr<LXPlayer> weakPlayer = std::static_pointer_cast<LXPlayer>(shared_from_this());
    eventQueue_->async([weakPlayer] {
        if (const std::shared_ptr<LXPlayer> player = weakPlayer.lock()) {
            foundation::NotificationCenter::defaultCenter().post(LXPlayerAudioProcessingOverload(),
                                                                 static_cast<const LXPlayer *>(player.get()));
        }
    });
}

double LXPlayer::bestSampleRate(double sampleRate, const halvoria::AudioDevice &device) {
    double current = 0;
    std::vector<halvoria::ClosedRange<Float64>> ranges;
    try {
        current = device.nominalSampleRate();
        ranges = device.availableNominalSampleRates();
    } catch (...) {
        return std::nan("");
    }
    std::erase_if(ranges, [](const halvoria::ClosedRange<Float64> &range) { return !isUsable(range); });
    if (ranges.empty()) {
        log().error("Device %{public}@ didn't report any supported sample rates", device.debugDescription());
        return current;
    }
    // Rates are positive; anything else would walk the ranges for ever.
    if (!std::isfinite(sampleRate) || sampleRate <= 0) {
        return current;
    }
    for (const halvoria::ClosedRange<Float64> &range : ranges) {
        if (range.contains(sampleRate)) {
            return sampleRate;
        }
    }
    for (const halvoria::ClosedRange<Float64> &range : ranges) {
        for (double rate = sampleRate; rate <= range.upperBound; rate *= 2) {
            if (rate >= range.lowerBound) {
                return rate;
            }
        }
        if (sampleRate >= range.lowerBound) {
            for (double rate = sampleRate; rate >= range.lowerBound; rate *= 0.5) {
                if (rate <= range.upperBound) {
                    return rate;
                }
            }
        }
    }
    return current;
}

bool LXPlayer::isWaitingOnAudioEngineReconfiguration() const {
    std::lock_guard guard(mutex_);
    return waitingOnAudioEngineReconfiguration_;
}

LXPlayer::RateCheck LXPlayer::checkSampleRate(const KMRPCMDecoding &decoder) const {
    RateCheck check;
    check.device = outputDevice();
    if (!check.device) {
        return check;
    }
    check.rate = decoder.processingFormat()->sampleRate();
    check.best = bestSampleRate(check.rate, *check.device);
    try {
        check.current = check.device->nominalSampleRate();
    } catch (...) {
        check.current = std::nan("");
    }
    // Unknown rates cannot be switched to: playing at whatever the device runs beats holding the item for a
    // change that cannot come.
    check.matches = std::isnan(check.best) || std::isnan(check.current) || check.best == check.current;
    return check;
}

void LXPlayer::logRateMismatch(const RateCheck &check) {
    log().info("Device sample rate (%g Hz) not set to best sample rate (%g Hz) for proposed format (%g Hz)",
               check.current, check.best, check.rate);
}

bool LXPlayer::playsAfterSampleRateChange(const std::shared_ptr<KMRPCMDecoding> &decoder) {
    const RateCheck check = checkSampleRate(*decoder);
    if (check.matches) {
        return false;
    }
    logRateMismatch(check);
    std::shared_ptr<KMRPCMDecoding> released;
    {
        // Held before the engine stops, so that the stopped state it reports is known as a pause for the
        // device, not the end of what the user asked for.
        std::lock_guard guard(mutex_);
        waitingOnAudioEngineReconfiguration_ = true;
        released = std::exchange(cachedDecoder_, decoder);
        heldAfter_.reset();
    }
    released.reset();
    KMRAudioPlayer::stop();
    try {
        check.device->setNominalSampleRate(check.best);
        return true;
    } catch (...) {
        log().error("Error setting device sample rate: %{public}@", std::current_exception());
    }
    // No change will come: play at the device's rate, unless another change or request took the decoder.
    return !takeHeldDecoder(decoder);
}

bool LXPlayer::holdsNextItemForSampleRate(const std::shared_ptr<KMRPCMDecoding> &decoder,
                                          const std::shared_ptr<KMRPCMDecoding> &completed) {
    const RateCheck check = checkSampleRate(*decoder);
    if (check.matches) {
        return false;
    }
    std::shared_ptr<KMRPCMDecoding> released;
    {
        std::lock_guard guard(mutex_);
        released = std::exchange(cachedDecoder_, decoder);
        heldAfter_ = completed;
    }
    logRateMismatch(check);
    return true;
}

void LXPlayer::releaseHeldDecoder() {
    std::shared_ptr<KMRPCMDecoding> released;
    {
        std::lock_guard guard(mutex_);
        waitingOnAudioEngineReconfiguration_ = false;
        released = std::move(cachedDecoder_);
        heldAfter_.reset();
    }
}

bool LXPlayer::takeHeldDecoder(const std::shared_ptr<KMRPCMDecoding> &decoder) {
    std::lock_guard guard(mutex_);
    if (cachedDecoder_ != decoder) {
        return false;
    }
    cachedDecoder_.reset();
    heldAfter_.reset();
    waitingOnAudioEngineReconfiguration_ = false;
    return true;
}

void LXPlayer::playHeldDecoder(std::shared_ptr<KMRPCMDecoding> decoder) {
    foundation::NSErrorPtr error;
    if (!playDecoder(std::move(decoder), &error)) {
        log().error("Error playing decoder: %{public}@", error);
        KMRAudioPlayer::stop();
    }
}

void LXPlayer::audioPlayerEndOfAudio(KMRAudioPlayer &) {
    if (isReady()) {
        log().debug("AudioPlayer is ready in end of audio callback, enqueue() took too long?");
        return;
    }
    std::shared_ptr<KMRPCMDecoding> held;
    std::shared_ptr<KMRPCMDecoding> after;
    {
        std::lock_guard guard(mutex_);
        held = cachedDecoder_;
        after = heldAfter_;
    }
    // An item held as the next one, whose predecessor a stop or a request canceled while it was being held
    // (after that stop had dropped what was held): it belongs to a sequence the user ended.
    if (held && after && decoderWasCanceled(after) && takeHeldDecoder(held)) {
        log().debug("Dropping held decoder: %{public}@ was canceled", after->description());
        held.reset();
    }
    if (!held) {
        // A play request may have enqueued its decoder since the engine found nothing left: it goes ahead.
        stopAtEndOfAudio();
        return;
    }
    const RateCheck check = checkSampleRate(*held);
    if (!check.matches) {
        {
            std::lock_guard guard(mutex_);
            if (cachedDecoder_ != held) {
                // A request replaced it meanwhile and decides what plays.
                return;
            }
            waitingOnAudioEngineReconfiguration_ = true;
        }
        try {
            check.device->setNominalSampleRate(check.best);
            return;
        } catch (...) {
            log().error("Error setting device sample rate: %{public}@", std::current_exception());
        }
    }
    // The device keeps its rate: the held item plays at it rather than the engine running on with nothing.
    if (takeHeldDecoder(held)) {
        playHeldDecoder(std::move(held));
    }
}

void LXPlayer::outputDeviceReconfigured() {
    const AudioObjectID id = outputDeviceID();
    const std::shared_ptr<halvoria::AudioDevice> device = outputDevice();
    std::shared_ptr<halvoria::AudioDevice> replacement;
    bool moved = false;
    if (device && device->objectID() != id) {
        moved = true;
        replacement = makeOutputDevice(id);
    } else if (!device && id != kAudioObjectUnknown) {
        // The engine may have moved from a device that was none to one that is.
        replacement = makeOutputDevice(id);
        moved = replacement != nullptr;
    }
    if (moved) {
        log().debug("AVAudioEngine output device changed to 0x%x", id);
        replaceOutputDevice(std::move(replacement));
        // Followed before announced: whoever hears of the device hears of its changes too.
        observeOutputDevice();
        postNotification(LXPlayerOutputDeviceChanged(), {});
    }

    bool wasWaiting = false;
    std::shared_ptr<KMRPCMDecoding> held;
    {
        std::lock_guard guard(mutex_);
        wasWaiting = std::exchange(waitingOnAudioEngineReconfiguration_, false);
        held = std::move(cachedDecoder_);
    }
    // A next item held without a rate change requested was for the device as it was: it goes unplayed.
    if (wasWaiting && held) {
        foundation::NSErrorPtr error;
        if (!playDecoder(std::move(held), &error)) {
            log().error("Error playing decoder: %{public}@", error);
        }
    }
}
