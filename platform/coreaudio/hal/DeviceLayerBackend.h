#pragma once

#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/hal/Backend.h"

namespace hal {

// The default backend, over the device layer: the system object and the registry's output devices, each of
// which answers its name ('lnam' in any scope, main element) as a string. Other properties are unknown.
class DeviceLayerBackend final : public Backend {
public:
    explicit DeviceLayerBackend(coreaudio::AudioDeviceRegistry &registry = coreaudio::AudioDeviceRegistry::shared())
        : registry_(registry) {}

    bool hasObject(AudioObjectID objectID) override;
    bool hasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address) override;
    OSStatus isPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                Boolean *outIsSettable) override;
    OSStatus getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                 std::span<const std::byte> qualifier, UInt32 *outDataSize) override;
    OSStatus getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                             std::span<const std::byte> qualifier, UInt32 *ioDataSize, void *outData) override;
    OSStatus setPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                             std::span<const std::byte> qualifier, UInt32 dataSize, const void *data) override;

private:
    // The device the address names a property of that exists, or the status for an unknown object or
    // property.
    OSStatus find(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                  std::shared_ptr<coreaudio::AudioOutputDevice> *device) const;

    coreaudio::AudioDeviceRegistry &registry_;
};

} // namespace hal
