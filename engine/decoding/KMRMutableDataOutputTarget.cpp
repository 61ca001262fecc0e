#include "engine/decoding/KMRMutableDataOutputTarget.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

KMRMutableDataOutputTarget::KMRMutableDataOutputTarget() : KMROutputTarget(std::nullopt), data_(foundation::Data()) {}

bool KMRMutableDataOutputTarget::open(foundation::NSErrorPtr *) {
    return true;
}

bool KMRMutableDataOutputTarget::close(foundation::NSErrorPtr *) {
    data_.reset();
    pos_ = 0;
    return true;
}

bool KMRMutableDataOutputTarget::extendTo(std::uint64_t length, foundation::NSErrorPtr *error) {
    if (!data_) {
        if (error)
            *error = posixErrorWithCode(EBADF);
        return false;
    }
    if (length <= data_->size())
        return true;
    try {
        data_->resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc &) {
        if (error)
            *error = posixErrorWithCode(ENOMEM);
        return false;
    } catch (const std::length_error &) {
        if (error)
            *error = posixErrorWithCode(ENOMEM);
        return false;
    }
    return true;
}

bool KMRMutableDataOutputTarget::readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                                           foundation::NSErrorPtr *error) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(length >= 0);
    NSParameterAssert(bytesRead != nullptr);
    if (!extendTo(0, error))
        return false;

    const std::uint64_t count = std::min(static_cast<std::uint64_t>(length), data_->size() - pos_);
    if (count > 0)
        std::memcpy(buffer, data_->bytes() + pos_, count);
    pos_ += count;
    *bytesRead = static_cast<std::int64_t>(count);
    return true;
}

bool KMRMutableDataOutputTarget::writeBytes(const void *buffer, std::int64_t length, std::int64_t *bytesWritten,
                                            foundation::NSErrorPtr *error) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(length >= 0);
    NSParameterAssert(bytesWritten != nullptr);

    // pos_ and length are both below 2^63, so their sum cannot wrap.
    const std::uint64_t end = pos_ + static_cast<std::uint64_t>(length);
    if (!extendTo(end, error))
        return false;
    if (length > 0)
        std::memcpy(data_->mutableBytes() + pos_, buffer, static_cast<std::size_t>(length));
    pos_ = end;
    *bytesWritten = length;
    return true;
}

bool KMRMutableDataOutputTarget::getOffset(std::int64_t *offset, foundation::NSErrorPtr *) const {
    NSParameterAssert(offset != nullptr);
    *offset = static_cast<std::int64_t>(pos_);
    return true;
}

bool KMRMutableDataOutputTarget::getLength(std::int64_t *length, foundation::NSErrorPtr *) const {
    NSParameterAssert(length != nullptr);
    *length = data_ ? static_cast<std::int64_t>(data_->size()) : 0;
    return true;
}

bool KMRMutableDataOutputTarget::seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) {
    if (offset < 0) {
        if (error)
            *error = posixErrorWithCode(EINVAL);
        return false;
    }
    if (!extendTo(static_cast<std::uint64_t>(offset), error))
        return false;
    pos_ = static_cast<std::uint64_t>(offset);
    return true;
}
