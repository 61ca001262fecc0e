#pragma once

#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/log/Logger.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace kmr {

// The file of the file input source and the file output target, through C standard I/O. Every
// failed call is logged to the owner's log and answered with false and a POSIX error of its errno
// value carrying the file's URL; any operation on a closed file fails with EBADF. Closes the file
// when it goes.
class StdioFile {
public:
    StdioFile(const oslog::Logger &(*log)(), foundation::URL url);
    ~StdioFile();
    StdioFile(const StdioFile &) = delete;
    StdioFile &operator=(const StdioFile &) = delete;

    // Opens the file with the fopen mode; with stats, also takes the open file's status, and a file
    // whose status cannot be had is closed again. A mode that only reads takes nothing but a regular
    // file (EINVAL), and never waits for a FIFO's writer.
    bool open(const char *mode, struct stat *stats, foundation::NSErrorPtr *error);
    bool close(foundation::NSErrorPtr *error);
    bool isOpen() const noexcept { return file_ != nullptr; }
    // Turns true once a read ran into the end of the file.
    bool atEOF() const { return file_ != nullptr && std::feof(file_); }

    bool read(void *buffer, std::int64_t length, std::int64_t *bytesRead, foundation::NSErrorPtr *error);
    bool write(const void *buffer, std::int64_t length, std::int64_t *bytesWritten, foundation::NSErrorPtr *error);
    bool getOffset(std::int64_t *offset, foundation::NSErrorPtr *error) const;
    // The file's current length, found by seeking to its end and back.
    bool getLength(std::int64_t *length, foundation::NSErrorPtr *error) const;
    // fseeko refuses a negative offset (which a caller may have computed from a damaged file) with
    // EINVAL, like any other failed seek.
    bool seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error);

private:
    bool failIfClosed(foundation::NSErrorPtr *error) const;
    // Logs the failed call, fills the error with its errno value and answers false.
    bool fail(const std::string &what, foundation::NSErrorPtr *error) const;

    const oslog::Logger &(*log_)();
    foundation::URL url_;
    std::FILE *file_ = nullptr;
};

} // namespace kmr
