/*
 * Implements openRegularFile with POSIX calls: open non-blocking, check the descriptor's own
 * status, clear O_NONBLOCK, and close the descriptor again on any failure.
 */
#include "platform/foundation/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace foundation {

int openRegularFile(const char *path, int accessMode, struct stat *status) noexcept {
    const int fileDescriptor = ::open(path, accessMode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fileDescriptor == -1)
        return -1;
    struct stat own {};
    // Without a caller's buffer, a local one receives the fstat result.
    struct stat &stats = status ? *status : own;
    int code = 0;
    if (::fstat(fileDescriptor, &stats) == -1) {
        code = errno;
    } else if (!S_ISREG(stats.st_mode)) {
        code = EINVAL;
    } else {
        const int flags = ::fcntl(fileDescriptor, F_GETFL);
        if (flags == -1 || ::fcntl(fileDescriptor, F_SETFL, flags & ~O_NONBLOCK) == -1)
            code = errno;
    }
    if (code == 0)
        return fileDescriptor;
    ::close(fileDescriptor);
    // Set after close, since close may change errno; the caller sees the first failure.
    errno = code;
    return -1;
}

} // namespace foundation
