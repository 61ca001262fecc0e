#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace foundation {

// The resource values of a file-system item, all read by one stat(2) or lstat(2): what the item is, its
// identity (device and inode, which the platform calls the file resource identifier), its size and its two
// modification dates.
struct URLResourceValues {
    bool isRegularFile = false;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    std::uint64_t fileSize = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The last change of the contents (mtime) and of the attributes or the name (ctime).
    Date contentModificationDate;
    Date attributeModificationDate;

    static URLResourceValues fromStat(const struct stat &status) noexcept;
};

// The values of the item at a file URL; a symbolic link is followed to the item it names. Nothing, with a
// POSIX error carrying the URL, when the item cannot be examined (errno of stat) or the URL is not a file URL
// (EINVAL).
std::optional<URLResourceValues> resourceValues(const URL &url, NSErrorPtr *error = nullptr);

} // namespace foundation
