#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <array>

namespace foundation {

// A handle on an open file, read through its descriptor at an offset of its own, a few kilobytes
// ahead for small reads (the file is not expected to change while the handle reads it). Failures
// answer false (or nothing) with a POSIX error carrying errno and the file's URL. Closed when the
// handle goes away. Used by one thread at a time.
class FileHandle {
public:
    // Nothing, with the error, when the file cannot be opened for reading; anything but a regular file is
    // refused with EINVAL, without waiting for a FIFO's writer.
    static std::shared_ptr<FileHandle> fileHandleForReadingFromURL(const URL &url, NSErrorPtr *error = nullptr);

    FileHandle(int fileDescriptor, URL url) noexcept;
    ~FileHandle();
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    const URL &url() const noexcept { return url_; }

    bool getOffset(std::uint64_t *offset, NSErrorPtr *error = nullptr) const;
    bool seekToOffset(std::uint64_t offset, NSErrorPtr *error = nullptr);
    // Moves to the end of the file and tells where that is: the file's length.
    bool seekToEndReturningOffset(std::uint64_t *offset, NSErrorPtr *error = nullptr);
    // Up to length bytes from the offset: fewer at the end of the file. Memory is taken only for the
    // bytes that are there, so a length read from a damaged file costs nothing.
    std::optional<Data> readDataUpToLength(std::size_t length, NSErrorPtr *error = nullptr);
    bool close(NSErrorPtr *error = nullptr);

private:
    NSErrorPtr errorFromErrno() const;
    bool checkOpen(NSErrorPtr *error) const;

    int fileDescriptor_;
    URL url_;
    // The handle's own offset: reads go through pread, so that the many small reads and seeks of
    // the content tests cost no system call when the bytes are at hand.
    std::uint64_t offset_ = 0;
    // The bytes last read ahead (bufferSize_ of them), from bufferOffset_: enough for the content
    // tests, and small enough to come with the handle.
    std::array<std::uint8_t, 512> buffer_;
    std::size_t bufferSize_ = 0;
    std::uint64_t bufferOffset_ = 0;
    bool buffered_ = false;
};

} // namespace foundation
