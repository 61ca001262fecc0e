#pragma once

#include "platform/coreaudio/AudioHardware.h"

// What the factories read to choose a class, and the line they write for a class they do not know.
namespace halvoria::detail {

// The object's base class ('bcls') or class ('clas'), at (global, main); a failed read is thrown.
AudioClassID readBaseClass(AudioObjectID objectID);
AudioClassID readClass(AudioObjectID objectID);

// The debug-level line of a factory that met an unknown class: the format's two arguments are the class's
// four-char text and the id in lower-case hexadecimal.
void logUnknownClass(const char *format, AudioClassID classID, AudioObjectID objectID);

// Whether the system's version makes processes, taps and subtaps known (14.2 or later); asked on each call.
bool knowsProcessesAndTaps();

} // namespace halvoria::detail
