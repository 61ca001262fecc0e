/*
 * Records the first failure met inside a library's callbacks and reports it once the library call
 * has returned. readBytes keeps a failed read's error, and failed hands the kept failure over,
 * logs it and clears both slots, so the next library call starts clean.
 */
#include "engine/decoding/CallbackGuard.h"

#include "engine/KMRAudioEngine.h"

#include <cerrno>

namespace kmr {

bool CallbackGuard::readBytes(KMRInputSource &inputSource, void *buffer, std::int64_t length, std::int64_t *bytesRead) {
    foundation::NSErrorPtr error;
    if (inputSource.readBytes(buffer, length, bytesRead, &error))
        return true;
    if (!holdsFailure())
        readError_ = error ? std::move(error) : inputSource.posixErrorWithCode(EIO);
    return false;
}

bool CallbackGuard::failed(const char *call, foundation::NSErrorPtr *readError) noexcept {
    if (!holdsFailure())
        return false;
    const std::exception_ptr exception = std::exchange(exception_, nullptr);
    foundation::NSErrorPtr error = std::exchange(readError_, nullptr);
    try {
        if (exception)
            log::audioDecoder().error("Error running a callback of %{public}s: %{public}@", call, exception);
        else
            log::audioDecoder().error("Error reading during %{public}s: %{public}@", call, error);
    } catch (...) {
        // Logging itself failed (out of memory): the caller's error still reports the failure.
    }
    if (readError && error)
        *readError = std::move(error);
    return true;
}

} // namespace kmr
