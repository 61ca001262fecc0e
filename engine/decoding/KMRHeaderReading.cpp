/*
 * Reads a fixed-length header from the start of an input for the content tests, then puts the read
 * position back where it was. readHeader does the work through HeaderReadOperations, so any handle
 * that can report offsets, seek and read can use it. readHeaderOfLength wraps a FileHandle in such
 * operations. The offset is noted first, the input rewound, an ID3v2 tag optionally skipped, the
 * header read, and the offset restored.
 */
#include "engine/decoding/KMRHeaderReading.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace kmr {

std::optional<foundation::Data> readHeader(const HeaderReadOperations &operations, std::uint64_t length,
                                           bool skipID3v2Tag, foundation::NSErrorPtr *error) {
    NSParameterAssert(length > 0);

    std::int64_t originalOffset = 0;
    if (!operations.getOffset(&originalOffset, error))
        return std::nullopt;
    // The caller's position may be anywhere, so the header is always read from absolute offsets.
    if (!operations.seekToOffset(0, error))
        return std::nullopt;

    if (skipID3v2Tag) {
        std::int64_t headerStart = 0;
        // A tag header that cannot be read is treated as no tag; its error is not the caller's.
        std::optional<foundation::Data> probe = operations.readData(KMRID3v2HeaderSize, nullptr);
        if (probe && isID3v2Header(*probe))
            headerStart = static_cast<std::int64_t>(id3v2TagTotalSize(*probe)); // at most 2^28 + 20
        // This seek is needed even without a tag, because the probe has already moved the position
        // past its bytes. With a tag of total size 1034, a 12-byte header comes from bytes 1034 to
        // 1045.
        if (!operations.seekToOffset(headerStart, error))
            return std::nullopt;
    }

    std::optional<foundation::Data> header = operations.readData(length, error);
    if (!header)
        return std::nullopt;
    // A read that reaches the end of the input returns fewer bytes without an error, so a short
    // header is caught here.
    if (header->size() < length) {
        if (error)
            *error = operations.shortReadError();
        return std::nullopt;
    }

    if (!operations.seekToOffset(originalOffset, error))
        return std::nullopt;
    return header;
}

} // namespace kmr

std::optional<foundation::Data> readHeaderOfLength(foundation::FileHandle &fileHandle, std::uint64_t length,
                                                   bool skipID3v2Tag, foundation::NSErrorPtr *error) {
    const kmr::HeaderReadOperations operations{
        .getOffset =
            [&fileHandle](std::int64_t *offset, foundation::NSErrorPtr *e) {
                std::uint64_t position = 0;
                if (!fileHandle.getOffset(&position, e))
                    return false;
                *offset = static_cast<std::int64_t>(position); // lseek answers offsets below 2^63
                return true;
            },
        .seekToOffset =
            [&fileHandle](std::int64_t offset, foundation::NSErrorPtr *e) {
                return fileHandle.seekToOffset(static_cast<std::uint64_t>(offset), e);
            },
        .readData =
            [&fileHandle](std::uint64_t count, foundation::NSErrorPtr *e) {
                // The count is clamped to size_t so it cannot wrap where size_t is narrower than
                // 64 bits.
                return fileHandle.readDataUpToLength(
                    static_cast<std::size_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::size_t>::max())),
                    e);
            },
        .shortReadError = [] { return foundation::NSError::make(foundation::NSPOSIXErrorDomain, EINVAL); },
    };
    return kmr::readHeader(operations, length, skipID3v2Tag, error);
}
