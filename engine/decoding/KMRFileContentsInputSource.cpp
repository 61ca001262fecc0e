/*
 * Loads a whole file into memory for a data-backed input source. initWithContentsOfURL reads the
 * path with readFile, which fills a growing buffer through plain POSIX reads. On success it hands
 * the bytes and the URL to the constructor; on failure it logs the errno and turns it into an
 * error tied to the URL.
 */
#include "engine/decoding/KMRFileContentsInputSource.h"

#include "platform/foundation/Assertion.h"
#include "platform/foundation/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Reads the whole file; 0 on success, else the errno value (EINVAL for anything but a regular file).
int readFile(const std::string &path, foundation::Data &contents) {
    const int fd = foundation::openRegularFile(path.c_str(), O_RDONLY);
    if (fd == -1)
        return errno;
    // result stays 0 unless a read fails or allocation throws, and the descriptor is closed after
    // the try block whatever result holds.
    int result = 0;
    try {
        std::size_t length = 0;
        // The buffer starts at 64 KiB and doubles whenever it is full. For a 100 KiB file, reads
        // fill 65536 bytes, the buffer grows to 131072, the other 36864 bytes are read, a read of
        // 0 ends the loop, and the buffer is cut to 102400.
        contents.resize(64 * 1024);
        for (;;) {
            if (length == contents.size())
                contents.resize(contents.size() * 2);
            const ssize_t count = ::read(fd, contents.mutableBytes() + length, contents.size() - length);
            // An interrupted read is retried rather than taken as a failure.
            if (count == -1 && errno == EINTR)
                continue;
            if (count == -1) {
                result = errno;
                break;
            }
            if (count == 0)
                break;
            length += static_cast<std::size_t>(count);
        }
        contents.resize(length);
    } catch (const std::bad_alloc &) {
        result = ENOMEM;
    }
    ::close(fd);
    return result;
}

} // namespace

std::shared_ptr<KMRFileContentsInputSource>
KMRFileContentsInputSource::initWithContentsOfURL(const foundation::URL &url, foundation::NSErrorPtr *error) {
    NSParameterAssert(url.isFileURL());
    foundation::Data contents;
    if (const int code = readFile(url.path(), contents); code != 0) {
        kmr::log::inputSource().error("Error reading file contents: %{public}s (%d)", std::strerror(code), code);
        if (error)
            *error = foundation::posixError(code, url);
        return nullptr;
    }
    return std::make_shared<KMRFileContentsInputSource>(std::move(contents), url);
}

KMRFileContentsInputSource::KMRFileContentsInputSource(foundation::Data data, foundation::URL url)
    : KMRDataInputSource(std::move(data), std::move(url)) {}
