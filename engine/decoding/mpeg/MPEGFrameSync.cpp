#include "engine/decoding/mpeg/MPEGFrameSync.h"

#include "engine/decoding/mpeg/MPEGFrameHeader.h"
#include "engine/decoding/mpeg/OtherStreams.h"

#include <cstring>
#include <vector>

namespace kmr::mpeg {

namespace {

constexpr std::int64_t kBufferSize = 512;
// How far past the tag the scan looks before it gives up.
constexpr std::int64_t kScanLimit = 2048;
// The headers that must follow a frame, each at the end of the one before, unless the data ends first.
// Compressed audio and periodic PCM hold two lookalikes a lookalike's frame length apart often enough;
// a chain of four is MPEG audio.
constexpr std::int64_t kFollowingHeaders = 3;
// Room for the frames of a chain and the header after them.
constexpr std::int64_t kChainWindow = (kFollowingHeaders + 1) * (kLargestFrame + 4) + 4;

// Bytes read from a stream at an offset.
struct Window {
    std::vector<std::uint8_t> bytes;
    bool endOfData = false;

    std::int64_t size() const noexcept { return static_cast<std::int64_t>(bytes.size()); }
    const std::uint8_t *at(std::int64_t offset) const noexcept { return bytes.data() + offset; }
};

// Up to length bytes from the offset on; false when the source fails. Leaves the source's position
// anywhere.
bool read(KMRInputSource &inputSource, std::int64_t offset, std::int64_t length, Window *window) {
    window->bytes.resize(static_cast<std::size_t>(length));
    std::int64_t bytesRead = 0;
    if (!inputSource.seekToOffset(offset) || !inputSource.readBytes(window->bytes.data(), length, &bytesRead))
        return false;
    window->bytes.resize(static_cast<std::size_t>(bytesRead));
    window->endOfData = bytesRead < length;
    return true;
}

// Whether the MPEG audio ends at the offset of the window: the data ends there, or the tags that follow
// the audio of MPEG files begin there (APEv2, or an ID3v1 tag that ends the data).
bool audioEndsAt(const Window &window, std::int64_t at) noexcept {
    const std::int64_t left = window.size() - at;
    if (left == 0)
        return window.endOfData;
    if (left >= 8 && std::memcmp(window.at(at), "APETAGEX", 8) == 0)
        return true;
    return window.endOfData && left == 128 && std::memcmp(window.at(at), "TAG", 3) == 0;
}

// Whether the header at the start of the window starts a chain of frames whose lengths the headers
// state.
bool startsChain(const Window &window) noexcept {
    std::int64_t at = 0;
    for (std::int64_t following = 0; following < kFollowingHeaders; ++following) {
        at += frameLength(window.at(at));
        if (audioEndsAt(window, at))
            return true;
        if (at + 3 > window.size() || !isSameStream(window.at(0), window.at(at)) || frameLength(window.at(at)) == 0)
            return false;
    }
    return true;
}

// Whether the free-format header at the start of the window starts a chain of free-format frames. The
// frames' length is where the next header of the stream follows; the frames differ only by their
// padding slot.
bool startsFreeFormatChain(const Window &window) noexcept {
    const std::uint8_t *header = window.at(0);
    const auto freeFormatAt = [&](std::int64_t at) {
        return at + 3 <= window.size() && (window.at(at)[2] & 0xF0) == 0 && isSameStream(header, window.at(at));
    };
    for (std::int64_t next = kSmallestFrame; next <= kLargestFrame; ++next) {
        const std::int64_t unpadded = next - padding(header);
        if (unpadded < kSmallestFrame || !freeFormatAt(next))
            continue;
        std::int64_t at = next;
        std::int64_t following = 1;
        for (; following < kFollowingHeaders; ++following) {
            const std::int64_t end = at + unpadded + padding(window.at(at));
            if (audioEndsAt(window, end))
                return true;
            if (!freeFormatAt(end))
                break;
            at = end;
        }
        if (following == kFollowingHeaders)
            return true;
    }
    return false;
}

// Whether the frame header at the offset starts MPEG audio; free format only where the stream starts.
bool startsFrames(KMRInputSource &inputSource, std::int64_t offset, bool atStreamStart, bool *readFailed) {
    Window window;
    if (!read(inputSource, offset, kChainWindow, &window)) {
        *readFailed = true;
        return false;
    }
    if (window.size() < 3)
        return false;
    if (frameLength(window.at(0)) > 0)
        return startsChain(window);
    return atStreamStart && startsFreeFormatChain(window);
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

KMRTernaryTruthValue scan(KMRInputSource &inputSource, std::int64_t *frameOffset, bool *readFailed) {
    std::uint8_t buffer[kBufferSize];
    std::int64_t available = 0;
    if (!inputSource.seekToOffset(0) || !inputSource.readBytes(buffer, kBufferSize, &available)) {
        *readFailed = true;
        return KMRTernaryTruthValueFalse;
    }
    const std::int64_t size = tagSize(buffer, available);

    Window start;
    if (!read(inputSource, size, kOtherStreamWindow, &start)) {
        *readFailed = true;
        return KMRTernaryTruthValueFalse;
    }
    if (beginsOtherStream(start.bytes.data(), start.size(), start.endOfData))
        return KMRTernaryTruthValueFalse;
    available = std::min(start.size(), kBufferSize);
    std::memcpy(buffer, start.bytes.data(), static_cast<std::size_t>(available));

    // The stream offset of the buffer's first byte.
    std::int64_t bufferStart = size;
    while (available >= 3) {
        for (std::int64_t p = 0; p + 3 <= available; ++p) {
            if (!isFrameHeader(buffer + p))
                continue;
            if (startsFrames(inputSource, bufferStart + p, bufferStart + p == size, readFailed)) {
                *frameOffset = bufferStart + p;
                return KMRTernaryTruthValueTrue;
            }
            if (*readFailed)
                return KMRTernaryTruthValueFalse;
        }
        // A header may straddle the refill: keep the last two bytes.
        std::memmove(buffer, buffer + available - 2, 2);
        bufferStart += available - 2;
        std::int64_t bytesRead = 0;
        if (!inputSource.seekToOffset(bufferStart + 2) ||
            !inputSource.readBytes(buffer + 2, kBufferSize - 2, &bytesRead)) {
            *readFailed = true;
            return KMRTernaryTruthValueFalse;
        }
        available = 2 + bytesRead;
        if (bufferStart + available > size + kScanLimit)
            return KMRTernaryTruthValueUnknown;
    }
    return KMRTernaryTruthValueFalse;
}

} // namespace

bool findFirstFrame(KMRInputSource &inputSource, KMRTernaryTruthValue *found, std::int64_t *frameOffset) {
    std::int64_t offset = 0;
    if (!inputSource.getOffset(&offset))
        return false;
    bool readFailed = false;
    *frameOffset = -1;
    *found = scan(inputSource, frameOffset, &readFailed);
    return inputSource.seekToOffset(offset) && !readFailed;
}

bool scanForFrameSync(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported) {
    std::int64_t frameOffset = 0;
    return findFirstFrame(inputSource, formatIsSupported, &frameOffset);
}

} // namespace kmr::mpeg
