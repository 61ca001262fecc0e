/*
 * Keeps the process's output devices, in the order they were added, and the default device id
 * under mutex_. Observers are held under the separate notifying_ lock. Every mutating method
 * settles what changed while holding mutex_, releases it, and only then calls notify, so an
 * observer can query the registry again without deadlock. Removal announces removed, then list,
 * then defaultOutput.
 */
#include "platform/coreaudio/AudioDeviceRegistry.h"

#include "platform/coreaudio/pulse/PulseDeviceBackend.h"

#include <algorithm>

namespace coreaudio {

AudioDeviceRegistry &AudioDeviceRegistry::shared() {
    // Static local initialisation runs the lambda once, even with concurrent first callers, who
    // wait until the backend's start has returned.
    static AudioDeviceRegistry *registry = [] {
        auto *made = new AudioDeviceRegistry; // outlives every static user
        // The sound server's sinks are listed before the layer first answers.
        pulse::PulseDeviceBackend::start(*made);
        return made;
    }();
    return *registry;
}

void AudioDeviceRegistry::addDevice(std::shared_ptr<AudioOutputDevice> device) {
    if (!device)
        return;
    // Decided under the lock but announced after it, because observers may call back into methods
    // that take mutex_, which is not recursive.
    bool becameDefault = false;
    const AudioObjectID id = device->objectID();
    {
        std::lock_guard lock(mutex_);
        devices_.push_back(std::move(device));
        if (default_ == kAudioObjectUnknown) {
            default_ = id;
            becameDefault = true;
        }
    }
    notify({DeviceChange::list, id});
    if (becameDefault)
        notify({DeviceChange::defaultOutput, id});
}

bool AudioDeviceRegistry::removeDevice(AudioObjectID id) {
    // Keeps the device alive past the erase so stopAllIO can run outside the lock.
    std::shared_ptr<AudioOutputDevice> removed;
    bool defaultChanged = false;
    AudioObjectID newDefault = kAudioObjectUnknown;
    {
        std::lock_guard lock(mutex_);
        const auto at = std::find_if(devices_.begin(), devices_.end(), [&](auto &d) { return d->objectID() == id; });
        if (at == devices_.end())
            return false;
        removed = *at;
        devices_.erase(at);
        if (default_ == id) {
            // With devices A, B and C and B the default, removing B makes A the default; removing
            // the only device leaves kAudioObjectUnknown.
            default_ = devices_.empty() ? kAudioObjectUnknown : devices_.front()->objectID();
            defaultChanged = true;
            newDefault = default_;
        }
    }
    // IO stops before any announcement, so an observer of removed finds the device already
    // stopped.
    removed->stopAllIO();
    notify({DeviceChange::removed, id});
    notify({DeviceChange::list, id});
    if (defaultChanged)
        notify({DeviceChange::defaultOutput, newDefault});
    return true;
}

std::vector<std::shared_ptr<AudioOutputDevice>> AudioDeviceRegistry::devices() const {
    std::lock_guard lock(mutex_);
    // Returns a copy of the shared pointers, so callers iterate without holding the lock.
    return devices_;
}

std::shared_ptr<AudioOutputDevice> AudioDeviceRegistry::device(AudioObjectID id) const {
    std::lock_guard lock(mutex_);
    for (const auto &device : devices_) {
        if (device->objectID() == id)
            return device;
    }
    return nullptr;
}

std::shared_ptr<AudioOutputDevice> AudioDeviceRegistry::deviceWithUID(std::string_view uid) const {
    std::lock_guard lock(mutex_);
    for (const auto &device : devices_) {
        if (device->uid() == uid)
            return device;
    }
    return nullptr;
}

AudioObjectID AudioDeviceRegistry::defaultOutputDevice() const {
    std::lock_guard lock(mutex_);
    return default_;
}

OSStatus AudioDeviceRegistry::setDefaultOutputDevice(AudioObjectID id) {
    {
        std::lock_guard lock(mutex_);
        const bool known = std::any_of(devices_.begin(), devices_.end(), [&](auto &d) { return d->objectID() == id; });
        if (!known)
            return kAudioHardwareBadDeviceError;
        // Re-selecting the current default succeeds without an announcement.
        if (default_ == id)
            return kAudioHardwareNoError;
        default_ = id;
    }
    notify({DeviceChange::defaultOutput, id});
    return kAudioHardwareNoError;
}

AudioDeviceRegistry::ObserverToken AudioDeviceRegistry::addObserver(Observer observer) {
    // Observers are guarded by notifying_, not mutex_. Because that lock is recursive, an observer
    // running inside notify can add or remove observers on the same thread.
    std::lock_guard notifying(notifying_);
    // Tokens start at 1 and only grow, so a stale token removes nothing.
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::make_shared<Observer>(std::move(observer)));
    return token;
}

void AudioDeviceRegistry::removeObserver(ObserverToken token) {
    std::lock_guard notifying(notifying_);
    observers_.erase(token);
}

void AudioDeviceRegistry::notify(const DeviceNotification &notification) {
    std::lock_guard notifying(notifying_);
    // A copy, so that an observer may add or remove observers after all.
    const auto observers = observers_;
    // The map is ordered by token, so observers run in the order they were added.
    for (const auto &[token, observer] : observers)
        (*observer)(notification);
}

} // namespace coreaudio
