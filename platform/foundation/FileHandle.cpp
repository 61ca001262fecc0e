#include "platform/foundation/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

namespace foundation {

namespace {

// The most that one read step asks for.
constexpr std::size_t kReadStep = std::size_t{1} << 20;

} // namespace

std::shared_ptr<FileHandle> FileHandle::fileHandleForReadingFromURL(const URL &url, NSErrorPtr *error) {
    const int fileDescriptor = ::open(url.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fileDescriptor == -1) {
        if (error)
            *error = posixError(errno, url);
        return nullptr;
    }
    return std::make_shared<FileHandle>(fileDescriptor, url);
}

FileHandle::FileHandle(int fileDescriptor, URL url) noexcept : fileDescriptor_(fileDescriptor), url_(std::move(url)) {}

FileHandle::~FileHandle() {
    close();
}

NSErrorPtr FileHandle::errorFromErrno() const {
    return posixError(errno, url_);
}

bool FileHandle::getOffset(std::uint64_t *offset, NSErrorPtr *error) const {
    const off_t position = ::lseek(fileDescriptor_, 0, SEEK_CUR);
    if (position == -1) {
        if (error)
            *error = errorFromErrno();
        return false;
    }
    *offset = static_cast<std::uint64_t>(position);
    return true;
}

bool FileHandle::seekToOffset(std::uint64_t offset, NSErrorPtr *error) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        if (error)
            *error = posixError(EINVAL, url_);
        return false;
    }
    if (::lseek(fileDescriptor_, static_cast<off_t>(offset), SEEK_SET) == -1) {
        if (error)
            *error = errorFromErrno();
        return false;
    }
    return true;
}

std::optional<Data> FileHandle::readDataUpToLength(std::size_t length, NSErrorPtr *error) {
    Data data;
    std::size_t total = 0;
    try {
        while (total < length) {
            const std::size_t step = std::min(length - total, kReadStep);
            data.resize(total + step);
            const ssize_t count = ::read(fileDescriptor_, data.mutableBytes() + total, step);
            if (count == -1 && errno == EINTR)
                continue;
            if (count == -1) {
                if (error)
                    *error = errorFromErrno();
                return std::nullopt;
            }
            if (count == 0)
                break;
            total += static_cast<std::size_t>(count);
        }
        data.resize(total);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = posixError(ENOMEM, url_);
        return std::nullopt;
    }
    return data;
}

bool FileHandle::close(NSErrorPtr *error) {
    if (fileDescriptor_ == -1)
        return true;
    const int result = ::close(fileDescriptor_);
    fileDescriptor_ = -1;
    if (result == -1) {
        if (error)
            *error = errorFromErrno();
        return false;
    }
    return true;
}

} // namespace foundation
