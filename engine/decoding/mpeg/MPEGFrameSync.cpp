#include "engine/decoding/mpeg/MPEGFrameSync.h"

#include <cstdint>
#include <cstring>

namespace kmr::mpeg {

namespace {

constexpr std::int64_t kBufferSize = 512;
// How far past the tag the scan looks before it gives up.
constexpr std::int64_t kScanLimit = 2048;

// The frame sync, a defined version and layer, a usable bitrate index and a defined sample rate.
bool isFrameHeader(const std::uint8_t *p) noexcept {
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x06) != 0 && (p[1] & 0x18) != 0x08 &&
           (p[2] & 0xF0) != 0xF0 && (p[2] & 0x0C) != 0x0C;
}

// The size of the ID3v2 tag whose header starts the bytes; 0 when there is none, or when the
// header is one that is not to be trusted for skipping.
std::int64_t tagSize(const std::uint8_t *bytes, std::int64_t available) noexcept {
    if (available < 10 || std::memcmp(bytes, "ID3", 3) != 0 || bytes[3] == 0xFF || bytes[4] == 0xFF)
        return 0;
    if ((bytes[5] & 0x0F) != 0 || ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) != 0)
        return 0;
    std::int64_t size = ((std::int64_t{bytes[6]} << 21) | (std::int64_t{bytes[7]} << 14) |
                         (std::int64_t{bytes[8]} << 7) | std::int64_t{bytes[9]}) +
                        10;
    if ((bytes[5] & 0x10) != 0)
        size += 10;
    return size;
}

KMRTernaryTruthValue scan(KMRInputSource &inputSource, bool *readFailed) {
    std::uint8_t buffer[kBufferSize];
    std::int64_t available = 0;
    if (!inputSource.seekToOffset(0) || !inputSource.readBytes(buffer, kBufferSize, &available)) {
        *readFailed = true;
        return KMRTernaryTruthValueFalse;
    }

    const std::int64_t size = tagSize(buffer, available);
    if (size > 0) {
        if (size > available - 3) {
            if (!inputSource.seekToOffset(size) || !inputSource.readBytes(buffer, kBufferSize, &available)) {
                *readFailed = true;
                return KMRTernaryTruthValueFalse;
            }
        } else {
            std::memmove(buffer, buffer + size, static_cast<std::size_t>(available - size));
            available -= size;
        }
    }

    while (available >= 3) {
        for (std::int64_t p = 0; p + 3 <= available; ++p) {
            if (isFrameHeader(buffer + p))
                return KMRTernaryTruthValueTrue;
        }
        // A header may straddle the refill: keep the last two bytes.
        std::memmove(buffer, buffer + available - 2, 2);
        std::int64_t bytesRead = 0;
        std::int64_t offset = 0;
        if (!inputSource.readBytes(buffer + 2, kBufferSize - 2, &bytesRead) || !inputSource.getOffset(&offset)) {
            *readFailed = true;
            return KMRTernaryTruthValueFalse;
        }
        available = 2 + bytesRead;
        if (offset > size + kScanLimit)
            return KMRTernaryTruthValueUnknown;
    }
    return KMRTernaryTruthValueFalse;
}

} // namespace

bool scanForFrameSync(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported) {
    std::int64_t offset = 0;
    if (!inputSource.getOffset(&offset))
        return false;
    bool readFailed = false;
    *formatIsSupported = scan(inputSource, &readFailed);
    return inputSource.seekToOffset(offset) && !readFailed;
}

} // namespace kmr::mpeg
