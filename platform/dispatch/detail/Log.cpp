#include "platform/dispatch/detail/Log.h"

#include "platform/log/Logger.h"

#include <cstdlib>

namespace dispatch::detail {

void logInfo(std::string_view message) noexcept {
    try {
        oslog::Logger::defaultLog().info("%{public}s", message);
    } catch (...) {
        // Logging ran out of memory; nothing else could report it.
    }
}

void fatal(std::string_view message) noexcept {
    try {
        oslog::Logger::defaultLog().fault("%{public}s", message);
    } catch (...) {
    }
    std::abort();
}

} // namespace dispatch::detail
