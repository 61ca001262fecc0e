/*
 * Lets the engine's KMRInputSource read a TagLib IOStream. Reads go through the stream's readBlock
 * in blocks of at most a mebibyte, and offset and length come straight from the stream. Open and
 * close leave the stream's state alone, and only a closed stream or a negative seek reports an
 * error.
 */
#include "engine/files/taglib/StreamInputSource.h"

#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kmr::tl {

namespace {

// The most that one readBlock is asked for: each block is a vector of its own, whose size TagLib
// counts in unsigned int.
constexpr std::int64_t kLargestBlock = 1 << 20;

} // namespace

// Never opens the stream. It only reports EBADF when the owner has not opened it.
bool StreamInputSource::open(foundation::NSErrorPtr *error) {
    if (stream_.isOpen())
        return true;
    if (error)
        *error = posixErrorWithCode(EBADF);
    return false;
}

bool StreamInputSource::close(foundation::NSErrorPtr *) {
    return true;
}

bool StreamInputSource::readBytes(void *buffer, std::int64_t length, std::int64_t *bytesRead,
                                  foundation::NSErrorPtr *) {
    NSParameterAssert(buffer != nullptr);
    NSParameterAssert(length >= 0);
    NSParameterAssert(bytesRead != nullptr);

    auto *bytes = static_cast<std::uint8_t *>(buffer);
    std::int64_t count = 0;
    // Each pass asks for at most kLargestBlock. A block shorter than asked means the end of the
    // data or a failed read, so the loop stops and still returns true with the short count.
    // Example: a request of 3 MiB + 10 bytes takes three 1 MiB blocks and then one of 10.
    while (count < length) {
        const std::int64_t wanted = std::min(length - count, kLargestBlock);
        const TagLib::ByteVector block = stream_.readBlock(static_cast<unsigned long>(wanted));
        // Clamped to what was asked, so a longer block never writes past the caller's buffer.
        const std::int64_t got = std::min<std::int64_t>(block.size(), wanted);
        if (got > 0)
            std::memcpy(bytes + count, block.data(), static_cast<std::size_t>(got));
        count += got;
        if (got < wanted)
            break;
    }
    *bytesRead = count;
    return true;
}

bool StreamInputSource::getOffset(std::int64_t *offset, foundation::NSErrorPtr *) const {
    NSParameterAssert(offset != nullptr);
    *offset = stream_.tell();
    return true;
}

bool StreamInputSource::getLength(std::int64_t *length, foundation::NSErrorPtr *) const {
    NSParameterAssert(length != nullptr);
    *length = stream_.length();
    return true;
}

bool StreamInputSource::seekToOffset(std::int64_t offset, foundation::NSErrorPtr *error) {
    if (offset < 0) {
        if (error)
            *error = posixErrorWithCode(EINVAL);
        return false;
    }
    // Offset narrowed to TagLib's long. The stream's own seek result is not checked.
    stream_.seek(static_cast<long>(offset));
    return true;
}

} // namespace kmr::tl
