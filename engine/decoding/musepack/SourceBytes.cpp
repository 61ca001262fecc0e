/*
 * Reads a span of the source into a vector sized to the bytes actually obtained. It loops over
 * partial reads and throws the read's error when a read fails.
 */
#include "engine/decoding/musepack/SourceBytes.h"

#include <cerrno>

namespace kmr::musepack {

std::vector<std::uint8_t> readAt(KMRInputSource &input, std::int64_t position, std::int64_t count) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    std::int64_t total = 0;
    std::int64_t got = 0;
    if (input.seekToOffset(position, nullptr)) {
        for (; total < count; total += got) {
            foundation::NSErrorPtr error;
            if (!input.readBytes(bytes.data() + total, count - total, &got, &error))
                throw foundation::NSErrorException(error ? error : input.posixErrorWithCode(EIO));
            if (got == 0)
                break;
        }
    }
    // Shrinks to what arrived, so a failed seek gives an empty vector and an early end gives a
    // short one.
    bytes.resize(static_cast<std::size_t>(total));
    return bytes;
}

} // namespace kmr::musepack
