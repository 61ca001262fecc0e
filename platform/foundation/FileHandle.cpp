/*
 * Reads a file through pread at an offset kept in the handle, so seeking is only bookkeeping and
 * only seekToEndReturningOffset moves the descriptor's own position. Reads of up to 512 bytes come
 * from a read-ahead buffer, refilled from the current offset when the requested bytes are not all
 * in it; longer reads go straight to the file in steps of at most 1 MiB. Reads and seeks first
 * pass checkOpen, so after close() they fail with EBADF.
 */
#include "platform/foundation/FileHandle.h"

#include "platform/foundation/RegularFile.h"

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
    const int fileDescriptor = openRegularFile(url.path().c_str(), O_RDONLY);
    if (fileDescriptor == -1) {
        if (error)
            *error = posixError(errno, url);
        return nullptr;
    }
    return std::make_shared<FileHandle>(fileDescriptor, url);
}

FileHandle::FileHandle(int fileDescriptor, URL url) noexcept : fileDescriptor_(fileDescriptor), url_(std::move(url)) {
    const off_t position = ::lseek(fileDescriptor_, 0, SEEK_CUR);
    // Starts from wherever the descriptor already stands; a failed lseek (-1) counts as 0.
    offset_ = position > 0 ? static_cast<std::uint64_t>(position) : 0;
}

FileHandle::~FileHandle() {
    close();
}

NSErrorPtr FileHandle::errorFromErrno() const {
    return posixError(errno, url_);
}

bool FileHandle::checkOpen(NSErrorPtr *error) const {
    if (fileDescriptor_ != -1)
        return true;
    if (error)
        *error = posixError(EBADF, url_);
    return false;
}

bool FileHandle::getOffset(std::uint64_t *offset, NSErrorPtr *error) const {
    if (!checkOpen(error))
        return false;
    *offset = offset_;
    return true;
}

bool FileHandle::seekToOffset(std::uint64_t offset, NSErrorPtr *error) {
    if (!checkOpen(error))
        return false;
    // pread takes an off_t, so an offset beyond its range could never be read from.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        if (error)
            *error = posixError(EINVAL, url_);
        return false;
    }
    offset_ = offset;
    return true;
}

bool FileHandle::seekToEndReturningOffset(std::uint64_t *offset, NSErrorPtr *error) {
    if (!checkOpen(error))
        return false;
    const off_t end = ::lseek(fileDescriptor_, 0, SEEK_END);
    if (end == -1) {
        if (error)
            *error = errorFromErrno();
        return false;
    }
    offset_ = static_cast<std::uint64_t>(end);
    *offset = offset_;
    return true;
}

std::optional<Data> FileHandle::readDataUpToLength(std::size_t length, NSErrorPtr *error) {
    if (!checkOpen(error))
        return std::nullopt;
    // Bytes at hand from the last read ahead: up to its end, which is the file's end when it
    // brought fewer bytes than it asked for.
    const std::uint64_t bufferEnd = bufferOffset_ + bufferSize_;
    // With 512 bytes read ahead from 0, a request of 200 at offset 100 is at hand (200 ≤ 412), but
    // 200 at offset 400 is not (112 left) and refills from 400. A buffer of 300 bytes ended at the
    // file's end, so 100 at offset 250 is at hand and yields the 50 left.
    const bool atHand = buffered_ && offset_ >= bufferOffset_ && offset_ <= bufferEnd &&
                        (length <= bufferEnd - offset_ || bufferSize_ < buffer_.size());
    if (!atHand && length <= buffer_.size()) {
        std::size_t total = 0;
        while (total < buffer_.size()) {
            const ssize_t count = ::pread(fileDescriptor_, buffer_.data() + total, buffer_.size() - total,
                                          static_cast<off_t>(offset_ + total));
            // An interrupted read is retried at the same place.
            if (count == -1 && errno == EINTR)
                continue;
            if (count == -1) {
                // A failed refill may have overwritten part of the buffer, so it is marked empty.
                buffered_ = false;
                if (error)
                    *error = errorFromErrno();
                return std::nullopt;
            }
            if (count == 0)
                break;
            total += static_cast<std::size_t>(count);
        }
        bufferSize_ = total;
        bufferOffset_ = offset_;
        buffered_ = true;
    }
    if (atHand || length <= buffer_.size()) {
        const auto from = static_cast<std::size_t>(offset_ - bufferOffset_);
        // At the file's end from can equal bufferSize_, which gives an empty Data.
        const std::size_t count = std::min(length, bufferSize_ - from);
        offset_ += count;
        return Data(buffer_.data() + from, count);
    }

    Data data;
    std::size_t total = 0;
    try {
        while (total < length) {
            // The Data grows one step at a time, so a huge length with few bytes behind it
            // allocates at most one step past what was read.
            const std::size_t step = std::min(length - total, kReadStep);
            data.resize(total + step);
            const ssize_t count =
                ::pread(fileDescriptor_, data.mutableBytes() + total, step, static_cast<off_t>(offset_ + total));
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
        // Trims the unused part of the last step when the file ended early.
        data.resize(total);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = posixError(ENOMEM, url_);
        return std::nullopt;
    }
    offset_ += total;
    return data;
}

bool FileHandle::close(NSErrorPtr *error) {
    if (fileDescriptor_ == -1)
        return true;
    const int result = ::close(fileDescriptor_);
    // Marked closed even when close fails, so the destructor never closes the number a second
    // time.
    fileDescriptor_ = -1;
    if (result == -1) {
        if (error)
            *error = errorFromErrno();
        return false;
    }
    return true;
}

} // namespace foundation
