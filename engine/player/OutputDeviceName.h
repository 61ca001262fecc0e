#pragma once

#include "platform/coreaudio/AudioHardware.h"

#include <optional>
#include <string>

namespace kmr {

// The name of an output device (kAudioObjectPropertyName, output scope, main element); nothing,
// after an error log line, when it cannot be read.
std::optional<std::string> OutputDeviceName(AudioObjectID device);

} // namespace kmr
