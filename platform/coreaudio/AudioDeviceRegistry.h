#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/coreaudio/AudioOutputDevice.h"

namespace coreaudio {

enum class DeviceChange {
    format,        // the device's format changed (its IO has stopped)
    configuration, // the device changed otherwise, keeping its format (its IO keeps running, unless it failed)
    removed,       // the device is gone (its IO has stopped)
    list,          // a device was added or removed
    defaultOutput, // another device is the default output device
    volume,        // volumes of the device changed
    mute,          // mutes of the device changed
    overload,      // an IO cycle of the device came too late
};

struct DeviceNotification {
    DeviceChange change;
    // The device concerned; for defaultOutput the new default (kAudioObjectUnknown when none).
    AudioObjectID device;
    // For volume and mute: the elements whose values changed, in ascending order.
    std::vector<AudioObjectPropertyElement> elements = {};
};

// The process's output devices and its default output device, and the announcements of their
// changes. At its first use it connects to the sound server (pulse/PulseDeviceBackend.h), whose
// sinks are devices here and whose default sink is the default output device. Observers run synchronously on the thread
// of the change, with no lock of the device list held, one announcement at a time in the order of the changes; they
// should return quickly (dispatching what they do). After removeObserver returns, that observer is not running (unless
// it removes itself from inside its own call) and never runs again.
class AudioDeviceRegistry {
public:
    using Observer = std::function<void(const DeviceNotification &)>;
    using ObserverToken = std::uint64_t;

    static AudioDeviceRegistry &shared();

    // The first device added while there is no default becomes the default.
    void addDevice(std::shared_ptr<AudioOutputDevice> device);
    // Stops the device's IO and announces removed, list and, when it was the default, defaultOutput
    // (the first remaining device, or none). False for an unknown id.
    bool removeDevice(AudioObjectID device);

    // In the order added.
    std::vector<std::shared_ptr<AudioOutputDevice>> devices() const;
    std::shared_ptr<AudioOutputDevice> device(AudioObjectID device) const;
    std::shared_ptr<AudioOutputDevice> deviceWithUID(std::string_view uid) const;

    AudioObjectID defaultOutputDevice() const;
    // kAudioHardwareBadDeviceError for an id that names no device here.
    OSStatus setDefaultOutputDevice(AudioObjectID device);

    ObserverToken addObserver(Observer observer);
    void removeObserver(ObserverToken token);

    // Announces a change; backends call it for their devices' format and configuration changes.
    void notify(const DeviceNotification &notification);

private:
    AudioDeviceRegistry() = default;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AudioOutputDevice>> devices_;
    AudioObjectID default_ = kAudioObjectUnknown;
    // Held while observers run, so that removing one waits for a running call.
    std::recursive_mutex notifying_;
    std::map<ObserverToken, std::shared_ptr<Observer>> observers_;
    ObserverToken nextToken_ = 1;
};

} // namespace coreaudio
