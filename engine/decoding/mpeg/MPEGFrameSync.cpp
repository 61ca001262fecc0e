#include "engine/decoding/mpeg/MPEGFrameSync.h"

#include <cstdint>
#include <cstring>

namespace kmr::mpeg {

namespace {

constexpr std::int64_t kBufferSize = 512;
// How far past the tag the scan looks before it gives up.
constexpr std::int64_t kScanLimit = 2048;
// The longest frame a header can state: layer II of MPEG-2.5 at 160 kb/s and 8 kHz, padded. A
// free-format header states no bit rate; the next frame's header is looked for this far on.
constexpr std::int64_t kLargestFrame = 2881;
// The shortest: layer III of MPEG-2 at 8 kb/s and 24 kHz.
constexpr std::int64_t kSmallestFrame = 24;

// The frame sync, a defined version and layer, a usable bitrate index and a defined sample rate.
bool isFrameHeader(const std::uint8_t *p) noexcept {
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && (p[1] & 0x06) != 0 && (p[1] & 0x18) != 0x08 &&
           (p[2] & 0xF0) != 0xF0 && (p[2] & 0x0C) != 0x0C;
}

// The length of the frame that the header starts, padding included; 0 for a free-format frame.
std::int64_t frameLength(const std::uint8_t *header) noexcept {
    // Kilobits per second by bit-rate index, for MPEG-1 layers I to III, then MPEG-2 and 2.5 layer I
    // and layers II and III.
    static constexpr std::int64_t kBitRates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    static constexpr std::int64_t kSampleRates[3] = {44100, 48000, 32000};
    const unsigned version = (header[1] >> 3) & 0x03; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const unsigned layer = 4 - ((header[1] >> 1) & 0x03);
    const bool mpeg1 = version == 3;
    const std::int64_t bitRate = 1000 * kBitRates[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][header[2] >> 4];
    const std::int64_t sampleRate = kSampleRates[(header[2] >> 2) & 0x03] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const std::int64_t padding = (header[2] >> 1) & 0x01;
    if (bitRate == 0)
        return 0;
    if (layer == 1)
        return (12 * bitRate / sampleRate + padding) * 4;
    // Layer III of MPEG-2 and 2.5 holds half the samples per frame.
    return (layer == 3 && !mpeg1 ? 72 : 144) * bitRate / sampleRate + padding;
}

// Whether next is a frame header of the same stream as header: the same version, layer and sample rate.
bool isSameStream(const std::uint8_t *header, const std::uint8_t *next) noexcept {
    return isFrameHeader(next) && ((header[1] ^ next[1]) & 0x1E) == 0 && ((header[2] ^ next[2]) & 0x0C) == 0;
}

// Whether the frame header at the offset starts a frame of an MPEG stream: at the frame's end the
// next header of the same stream follows, or the data ends. Three bytes that look like a header are
// common in other compressed audio; a following header at the right distance is not. Leaves the
// source's position anywhere.
bool startsFrame(KMRInputSource &inputSource, std::int64_t offset, bool *readFailed) {
    // Room for two free-format frames and the header after them.
    std::uint8_t frames[2 * (kLargestFrame + 4) + 3];
    std::int64_t bytesRead = 0;
    if (!inputSource.seekToOffset(offset) || !inputSource.readBytes(frames, sizeof frames, &bytesRead)) {
        *readFailed = true;
        return false;
    }
    if (bytesRead < 3)
        return false;
    const bool endOfData = bytesRead < static_cast<std::int64_t>(sizeof frames);
    const std::int64_t length = frameLength(frames);
    if (length > 0)
        return (endOfData && bytesRead == length) || (length + 3 <= bytesRead && isSameStream(frames, frames + length));

    // A free-format header states no length, and compressed audio that repeats itself holds two
    // alike within a frame's length often enough: the sync found must be followed by a third at the
    // distance it sets. Frames differ only by their padding slot.
    const auto freeFormatAt = [&](std::int64_t at) {
        return at + 3 <= bytesRead && (frames[at + 2] & 0xF0) == 0 && isSameStream(frames, frames + at);
    };
    const std::int64_t slot = (frames[1] & 0x06) == 0x06 ? 4 : 1;
    const auto padding = [&](std::int64_t at) { return (frames[at + 2] & 0x02) != 0 ? slot : 0; };
    for (std::int64_t next = kSmallestFrame; next <= kLargestFrame; ++next) {
        const std::int64_t unpadded = next - padding(0);
        if (unpadded < kSmallestFrame || !freeFormatAt(next))
            continue;
        const std::int64_t end = next + unpadded + padding(next);
        if ((endOfData && end == bytesRead) || freeFormatAt(end))
            return true;
    }
    return false;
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

    // The stream offset of the buffer's first byte.
    std::int64_t start = size;
    while (available >= 3) {
        for (std::int64_t p = 0; p + 3 <= available; ++p) {
            if (!isFrameHeader(buffer + p))
                continue;
            if (startsFrame(inputSource, start + p, readFailed))
                return KMRTernaryTruthValueTrue;
            if (*readFailed || !inputSource.seekToOffset(start + available)) {
                *readFailed = true;
                return KMRTernaryTruthValueFalse;
            }
        }
        // A header may straddle the refill: keep the last two bytes.
        std::memmove(buffer, buffer + available - 2, 2);
        start += available - 2;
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
