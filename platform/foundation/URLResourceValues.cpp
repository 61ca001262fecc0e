/*
 * Fills URLResourceValues from one stat(2): resourceValues checks that the URL is a file URL,
 * stats its decoded path and hands the result to fromStat, which copies the type bits, the size,
 * the device, the inode and the two times.
 */
#include "platform/foundation/URLResourceValues.h"

#include <cerrno>

namespace foundation {

namespace {

Date dateOf(const struct timespec &time) noexcept {
    // For example tv_sec 10 and tv_nsec 500000000 give 10.5 seconds.
    return Date::fromUnix(static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9);
}

} // namespace

URLResourceValues URLResourceValues::fromStat(const struct stat &status) noexcept {
    URLResourceValues values;
    values.isRegularFile = S_ISREG(status.st_mode);
    values.isDirectory = S_ISDIR(status.st_mode);
    // resourceValues uses stat, which follows links, so this is true only for a struct stat from
    // lstat passed here directly.
    values.isSymbolicLink = S_ISLNK(status.st_mode);
    values.fileSize = static_cast<std::uint64_t>(status.st_size);
    values.device = static_cast<std::uint64_t>(status.st_dev);
    values.inode = static_cast<std::uint64_t>(status.st_ino);
    values.contentModificationDate = dateOf(status.st_mtim);
    values.attributeModificationDate = dateOf(status.st_ctim);
    return values;
}

std::optional<URLResourceValues> resourceValues(const URL &url, NSErrorPtr *error) {
    if (!url.isFileURL()) {
        if (error != nullptr)
            *error = posixError(EINVAL, url);
        return std::nullopt;
    }
    struct stat status {};
    if (::stat(url.path().c_str(), &status) != 0) {
        if (error != nullptr)
            *error = posixError(errno, url);
        return std::nullopt;
    }
    return URLResourceValues::fromStat(status);
}

} // namespace foundation
