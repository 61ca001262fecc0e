#include "engine/decoding/mpeg/MPEGFrameSync.h"

#include "engine/decoding/mpeg/MPEGFrameHeader.h"
#include "engine/decoding/mpeg/OtherStreams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kmr::mpeg {

namespace {

constexpr std::int64_t kBufferSize = 512;
// How far past the tag the scan looks before it gives up.
constexpr std::int64_t kScanLimit = 2048;
// What a chain of frames of one stream must show to count as MPEG audio: the headers that must follow
// its first frame, each at the end of the frame before, unless the audio ends first; the frames that
// must come before an end that comes first; and whether the stream may also end where it visibly ends
// short of the data's end.
struct ChainRule {
    std::int64_t followingHeaders;
    std::int64_t framesBeforeEnd;
    bool endsVisibly;
};
// Within the content test's reach past the tags. Compressed audio and periodic PCM hold two lookalikes
// a lookalike's frame length apart often enough; a chain of four is MPEG audio.
constexpr ChainRule kNearChain{3, 1, false};
// Where chains turn up by chance. Quiet PCM and machine code hold a lookalike every few bytes, in runs
// of 0xFF, whose second 0xFF makes them layer I headers: in them chains of four and five layer I frames
// turn up, ten and more in the periodic code and tables of programs, and pictures of raw pixels hold
// chains of ten of other layers (most of these frames hold what no frame can: see fitsFrame); most
// chains of other layers end after three. And past the content test's reach, the decoder's search
// looks through a hundred times as much data. There a chain of 32 frames (a third of a second of layer
// I, most of a second of the others) is MPEG audio, and so is one of eight frames or more after which
// the stream visibly ends (see endsVisiblyAt): a short stream. Of the chance chains in programs,
// libraries, fonts, pictures and quiet PCM that end so, none ran more than four frames.
constexpr ChainRule kLongChain{31, 8, true};
// Room for the frames of a chain and the header after them.
constexpr std::int64_t chainWindow(const ChainRule &rule) {
    return (rule.followingHeaders + 1) * (kLargestFrame + 4) + 4;
}
constexpr std::int64_t kChainWindow = chainWindow(kNearChain);
// The bytes of a header that a chain's frames are compared by.
constexpr std::int64_t kHeaderBytes = 4;
// How far past the tags at the start the decoder's search looks: encoders and taggers leave tens of
// kilobytes of padding or junk before the first frame. Tag headers count against it; the search reads
// no more than this and a chain's window, however large the data.
constexpr std::int64_t kStreamSearchLimit = 256 * 1024;
// The longest tag header the search reads: APEv2's.
constexpr std::int64_t kTagHeaderBytes = 32;
// What may follow the last whole frame of a short stream before the data ends: a frame cut short, or
// junk that a broken copy or tagger leaves.
constexpr std::int64_t kTrailingBytes = 4096;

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

// Whether a frame of the header's stream starts at the offset in the window: a header of the stream
// that states the frame's length, and a frame whose contents fit it as far as the window holds them,
// after the frames of the chain that left *reservoir (see fitsFrame).
bool frameOfStreamAt(const Window &window, const std::uint8_t *header, std::int64_t at,
                     std::int64_t *reservoir) noexcept {
    return at + kHeaderBytes <= window.size() && isSameStream(header, window.at(at)) &&
           frameLength(window.at(at)) > 0 &&
           fitsFrame(window.at(at), frameLength(window.at(at)), window.size() - at, reservoir);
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

// Whether the stream visibly ends at the offset of the window, short of the data's end or there: the audio
// ends there (see audioEndsAt), a Lyrics3 block starts there, or the data ends with no more than a cut
// frame or some junk after it, or with zeros only (padding that a tagger or a download leaves).
bool endsVisiblyAt(const Window &window, std::int64_t at) noexcept {
    if (audioEndsAt(window, at))
        return true;
    const std::int64_t left = window.size() - at;
    if (left >= 11 && std::memcmp(window.at(at), "LYRICSBEGIN", 11) == 0)
        return true;
    return window.endOfData &&
           (left <= kTrailingBytes || std::all_of(window.at(at), window.at(at) + left, [](auto b) { return b == 0; }));
}

// Whether a chain that the rule takes ends with the frame at the offset, which ends at end and makes the
// frames of the chain so far: the audio ends there after enough frames, or the stream visibly ends there,
// or at the frame's start where the data ends within it.
bool chainEndsAfter(const Window &window, std::int64_t frame, std::int64_t end, std::int64_t frames,
                    const ChainRule &rule) noexcept {
    if (audioEndsAt(window, end))
        return frames >= rule.framesBeforeEnd;
    if (!rule.endsVisibly)
        return false;
    if (end > window.size())
        return frames - 1 >= rule.framesBeforeEnd && endsVisiblyAt(window, frame);
    return frames >= rule.framesBeforeEnd && endsVisiblyAt(window, end);
}

// Whether the header at the offset in the window starts a chain of frames whose lengths the headers
// state, as the rule asks.
bool startsChain(const Window &window, std::int64_t start, const ChainRule &rule) noexcept {
    const std::uint8_t *header = window.at(start);
    std::int64_t reservoir = kUnknownReservoir;
    if (!fitsFrame(header, frameLength(header), window.size() - start, &reservoir))
        return false;
    std::int64_t at = start;
    for (std::int64_t following = 0; following < rule.followingHeaders; ++following) {
        const std::int64_t next = at + frameLength(window.at(at));
        if (audioEndsAt(window, next) || !frameOfStreamAt(window, header, next, &reservoir))
            return chainEndsAfter(window, at, next, following + 1, rule);
        at = next;
    }
    return true;
}

// Whether the free-format header at the offset in the window starts a chain of free-format frames, as
// the rule asks. The frames' length is where the next header of the stream follows; the frames differ
// only by their padding slot.
bool startsFreeFormatChain(const Window &window, std::int64_t start, const ChainRule &rule) noexcept {
    const std::uint8_t *header = window.at(start);
    // A free-format header of the stream at the offset, whose frame of the unpadded length fits it.
    const auto freeFormatAt = [&](std::int64_t at, std::int64_t unpadded, std::int64_t *reservoir) {
        return at + kHeaderBytes <= window.size() && (window.at(at)[2] & 0xF0) == 0 &&
               isSameStream(header, window.at(at)) &&
               fitsFrame(window.at(at), unpadded + padding(window.at(at)), window.size() - at, reservoir);
    };
    for (std::int64_t next = start + kSmallestFrame; next <= start + kLargestFrame; ++next) {
        const std::int64_t unpadded = next - start - padding(header);
        std::int64_t reservoir = kUnknownReservoir;
        if (unpadded < kSmallestFrame || !freeFormatAt(start, unpadded, &reservoir) ||
            !freeFormatAt(next, unpadded, &reservoir))
            continue;
        std::int64_t at = next;
        std::int64_t following = 1;
        for (; following < rule.followingHeaders; ++following) {
            const std::int64_t end = at + unpadded + padding(window.at(at));
            if (audioEndsAt(window, end) || !freeFormatAt(end, unpadded, &reservoir)) {
                if (chainEndsAfter(window, at, end, following + 1, rule))
                    return true;
                break;
            }
            at = end;
        }
        if (following == rule.followingHeaders)
            return true;
    }
    return false;
}

// Whether the frame header at the offset in the window starts MPEG audio, a chain as the rule asks; free
// format only where the stream starts. The window holds the chain's frames from there on, or runs to
// the end of the data.
bool startsFrames(const Window &window, std::int64_t start, bool atStreamStart, const ChainRule &rule) noexcept {
    if (start + kHeaderBytes > window.size())
        return false;
    if (frameLength(window.at(start)) > 0)
        return startsChain(window, start, rule);
    return atStreamStart && startsFreeFormatChain(window, start, rule);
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
            Window frames;
            if (!read(inputSource, bufferStart + p, kChainWindow, &frames)) {
                *readFailed = true;
                return KMRTernaryTruthValueFalse;
            }
            if (startsFrames(frames, 0, bufferStart + p == size, kNearChain))
                return KMRTernaryTruthValueTrue;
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

// The length of the tag whose header starts the bytes, for the decoder's search: an ID3v2 tag, whatever
// its flags, its size read as a plain number where it is not synchsafe (as some taggers write it), or
// an APEv2 tag with its header; 0 when there is none. headerLength: the length of the tag's header.
std::int64_t tagLength(const std::uint8_t *bytes, std::int64_t available, std::int64_t *headerLength) noexcept {
    if (available >= 10 && std::memcmp(bytes, "ID3", 3) == 0 && bytes[3] != 0xFF && bytes[4] != 0xFF) {
        const int bitsPerByte = ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) == 0 ? 7 : 8;
        std::int64_t size = 0;
        for (int i = 6; i < 10; ++i)
            size = size << bitsPerByte | bytes[i];
        *headerLength = 10;
        return 10 + size + ((bytes[5] & 0x10) != 0 ? 10 : 0);
    }
    // An APEv2 header: its size counts the items and the footer.
    if (available >= kTagHeaderBytes && std::memcmp(bytes, "APETAGEX", 8) == 0 && (bytes[23] & 0x20) != 0) {
        *headerLength = kTagHeaderBytes;
        return kTagHeaderBytes + (std::int64_t{bytes[12]} | std::int64_t{bytes[13]} << 8 |
                                  std::int64_t{bytes[14]} << 16 | std::int64_t{bytes[15]} << 24);
    }
    return 0;
}

// The offset past the tags in a row at the start of the data, each header taken from the budget. A tag
// that claims to run past the end of the data is skipped by its header alone.
bool skipTags(KMRInputSource &inputSource, std::int64_t length, std::int64_t *budget, std::int64_t *end) {
    std::int64_t at = 0;
    while (*budget >= kTagHeaderBytes) {
        std::uint8_t header[kTagHeaderBytes];
        std::int64_t available = 0;
        if (!inputSource.seekToOffset(at) || !inputSource.readBytes(header, kTagHeaderBytes, &available))
            return false;
        std::int64_t headerLength = 0;
        const std::int64_t tag = tagLength(header, available, &headerLength);
        if (tag == 0)
            break;
        *budget -= headerLength;
        if (tag > length - at) {
            at += headerLength;
            break;
        }
        at += tag;
    }
    *end = at;
    return true;
}

// Whether the frames from the one at the offset on, each header where the last frame's length says,
// reach a damaged frame that ends where the chain starts: one whose length a header of the chain's
// stream can state. Not more frames come before it than follow the first frame of a chain that the
// rule takes, or the frame at the offset would begin a chain of its own.
bool leadsIntoChain(const Window &window, std::int64_t at, std::int64_t chain, const ChainRule &rule) noexcept {
    const std::uint8_t *header = window.at(chain);
    std::int64_t reservoir = kUnknownReservoir;
    fitsFrame(window.at(at), frameLength(window.at(at)), window.size() - at, &reservoir);
    for (std::int64_t frames = 0; frames < rule.followingHeaders; ++frames) {
        at += frameLength(window.at(at));
        if (at >= chain)
            return false;
        if (isFrameLengthOfStream(header, chain - at))
            return true;
        if (!frameOfStreamAt(window, header, at, &reservoir))
            return false;
    }
    return false;
}

// The first frame of the stream whose chain, taken by the rule, starts at the offset: a frame of the
// stream as many frames as the rule lets follow a chain's first and a damaged one before it, that leads
// into the chain, else the chain's own first frame. Starting there keeps the frames before the damage,
// the info frame among them.
std::int64_t firstFrameOfStream(const Window &window, std::int64_t chain, const ChainRule &rule) noexcept {
    const std::uint8_t *header = window.at(chain);
    if (frameLength(header) == 0)
        return chain;
    for (std::int64_t at = std::max<std::int64_t>(0, chain - (rule.followingHeaders + 1) * kLargestFrame); at < chain;
         ++at) {
        std::int64_t reservoir = kUnknownReservoir;
        if (frameOfStreamAt(window, header, at, &reservoir) && leadsIntoChain(window, at, chain, rule))
            return at;
    }
    return chain;
}

// The decoder's search (see findStreamStart); false when the source cannot be read. Leaves the source's
// position anywhere.
bool locateStream(KMRInputSource &inputSource, StreamStart *stream) {
    std::int64_t length = 0;
    std::int64_t budget = kStreamSearchLimit;
    std::int64_t start = 0;
    Window window;
    if (!inputSource.getLength(&length) || !skipTags(inputSource, length, &budget, &start) ||
        !read(inputSource, start, budget + chainWindow(kLongChain), &window))
        return false;
    *stream = StreamStart{};
    stream->searchedToEnd = window.endOfData;
    if (beginsOtherStream(window.bytes.data(), window.size(), window.endOfData))
        return true;
    for (std::int64_t p = 0; p <= budget && p + 3 <= window.size(); ++p) {
        if (!isFrameHeader(window.at(p)))
            continue;
        // A free-format header, whose bit-rate bits are zeros, is what a small negative sample and a
        // small positive one make of quiet big-endian PCM, and its chains state no frame lengths to
        // check: it takes a long chain too.
        const bool nearChain = p < kScanLimit && !isLayerI(window.at(p)) && frameLength(window.at(p)) > 0;
        const ChainRule &rule = nearChain ? kNearChain : kLongChain;
        if (startsFrames(window, p, p == 0, rule)) {
            stream->firstFrame = start + firstFrameOfStream(window, p, rule);
            stream->chain = start + p;
            stream->sampleRate = sampleRate(window.at(p));
            stream->channels = channelCount(window.at(p));
            break;
        }
    }
    return true;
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

bool framesFit(const std::uint8_t *bytes, std::int64_t available, int count) noexcept {
    if (available < kHeaderBytes || !isFrameHeader(bytes) || frameLength(bytes) == 0)
        return false;
    std::int64_t reservoir = kUnknownReservoir;
    std::int64_t at = 0;
    for (int frame = 0; frame < count && at + kHeaderBytes <= available && isSameStream(bytes, bytes + at) &&
                        frameLength(bytes + at) > 0;
         ++frame) {
        if (!fitsFrame(bytes + at, frameLength(bytes + at), available - at, &reservoir))
            return false;
        at += frameLength(bytes + at);
    }
    return true;
}

bool findStreamStart(KMRInputSource &inputSource, StreamStart *stream) {
    std::int64_t offset = 0;
    if (!inputSource.getOffset(&offset))
        return false;
    const bool searched = locateStream(inputSource, stream);
    return inputSource.seekToOffset(offset) && searched;
}

} // namespace kmr::mpeg
