/*
 * Wraps a C stdio FILE for the file input source and the file output target. open creates the
 * FILE, then read, write, getOffset, getLength and seekToOffset work on it. Each of these first
 * goes through failIfClosed, which answers EBADF while no file is open. close and the destructor
 * release the FILE. Every failure passes through fail, which logs the call and turns the code it
 * logged into a POSIX error carrying the URL.
 */
#include "engine/decoding/StdioFile.h"

#include "engine/KMRAudioEngine.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kmr {

StdioFile::StdioFile(const oslog::Logger &(*log)(), foundation::URL url) : log_(log), url_(std::move(url)) {}

StdioFile::~StdioFile() {
    close(nullptr);
}

bool StdioFile::fail(const std::string &what, foundation::NSErrorPtr *error) const {
    // The code that logCLibraryFailure answers becomes the POSIX error's code.
    const int code = logCLibraryFailure(log_(), what);
    if (error)
        *error = foundation::posixError(code, url_);
    return false;
}

bool StdioFile::failIfClosed(foundation::NSErrorPtr *error) const {
    if (file_)
        return false;
    if (error)
        *error = foundation::posixError(EBADF, url_);
    return true;
}

bool StdioFile::open(const char *mode, struct stat *stats, foundation::NSErrorPtr *error) {
    // A file opened only for reading is a user's, which may be a FIFO or a device under an audio name.
    if (mode[0] == 'r' && std::strchr(mode, '+') == nullptr) {
        // Read-only opens go through openRegularFile with stats passed on, and an EINVAL from it
        // is logged as a non-regular file.
        const int fileDescriptor = foundation::openRegularFile(url_.path().c_str(), O_RDONLY, stats);
        if (fileDescriptor == -1)
            return fail(errno == EINVAL ? "fopen refused a file that is not regular" : "fopen failed", error);
        file_ = ::fdopen(fileDescriptor, mode);
        if (!file_) {
            // fail runs before the descriptor is closed, so the failure of fdopen is the one
            // logged and reported. The descriptor must be closed by hand because no FILE owns it
            // yet.
            fail("fdopen failed", error);
            ::close(fileDescriptor);
            return false;
        }
        return true;
    }

    file_ = std::fopen(url_.path().c_str(), mode);
    if (!file_)
        return fail("fopen failed", error);

    // For writing or update modes the status is taken after fopen, through the FILE's descriptor.
    // On failure file_ is cleared, so isOpen stays false.
    if (stats && fstat(fileno(file_), stats) == -1) {
        fail("fstat failed", error);
        // A failing fclose here is only logged at info level, and the fstat error is the one
        // reported.
        if (std::fclose(file_) != 0)
            logCLibraryFailure(log_(), "fclose failed", oslog::Level::info);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool StdioFile::close(foundation::NSErrorPtr *error) {
    if (!file_)
        return true;
    const int result = std::fclose(file_);
    // file_ is cleared before the result is checked, because the FILE cannot be used again even
    // after a failed fclose. A second close then answers true.
    file_ = nullptr;
    if (result != 0)
        return fail("fclose failed", error);
    return true;
}

bool StdioFile::read(void *buffer, std::int64_t length, std::int64_t *bytesRead, foundation::NSErrorPtr *error) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(length >= 0);
    NSParameterAssert(bytesRead != nullptr);
    if (failIfClosed(error))
        return false;

    const std::size_t count = std::fread(buffer, 1, static_cast<std::size_t>(length), file_);
    // A short count without ferror means the end of the file, and it still succeeds. For example,
    // asking for 4096 bytes with 1000 left gives bytesRead 1000, and atEOF turns true.
    if (count != static_cast<std::size_t>(length) && std::ferror(file_))
        return fail("fread error", error);
    *bytesRead = static_cast<std::int64_t>(count);
    return true;
}

bool StdioFile::write(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                      foundation::NSErrorPtr *error) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(length >= 0);
    NSParameterAssert(bytesWritten != nullptr);
    if (failIfClosed(error))
        return false;

    const std::size_t count = std::fwrite(buffer, 1, static_cast<std::size_t>(length), file_);
    // Unlike read, any short write is a failure.
    if (count != static_cast<std::size_t>(length))
        return fail("fwrite error", error);
    *bytesWritten = length;
    return true;
}

bool StdioFile::getOffset(std::int64_t *offset, foundation::NSErrorPtr *error) const {
    NSParameterAssert(offset != nullptr);
    if (failIfClosed(error))
        return false;

    const off_t position = ftello(file_);
    if (position == -1)
        return fail("ftello failed", error);
    *offset = position;
    return true;
}

bool StdioFile::getLength(std::int64_t *length, foundation::NSErrorPtr *error) const {
    NSParameterAssert(length != nullptr);
    if (failIfClosed(error))
        return false;

    const off_t position = ftello(file_);
    if (position == -1)
        return fail("ftello failed", error);
    if (fseeko(file_, 0, SEEK_END) != 0)
        return fail("fseeko(0, SEEK_END) error", error);
    const off_t end = ftello(file_);
    if (end == -1)
        return fail("ftello failed", error);
    // The old position is restored so that getLength does not move the reader. If this seek fails,
    // the offset is left at the end.
    if (fseeko(file_, position, SEEK_SET) != 0)
        return fail("fseeko(" + std::to_string(position) + ", SEEK_SET) error", error);
    *length = end;
    return true;
}

bool StdioFile::seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) {
    if (failIfClosed(error))
        return false;

    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
        return fail("fseeko(" + std::to_string(offset) + ", SEEK_SET) error", error);
    return true;
}

} // namespace kmr
