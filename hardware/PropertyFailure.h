#pragma once

#include "hardware/PropertyAddress.h"
#include "platform/coreaudio/AudioHardware.h"

#include <cstddef>
#include <string>

// How the hardware model reports a failing call of the hardware interface: one error line in its log, and
// (except while listeners are removed in bulk) an AudioHardwareError.
namespace halvoria::detail {

enum class PropertyCall {
    getPropertyData,
    setPropertyData,
    getPropertyDataSize,
    isPropertySettable,
    addPropertyListenerBlock,
    removePropertyListenerBlock,
};

// The status as the log lines quote it: its four-char text, or a negative status in decimal ("-50").
std::string statusText(OSStatus status);

// "AudioObjectGetPropertyData (0x4f, ('nsrt', global, main)) failed: '!obj'" and its relatives.
void logFailure(PropertyCall call, AudioObjectID objectID, const PropertyAddress &address, OSStatus status);

// Logs the failure and throws its error: the status as code and an English description that names the
// selector, the scope (not for listeners) and the object.
[[noreturn]] void throwFailure(PropertyCall call, AudioObjectID objectID, const PropertyAddress &address,
                               OSStatus status);

// An error in NSOSStatusErrorDomain with the status as code and no user info, for the calls whose failures
// carry no description.
[[noreturn]] void throwStatus(OSStatus status);

// The object id as the log lines print it: lower-case hexadecimal without leading zeros.
std::string hexadecimal(AudioObjectID objectID);
// The same written at `out`, which has room for 8 digits; answers the end of the digits.
char *writeHexadecimal(char *out, AudioObjectID objectID) noexcept;

} // namespace halvoria::detail
