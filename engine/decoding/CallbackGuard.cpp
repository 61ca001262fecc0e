#include "engine/decoding/CallbackGuard.h"

#include "engine/KMRAudioEngine.h"

namespace kmr {

bool CallbackGuard::failed(const char *call) noexcept {
    if (!exception_)
        return false;
    const std::exception_ptr exception = std::exchange(exception_, nullptr);
    try {
        log::audioDecoder().error("Error running a callback of %{public}s: %{public}@", call, exception);
    } catch (...) {
        // Logging itself failed (out of memory): the caller's error still reports the failure.
    }
    return true;
}

} // namespace kmr
