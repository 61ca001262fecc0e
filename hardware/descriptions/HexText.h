#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

#include <string>

namespace omberlyn {

// Lower-case hexadecimal digits without leading zeros and without "0x" ("dc0002").
std::string hex(UInt64 value);

} // namespace omberlyn
