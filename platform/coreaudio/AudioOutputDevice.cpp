/*
 * A minimal output device. The constructor draws one object ID for the device and one for its
 * stream from AllocateAudioObjectID, and pause, resume and flush answer from isRunning alone. The
 * volume and mute accessors reject every element as an unknown property and leave their
 * out-parameters untouched.
 */
#include "platform/coreaudio/AudioOutputDevice.h"

namespace coreaudio {

AudioOutputDevice::AudioOutputDevice() : objectID_(AllocateAudioObjectID()), streamID_(AllocateAudioObjectID()) {}

AudioOutputDevice::~AudioOutputDevice() = default;

OSStatus AudioOutputDevice::pause(const void *context) {
    // Returns unsupported while running and not-running otherwise. Resume answers the same way.
    return isRunning(context) ? kAudioHardwareUnsupportedOperationError : kAudioHardwareNotRunningError;
}

OSStatus AudioOutputDevice::resume(const void *context) {
    return isRunning(context) ? kAudioHardwareUnsupportedOperationError : kAudioHardwareNotRunningError;
}

OSStatus AudioOutputDevice::flush(const void *context) {
    return isRunning(context) ? kAudioHardwareNoError : kAudioHardwareNotRunningError;
}

OSStatus AudioOutputDevice::volume(AudioObjectPropertyElement, Float32 *) const {
    return kAudioHardwareUnknownPropertyError;
}

OSStatus AudioOutputDevice::setVolume(AudioObjectPropertyElement, Float32) {
    return kAudioHardwareUnknownPropertyError;
}

OSStatus AudioOutputDevice::mute(AudioObjectPropertyElement, bool *) const {
    return kAudioHardwareUnknownPropertyError;
}

OSStatus AudioOutputDevice::setMute(AudioObjectPropertyElement, bool) {
    return kAudioHardwareUnknownPropertyError;
}

} // namespace coreaudio
