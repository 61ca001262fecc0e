/*
 * Logs a failed libpulse call at error level, with pa_strerror's text and the numeric code.
 */
#include "platform/coreaudio/pulse/Failure.h"

#include "platform/log/Logger.h"

#include <pulse/error.h>

namespace coreaudio::pulse {

void LogFailure(const char *call, int error) {
    oslog::Logger::defaultLog().error("%{public}s failed: %{public}s (%d)", call, pa_strerror(error), error);
}

} // namespace coreaudio::pulse
