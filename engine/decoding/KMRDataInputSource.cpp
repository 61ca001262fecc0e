/*
 * Serves reads from bytes already in memory, with a position that reads advance and seeks set.
 * Storage pairs a raw pointer and length with an owner whose lifetime keeps the pointer valid, and
 * closing drops that owner and empties the storage.
 */
#include "engine/decoding/KMRDataInputSource.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

KMRDataInputSource::Storage storageOf(foundation::Data data) {
    // The Data is moved into a shared owner first, and the pointer is taken from that copy, so it
    // stays valid for as long as the source holds the owner.
    auto owner = std::make_shared<const foundation::Data>(std::move(data));
    return {owner->bytes(), owner->size(), owner};
}

} // namespace

KMRDataInputSource::KMRDataInputSource(foundation::Data data, std::optional<foundation::URL> url)
    : KMRDataInputSource(storageOf(std::move(data)), std::move(url)) {}

KMRDataInputSource::KMRDataInputSource(Storage storage, std::optional<foundation::URL> url)
    : KMRInputSource(std::move(url)), storage_(std::move(storage)) {
    NSParameterAssert(storage_.owner != nullptr);
}

bool KMRDataInputSource::open(foundation::NSErrorPtr *) {
    return true;
}

bool KMRDataInputSource::close(foundation::NSErrorPtr *) {
    // After close, the length and position are both 0: reads succeed with 0 bytes and getLength
    // reports 0.
    storage_ = {};
    pos_ = 0;
    return true;
}

bool KMRDataInputSource::readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                                   foundation::NSErrorPtr *) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(length >= 0);
    NSParameterAssert(bytesRead != nullptr);

    // pos_ never exceeds the length, because seeks are bounded and reads stop at it, so the
    // subtraction cannot wrap.
    const std::uint64_t count = std::min(static_cast<std::uint64_t>(length), storage_.length - pos_);
    // Skipped at 0 bytes so that memcpy is never handed the null pointer of closed storage.
    if (count > 0)
        std::memcpy(buffer, storage_.bytes + pos_, count);
    pos_ += count;
    *bytesRead = static_cast<std::int64_t>(count);
    return true;
}

bool KMRDataInputSource::getOffset(std::int64_t *offset, foundation::NSErrorPtr *) const {
    NSParameterAssert(offset != nullptr);
    *offset = static_cast<std::int64_t>(pos_);
    return true;
}

bool KMRDataInputSource::getLength(std::int64_t *length, foundation::NSErrorPtr *) const {
    NSParameterAssert(length != nullptr);
    *length = static_cast<std::int64_t>(storage_.length);
    return true;
}

bool KMRDataInputSource::seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > storage_.length) {
        if (error)
            *error = posixErrorWithCode(EINVAL);
        return false;
    }
    pos_ = static_cast<std::uint64_t>(offset);
    return true;
}
