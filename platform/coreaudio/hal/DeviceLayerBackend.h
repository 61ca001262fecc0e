#pragma once

#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/hal/Backend.h"

namespace hal {

// The default backend, over the device layer: the system object, one device ('adev') per device of the
// registry under the registry's id, and one output stream ('astr') per device under the device's stream
// id. Nothing is kept here: every read asks the registry and its devices, and the registry's
// announcements become propertiesChanged reports of the addresses whose values changed. The ids of a
// removed device and of its stream answer kAudioHardwareBadObjectError from then on.
//
// Served at (global, main) unless given otherwise:
// - the system object: 'dev#' (the registry's order), 'dOut' and 'sOut' (the default output device, 0
//   when none), 'dIn ' (0: there are no input devices), 'uidd' (0 for a UID that names no device);
// - a device: 'bcls' and 'clas' ('adev'), 'stdv' (1), 'livn' (1), 'lnam' (in every scope), 'uid ',
//   'slay' and 'stm#' (output scope: one interleaved buffer and the stream; input scope: none), 'nsrt'
//   (settable unless the device offers a single rate), 'nsr#', 'dch2' (output scope, when the device's
//   layout has a left and a right channel), 'volm', 'vold', 'vdb#', 'v2db' and 'db2v' (output scope,
//   on the elements that carry a volume), 'mute' (output scope, on the elements that carry a mute),
//   'over' (reads 0);
// - a stream: 'bcls' and 'clas' ('astr'), 'stdv' (its device), 'sdir' (0, output), 'sact' (1), 'schn'
//   (1), 'term' (0), 'sfmt' and 'pft ' (the device's format as interleaved float32), 'sfma' and 'pfta'
//   (that format for each of the device's rate ranges).
// Volumes in dB follow the curve of VolumeCurve.h. A volume written is taken within 0...1, and a NaN
// volume is refused with kAudioHardwareIllegalOperationError.
//
// Reported: 'dev#'; 'dOut' and 'sOut'; a format change as 'nsrt' and 'nsr#' of the device and the four
// formats of its stream; a volume change as 'volm' and 'vold' of each element that changed; 'mute' of
// each element that changed; 'over'; a removal as 'livn' of the device.
class DeviceLayerBackend final : public Backend {
public:
    explicit DeviceLayerBackend(coreaudio::AudioDeviceRegistry &registry = coreaudio::AudioDeviceRegistry::shared());
    ~DeviceLayerBackend() override;
    DeviceLayerBackend(const DeviceLayerBackend &) = delete;
    DeviceLayerBackend &operator=(const DeviceLayerBackend &) = delete;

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
    void report(const coreaudio::DeviceNotification &notification);

    coreaudio::AudioDeviceRegistry &registry_;
    coreaudio::AudioDeviceRegistry::ObserverToken observer_;
};

} // namespace hal
