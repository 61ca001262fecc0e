#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

// Audio objects and the hardware's statuses.
//
// Every audio object of the process (output devices, and the hardware model's other objects) is
// named by an AudioObjectID from one process-wide allocator. Ids are never reused, so a stale id
// names nothing rather than another object.

using AudioObjectID = UInt32;

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareNotRunningError = static_cast<OSStatus>(FourCC("stop"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = static_cast<OSStatus>(FourCC("what"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(FourCC("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = static_cast<OSStatus>(FourCC("!siz"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(FourCC("nope"));
inline constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(FourCC("!obj"));
inline constexpr OSStatus kAudioHardwareBadDeviceError = static_cast<OSStatus>(FourCC("!dev"));
inline constexpr OSStatus kAudioHardwareBadStreamError = static_cast<OSStatus>(FourCC("!str"));
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = static_cast<OSStatus>(FourCC("unop"));
inline constexpr OSStatus kAudioDeviceUnsupportedFormatError = static_cast<OSStatus>(FourCC("!dat"));
inline constexpr OSStatus kAudioDevicePermissionsError = static_cast<OSStatus>(FourCC("!hog"));

namespace coreaudio {

// The next unused id, from 2 up; safe from any thread.
AudioObjectID AllocateAudioObjectID() noexcept;

} // namespace coreaudio
