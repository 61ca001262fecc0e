#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace foundation {

// A handle on an open file, read through its descriptor without buffering of its own. Failures
// answer false (or nothing) with a POSIX error carrying errno and the file's URL. Closed when the
// handle goes away. Used by one thread at a time.
class FileHandle {
public:
    // Nothing, with the error, when the file cannot be opened for reading.
    static std::shared_ptr<FileHandle> fileHandleForReadingFromURL(const URL &url, NSErrorPtr *error = nullptr);

    FileHandle(int fileDescriptor, URL url) noexcept;
    ~FileHandle();
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    const URL &url() const noexcept { return url_; }

    bool getOffset(std::uint64_t *offset, NSErrorPtr *error = nullptr) const;
    bool seekToOffset(std::uint64_t offset, NSErrorPtr *error = nullptr);
    // Up to length bytes from the offset: fewer at the end of the file. Memory is taken only for the
    // bytes that are there, so a length read from a damaged file costs nothing.
    std::optional<Data> readDataUpToLength(std::size_t length, NSErrorPtr *error = nullptr);
    bool close(NSErrorPtr *error = nullptr);

private:
    NSErrorPtr errorFromErrno() const;

    int fileDescriptor_;
    URL url_;
};

} // namespace foundation
