#pragma once

#include "platform/log/Logger.h"

namespace halvoria {

// The hardware model's log ("org.lyrafon.Halvoria", category "AudioObject"), made on first use and never
// destroyed (objects log from their destructors, which may run while the process exits).
const oslog::Logger &log();

} // namespace halvoria
