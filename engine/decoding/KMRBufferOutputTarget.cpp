/*
 * Lets byte-stream code read and write a caller's fixed block as if it were a file. A single
 * position, shared by reads, writes and seeks, moves through the block and never goes past its
 * capacity. roomAtPosition decides for both reads and writes how many bytes fit, and it turns a
 * full or closed target into a failure, so a transfer is either cut short or refused.
 */
#include "engine/decoding/KMRBufferOutputTarget.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

KMRBufferOutputTarget::KMRBufferOutputTarget(void *buffer, std::int64_t capacity)
    : KMROutputTarget(std::nullopt), buffer_(static_cast<std::uint8_t *>(buffer)),
      capacity_(static_cast<std::uint64_t>(capacity)) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(capacity > 0);
}

bool KMRBufferOutputTarget::open(foundation::NSErrorPtr *) {
    return true;
}

bool KMRBufferOutputTarget::close(foundation::NSErrorPtr *) {
    // Once the pointer is cleared, isOpen turns false and every later read or write fails with
    // EBADF; the position is left as it was.
    buffer_ = nullptr;
    return true;
}

bool KMRBufferOutputTarget::roomAtPosition(std::int64_t length, std::uint64_t *count,
                                           foundation::NSErrorPtr *error) const {
    // Even a zero-length transfer is refused once the position reaches the capacity: a closed
    // target reports EBADF, a full one EINVAL.
    if (pos_ == capacity_ || !buffer_) {
        if (error)
            *error = posixErrorWithCode(buffer_ ? EINVAL : EBADF);
        return false;
    }
    *count = std::min(static_cast<std::uint64_t>(length), capacity_ - pos_);
    return true;
}

bool KMRBufferOutputTarget::readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                                      foundation::NSErrorPtr *error) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(length >= 0);
    NSParameterAssert(bytesRead != nullptr);

    std::uint64_t count = 0;
    if (!roomAtPosition(length, &count, error))
        return false;
    std::memcpy(buffer, buffer_ + pos_, count);
    pos_ += count;
    *bytesRead = static_cast<std::int64_t>(count);
    return true;
}

bool KMRBufferOutputTarget::writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                                       foundation::NSErrorPtr *error) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(length >= 0);
    NSParameterAssert(bytesWritten != nullptr);

    std::uint64_t count = 0;
    if (!roomAtPosition(length, &count, error))
        return false;
    std::memcpy(buffer_ + pos_, buffer, count);
    pos_ += count;
    *bytesWritten = static_cast<std::int64_t>(count);
    return true;
}

bool KMRBufferOutputTarget::getOffset(std::int64_t *offset, foundation::NSErrorPtr *) const {
    NSParameterAssert(offset != nullptr);
    *offset = static_cast<std::int64_t>(pos_);
    return true;
}

bool KMRBufferOutputTarget::getLength(std::int64_t *length, foundation::NSErrorPtr *) const {
    NSParameterAssert(length != nullptr);
    *length = static_cast<std::int64_t>(capacity_);
    return true;
}

bool KMRBufferOutputTarget::seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > capacity_) {
        if (error)
            *error = posixErrorWithCode(EINVAL);
        return false;
    }
    // Seeking to exactly the capacity is allowed and leaves the target at EOF.
    pos_ = static_cast<std::uint64_t>(offset);
    return true;
}
