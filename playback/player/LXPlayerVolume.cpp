/*
 * Carries the player's volume controls at two levels: the engine's digital volume, with a mute
 * that keeps the level to restore, and the output device's own volume and mute, reached through
 * the hardware model. The device getters, setters, control tests and listeners pick their elements
 * through controlElements; readDevice reads the first of them and writeDevice writes each. Digital
 * steps move along a logarithmic scale of 2.5 dB steps that drops to silence below -50 dB. Setters
 * run inside changeValueForKey for their key, and observeDeviceVolume turns device changes into
 * announcements of the same keys. The sample rate converter's quality and complexity are read and
 * written as global audio unit properties.
 */
#include "playback/player/LXPlayer.h"

#include "hardware/AudioHardwareError.h"
#include "hardware/FourCC.h"

#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Logger.h"

#include <cmath>
#include <optional>

namespace {

using halvoria::AudioDevice;
using halvoria::PropertyElement;
using halvoria::PropertyScope;
using DeviceSelector = halvoria::AudioObjectSelector<AudioDevice>;

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Keys announced around changes, by the setters through changeValueForKey and by the device
// listeners in observeDeviceVolume.
constexpr const char *digitalVolumeKey = "digitalVolume";
constexpr const char *digitalVolumeMutedKey = "digitalVolumeMuted";
constexpr const char *deviceVolumeKey = "deviceVolume";
constexpr const char *deviceVolumeDbKey = "deviceVolumeDb";
constexpr const char *deviceVolumeMutedKey = "deviceVolumeMuted";

// The steps move along a 50 dB scale: position 1 is 0 dB, position 0 is -50 dB (and silence).
constexpr double decibelsPerPosition = 50.0;
// Dividing a natural log by this gives the change in position: ln(v) over it equals log10(v) /
// 2.5, that is v's decibels over 50, which matches gain().
constexpr double naturalLogPerPosition = 5.756463; // 2.5 × ln 10
// One step is a twentieth of the scale, so 20 steps lead from 0 dB down to -50 dB.
constexpr double step = 0.05;                      // 2.5 dB
// The volume at position 0, gain(0) = 10^-2.5, where stepUp lands from silence.
constexpr float quietestStep = 0.0031622776f;      // -50 dB

// Maps a scalar volume to its scale position, 1 + dB/50: 1 gives 1, 0.5 gives about 0.88 (-6 dB);
// 0 is put at position 0 since its logarithm is unbounded, and volumes under -50 dB give negative
// positions.
double position(float volume) {
    return volume == 0 ? 0 : 1 + std::log(static_cast<double>(volume)) / naturalLogPerPosition;
}

// Inverse of position(): position 1 gives 1, 0.95 gives about 0.75, 0 gives about 0.00316.
double gain(double position) {
    return std::pow(10.0, (position - 1) * decibelsPerPosition / 20);
}

// A volume the engine cannot read (NaN) stays NaN, so that setting it fails rather than jumping.
float stepDown(float volume) {
    // One step down: from 1, p = 0.95 and the result is about 0.75 (-2.5 dB).
    const double p = position(volume) - step;
    // Stepping down from -50 dB (position 0) gives -0.05, under this threshold, so the volume
    // drops to 0 rather than to a quieter non-zero gain.
    if (p < 5.9604645e-8) {
        return 0;
    }
    const double g = gain(p);
    return static_cast<float>(g < 0 ? 0 : g);
}

float stepUp(float volume) {
    // From silence the first step lands on -50 dB; going through position(0) + step would give
    // -47.5 dB instead.
    if (volume == 0) {
        return quietestStep;
    }
    const double p = position(volume) + step;
    if (p == 0) {
        return 0;
    }
    const double g = gain(p);
    // Clamped at 0 dB: from 0.9, position about 0.98 plus 0.05 would give a gain of about 1.2, so
    // the result is 1.
    return static_cast<float>(g > 1 ? 1 : g);
}

constexpr DeviceSelector muteSelector = AudioDevice::Selector::mute;

// Answers none when the hardware model throws while reading the pair, so controlElements falls
// back to no elements.
std::optional<halvoria::ChannelPair> stereoChannels(const AudioDevice &device) {
    try {
        return device.preferredStereoChannels(PropertyScope::output);
    } catch (const halvoria::AudioHardwareError &) {
        return std::nullopt;
    }
}

// Where the device operations act for the selector: the main element when the device has the selector
// there; else the channels of its preferred stereo pair that have it, left first; else nowhere (also
// when the pair cannot be read).
std::vector<PropertyElement> controlElements(const AudioDevice &device, DeviceSelector selector) {
    // A device with the selector on its main element is driven through that element alone.
    if (device.hasSelector(selector, PropertyScope::output, PropertyElement::main)) {
        return {PropertyElement::main};
    }
    std::vector<PropertyElement> elements;
    if (device.hasSelector(AudioDevice::Selector::preferredChannelsForStereo, PropertyScope::output,
                           PropertyElement::main)) {
        if (const std::optional<halvoria::ChannelPair> channels = stereoChannels(device)) {
            // For pair (1, 2): both channels with the selector give {1, 2} in that order, only
            // channel 2 gives {2}.
            for (const PropertyElement channel : {channels->first, channels->second}) {
                if (device.hasSelector(selector, PropertyScope::output, channel)) {
                    elements.push_back(channel);
                }
            }
        }
    }
    return elements;
}

// The element's raw number as an int, for the %d of the log lines.
int channelNumber(PropertyElement element) {
    return static_cast<int>(element.rawValue);
}

// The selector's value where the device operations act (the first of those elements); none without a
// device, without such an element or when the read fails.
template <typename T, typename Read>
std::optional<T> readDevice(const std::shared_ptr<AudioDevice> &device, DeviceSelector selector, Read read) {
    if (!device) {
        return std::nullopt;
    }
    const std::vector<PropertyElement> elements = controlElements(*device, selector);
    if (elements.empty()) {
        return std::nullopt;
    }
    try {
        // Only the first element is read, so with a stereo pair the value comes from the first
        // channel that has the selector.
        return read(*device, elements.front());
    } catch (const halvoria::AudioHardwareError &) {
        return std::nullopt;
    }
}

// Writes to every element where the device operations act, each after its log line; failures are
// ignored, since the next read shows what the device kept (the hardware model has logged them).
template <typename LogLine, typename Write>
void writeDevice(const std::shared_ptr<AudioDevice> &device, DeviceSelector selector, LogLine logLine, Write write) {
    if (!device) {
        return;
    }
    for (const PropertyElement element : controlElements(*device, selector)) {
        // The line is logged before the write, so an attempt shows in the log even when the write
        // throws.
        logLine(element);
        try {
            write(*device, element);
        } catch (const halvoria::AudioHardwareError &) {
        }
    }
}

// The device volume as a scalar or in decibels: what is read and written, and how writes are logged.
struct VolumeUnit {
    // The property this unit lives at; controlElements looks for it too.
    DeviceSelector selector;
    // Member-function pointers, called on the device with the element and the output scope.
    Float32 (AudioDevice::*read)(PropertyElement, PropertyScope) const;
    void (AudioDevice::*write)(Float32, PropertyElement, PropertyScope) const;
    // Log formats: mainLine takes the volume, channelLine the channel number and then the volume.
    const char *mainLine;
    const char *channelLine;
};

constexpr VolumeUnit scalarVolume{AudioDevice::Selector::volumeScalar, &AudioDevice::volumeScalar,
                                  &AudioDevice::setVolumeScalar, "Setting device master volume to %g",
                                  "Setting device channel %d volume to %g"};
constexpr VolumeUnit decibelVolume{AudioDevice::Selector::volumeDb, &AudioDevice::volumeDb, &AudioDevice::setVolumeDb,
                                   "Setting device master volume to %+2.2f dB",
                                   "Setting device channel %d volume to %+2.2f dB"};

// NaN when there is no device, no element with the selector or the read throws, so an unreadable
// volume differs from silence.
float readVolume(const std::shared_ptr<AudioDevice> &device, const VolumeUnit &unit) {
    return readDevice<float>(device, unit.selector,
                             [&](const AudioDevice &device, PropertyElement element) {
                                 return (device.*unit.read)(element, PropertyScope::output);
                             })
        .value_or(std::numeric_limits<float>::quiet_NaN());
}

void writeVolume(const std::shared_ptr<AudioDevice> &device, const VolumeUnit &unit, float volume) {
    writeDevice(
        device, unit.selector,
        [&](PropertyElement element) {
            // Main-element writes log the master line; channel writes name the channel.
            if (element == PropertyElement::main) {
                log().info(unit.mainLine, volume);
            } else {
                log().info(unit.channelLine, channelNumber(element), volume);
            }
        },
        [&](const AudioDevice &device, PropertyElement element) {
            (device.*unit.write)(volume, element, PropertyScope::output);
        });
}

// Reads a UInt32 global property of the converter's audio unit; answers 0 without a converter or
// when the call fails, logging the status through the failure format.
UInt32 converterProperty(const std::shared_ptr<avfaudio::AVAudioUnit> &converter, AudioUnitPropertyID property,
                         const char *failure) {
    if (!converter) {
        return 0;
    }
    UInt32 value = 0;
    UInt32 size = sizeof value;
    const OSStatus status =
        AudioUnitGetProperty(converter->audioUnit(), property, kAudioUnitScope_Global, 0, &value, &size);
    if (status != noErr) {
        log().error(failure, status);
        return 0;
    }
    return value;
}

// The converter must be non-null: the setters test converter_ before calling.
void setConverterProperty(const std::shared_ptr<avfaudio::AVAudioUnit> &converter, AudioUnitPropertyID property,
                          UInt32 value, const char *failure) {
    const OSStatus status =
        AudioUnitSetProperty(converter->audioUnit(), property, kAudioUnitScope_Global, 0, &value, sizeof value);
    if (status != noErr) {
        log().error(failure, status);
    }
}

} // namespace

// While muted this reads 0; the level to restore is kept in cachedDigitalVolume_.
float LXPlayer::digitalVolume() const {
    return volume();
}

// Announces the muted key around setVolume only when the muted reading will flip: from 0.5 to 0 it
// does, from 0.5 to 0.3 it does not. Answers setVolume's result.
bool LXPlayer::setEngineVolume(float volume, foundation::NSErrorPtr *error) {
    if (digitalVolumeMuted() == (digitalVolumeMuted_ || volume == 0)) {
        return setVolume(volume, error);
    }
    return changeValueForKey(digitalVolumeMutedKey, [&] { return setVolume(volume, error); });
}

void LXPlayer::setDigitalVolume(float volume) {
    changeValueForKey(digitalVolumeKey, [&] {
        foundation::NSErrorPtr error;
        // A failure here is logged, not raised, unlike a failed step.
        if (!setEngineVolume(volume, &error)) {
            log().error("Unable to set digital volume to %f: %{public}@", volume, error);
        }
    });
}

bool LXPlayer::digitalVolumeMuted() const {
    // A zero engine volume reads as muted even with the flag clear.
    return digitalVolumeMuted_ || volume() == 0;
}

// Example: at 0.5, muting keeps 0.5 and sets the engine to 0; unmuting sets 0.5 again.
void LXPlayer::setDigitalVolumeMuted(bool muted) {
    changeValueForKey(digitalVolumeMutedKey, [&] {
        const bool silent = volume() == 0;
        if (muted) {
            // At volume 0 it reads muted already, and the volume kept from before stays for the unmute.
            if (!digitalVolumeMuted_ && !silent) {
                cachedDigitalVolume_ = volume();
                setVolume(0);
                digitalVolumeMuted_ = true;
            }
            return;
        }
        // Unmuting what is not muted changes nothing.
        if (!digitalVolumeMuted_ && !silent) {
            return;
        }
        // A kept volume of 0 (or none) would leave it reading muted.
        if (digitalVolumeMuted_ && cachedDigitalVolume_ > 0) {
            setVolume(cachedDigitalVolume_);
        } else {
            // Muted only by a zero volume, or with no positive level kept: the volume goes to the
            // kept level if positive, else to 1, and the digital volume key is announced as well.
            changeValueForKey(digitalVolumeKey,
                              [&] { setVolume(cachedDigitalVolume_ > 0 ? cachedDigitalVolume_ : 1.0f); });
        }
        digitalVolumeMuted_ = false;
    });
}

void LXPlayer::stepDigitalVolume(float (*step)(float)) {
    changeValueForKey(digitalVolumeKey, [&] {
        // While muted the kept level steps instead and the engine stays silent, so unmuting
        // returns at the new level: kept 0.5 stepped down becomes about 0.37.
        if (digitalVolumeMuted_) {
            cachedDigitalVolume_ = step(cachedDigitalVolume_);
            return;
        }
        foundation::NSErrorPtr error;
        // A failed step, such as one from an unreadable NaN volume, is raised as NSErrorException
        // rather than logged.
        if (!setEngineVolume(step(volume()), &error)) {
            throw foundation::NSErrorException(error);
        }
    });
}

void LXPlayer::decreaseDigitalVolume() {
    stepDigitalVolume(stepDown);
}

void LXPlayer::increaseDigitalVolume() {
    stepDigitalVolume(stepUp);
}

float LXPlayer::deviceVolume() const {
    return readVolume(outputDevice(), scalarVolume);
}

void LXPlayer::setDeviceVolume(float volume) {
    changeValueForKey(deviceVolumeKey, [&] { writeVolume(outputDevice(), scalarVolume, volume); });
}

float LXPlayer::deviceVolumeDb() const {
    return readVolume(outputDevice(), decibelVolume);
}

void LXPlayer::setDeviceVolumeDb(float volume) {
    changeValueForKey(deviceVolumeDbKey, [&] { writeVolume(outputDevice(), decibelVolume, volume); });
}

// An unreadable mute reads as not muted.
bool LXPlayer::deviceVolumeMuted() const {
    return readDevice<bool>(outputDevice(), muteSelector,
                            [](const AudioDevice &device, PropertyElement element) {
                                return device.mute(PropertyScope::output, element);
                            })
        .value_or(false);
}

void LXPlayer::setDeviceVolumeMuted(bool muted) {
    changeValueForKey(deviceVolumeMutedKey, [&] {
        const char *action = muted ? "Muting" : "Unmuting";
        writeDevice(
            outputDevice(), muteSelector,
            [action](PropertyElement element) {
                if (element == PropertyElement::main) {
                    log().info("%{public}@ device", action);
                } else {
                    log().info("%{public}@ device channel %d", action, channelNumber(element));
                }
            },
            [muted](const AudioDevice &device, PropertyElement element) {
                device.setMute(muted, PropertyScope::output, element);
            });
    });
}

// Picks the main element or the preferred stereo pair as controlElements does, but reads, adjusts
// and writes each element here.
void LXPlayer::adjustDeviceVolume(float delta) {
    changeValueForKey(deviceVolumeKey, [&] {
        const std::shared_ptr<AudioDevice> device = outputDevice();
        if (!device) {
            return;
        }
        const auto adjust = [&](PropertyElement element) {
            const float volume = device->volumeScalar(element, PropertyScope::output) + delta;
            // NaN and results at or under 0 give 0, above 1 give 1: 0.9 + 0.2 gives 1, 0.1 - 0.3
            // gives 0.
            return !(volume > 0) ? 0.0f : volume > 1 ? 1.0f : volume;
        };
        if (device->hasSelector(scalarVolume.selector, PropertyScope::output, PropertyElement::main)) {
            const float volume = adjust(PropertyElement::main);
            log().info("Setting device master volume to %g", volume);
            device->setVolumeScalar(volume, PropertyElement::main, PropertyScope::output);
            return;
        }
        if (!device->hasSelector(AudioDevice::Selector::preferredChannelsForStereo, PropertyScope::output,
                                 PropertyElement::main)) {
            return;
        }
        const halvoria::ChannelPair channels = device->preferredStereoChannels(PropertyScope::output);
        // Each channel moves from its own volume, so an offset between the two stays unless one of
        // them clamps.
        for (const PropertyElement channel : {channels.first, channels.second}) {
            const float volume = adjust(channel);
            log().info("Setting device channel %d volume to %g", channelNumber(channel), volume);
            device->setVolumeScalar(volume, channel, PropertyScope::output);
        }
    });
}

// Tests the scalar selector only; a single control element, main or one stereo channel, is enough.
bool LXPlayer::hasDeviceVolumeControl() const {
    const std::shared_ptr<AudioDevice> device = outputDevice();
    return device && !controlElements(*device, scalarVolume.selector).empty();
}

bool LXPlayer::hasDeviceMuteControl() const {
    const std::shared_ptr<AudioDevice> device = outputDevice();
    return device && !controlElements(*device, muteSelector).empty();
}

void LXPlayer::observeDeviceVolume(const std::shared_ptr<AudioDevice> &device) {
    if (!device) {
        return;
    }
    // The device object holds the listeners and the player holds the device: the listeners must not hold
    // the player, or neither would ever go.
    const std::weak_ptr<LXPlayer> weakPlayer = std::static_pointer_cast<LXPlayer>(shared_from_this());
    const auto listen = [&](DeviceSelector selector, const char *key) {
        // The changed addresses are ignored; will then did announces the key, and observers read
        // the value again.
        const halvoria::PropertyListener announce = [weakPlayer, key](const std::vector<halvoria::PropertyAddress> &) {
            if (const std::shared_ptr<LXPlayer> player = weakPlayer.lock()) {
                player->willChangeValueForKey(key);
                player->didChangeValueForKey(key);
            }
        };
        for (const PropertyElement element : controlElements(*device, selector)) {
            try {
                // Each element the device operations act on gets the listener, so a stereo device
                // reports a change on either channel; callbacks arrive on the main queue.
                device->whenSelectorChanges(selector, PropertyScope::output, element, dispatch::DispatchQueue::main(),
                                            announce);
            } catch (const halvoria::AudioHardwareError &) {
                // Not followed; the hardware model has logged why.
            }
        }
    };
    // Scalar volume changes are announced under deviceVolumeKey, mute changes under
    // deviceVolumeMutedKey.
    listen(scalarVolume.selector, deviceVolumeKey);
    listen(muteSelector, deviceVolumeMutedKey);
}

UInt32 LXPlayer::sampleRateConverterQuality() const {
    return converterProperty(converter_, kAudioUnitProperty_RenderQuality,
                             "AudioUnitGetProperty (kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global) "
                             "failed: %d");
}

void LXPlayer::setSampleRateConverterQuality(UInt32 quality) {
    if (!converter_) {
        return;
    }
    // Logged before the write; a failing write logs its status separately.
    log().info("Setting sample rate converter quality to %u", quality);
    setConverterProperty(converter_, kAudioUnitProperty_RenderQuality, quality,
                         "AudioUnitSetProperty (kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global) failed: %d");
}

UInt32 LXPlayer::sampleRateConverterComplexity() const {
    return converterProperty(converter_, kAudioUnitProperty_SampleRateConverterComplexity,
                             "AudioUnitGetProperty (kAudioUnitProperty_SampleRateConverterComplexity, "
                             "kAudioUnitScope_Global) failed: %d");
}

void LXPlayer::setSampleRateConverterComplexity(UInt32 complexity) {
    if (!converter_) {
        return;
    }
    // The complexity is a four-character code and is logged as such.
    log().info("Setting sample rate converter complexity to '%{public}@'", halvoria::fourCC(complexity));
    setConverterProperty(converter_, kAudioUnitProperty_SampleRateConverterComplexity, complexity,
                         "AudioUnitSetProperty (kAudioUnitProperty_SampleRateConverterComplexity, "
                         "kAudioUnitScope_Global) failed: %d");
}
