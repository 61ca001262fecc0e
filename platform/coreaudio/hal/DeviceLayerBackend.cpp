#include "platform/coreaudio/hal/DeviceLayerBackend.h"

#include "platform/corefoundation/CFBridging.h"

#include <cstring>

namespace hal {

namespace {

bool isName(const AudioObjectPropertyAddress &address) noexcept {
    return address.mSelector == kAudioObjectPropertyName && address.mElement == kAudioObjectPropertyElementMain;
}

} // namespace

OSStatus DeviceLayerBackend::find(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                  std::shared_ptr<coreaudio::AudioOutputDevice> *device) const {
    if (objectID == kAudioObjectSystemObject)
        return kAudioHardwareUnknownPropertyError;
    *device = registry_.device(objectID);
    if (!*device)
        return kAudioHardwareBadObjectError;
    return isName(address) ? kAudioHardwareNoError : kAudioHardwareUnknownPropertyError;
}

bool DeviceLayerBackend::hasObject(AudioObjectID objectID) {
    return objectID == kAudioObjectSystemObject || registry_.device(objectID) != nullptr;
}

bool DeviceLayerBackend::hasProperty(AudioObjectID objectID, const AudioObjectPropertyAddress &address) {
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    return find(objectID, address, &device) == kAudioHardwareNoError;
}

OSStatus DeviceLayerBackend::isPropertySettable(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                Boolean *outIsSettable) {
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    const OSStatus status = find(objectID, address, &device);
    if (status == kAudioHardwareNoError)
        *outIsSettable = false;
    return status;
}

OSStatus DeviceLayerBackend::getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                                 std::span<const std::byte>, UInt32 *outDataSize) {
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    const OSStatus status = find(objectID, address, &device);
    if (status == kAudioHardwareNoError)
        *outDataSize = sizeof(CFStringRef);
    return status;
}

OSStatus DeviceLayerBackend::getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                             std::span<const std::byte>, UInt32 *ioDataSize, void *outData) {
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    if (const OSStatus status = find(objectID, address, &device); status != kAudioHardwareNoError)
        return status;
    if (*ioDataSize < sizeof(CFStringRef))
        return kAudioHardwareBadPropertySizeError;
    // Handed out with its one reference, which the caller owns.
    const CFStringRef name = corefoundation::bridge(device->name()).transfer();
    std::memcpy(outData, &name, sizeof name);
    *ioDataSize = sizeof name;
    return kAudioHardwareNoError;
}

OSStatus DeviceLayerBackend::setPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress &address,
                                             std::span<const std::byte>, UInt32, const void *) {
    std::shared_ptr<coreaudio::AudioOutputDevice> device;
    const OSStatus status = find(objectID, address, &device);
    return status == kAudioHardwareNoError ? kAudioHardwareIllegalOperationError : status;
}

} // namespace hal
