/*
 * Reads the sample rate, sample size and frame count from the WAVE or AIFF header a Shorten stream
 * embeds. Both parsers walk the sub-chunks after the form type, each a tag and a 32-bit size, read
 * fields only when they lie inside the given bytes, and fill the struct's fields as they go. A
 * missing format chunk fails the parse, while a channel count that differs from the Shorten header
 * is only logged.
 */
#include "engine/decoding/shorten/ShortenEmbeddedHeader.h"

#include "engine/KMRAudioEngine.h"
#include "platform/foundation/Assertion.h"

namespace kmr {

namespace {

// Little-endian readers serve RIFF fields, the big-endian ones AIFF fields.
uint32_t LE16(const uint8_t *p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}
uint32_t LE32(const uint8_t *p) {
    return LE16(p) | (LE16(p + 2) << 16);
}
uint32_t BE16(const uint8_t *p) {
    return (uint32_t{p[0]} << 8) | p[1];
}
uint32_t BE32(const uint8_t *p) {
    return (BE16(p) << 16) | BE16(p + 2);
}
uint64_t BE64(const uint8_t *p) {
    return (uint64_t{BE32(p)} << 32) | BE32(p + 4);
}

bool IsTag(const uint8_t *p, const char *tag) {
    return p[0] == uint8_t(tag[0]) && p[1] == uint8_t(tag[1]) && p[2] == uint8_t(tag[2]) && p[3] == uint8_t(tag[3]);
}

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

} // namespace

ShortenEmbeddedHeader::Status ShortenEmbeddedHeader::ParseRIFFChunk(const uint8_t *chunkData, uint32_t size,
                                                                    int32_t channelCount) {
    NSParameterAssert(chunkData != nullptr);
    NSParameterAssert(size >= 28);
    if (!IsTag(chunkData, "WAVE")) {
        Log().error("Missing 'WAVE' in 'RIFF' chunk");
        return Status::invalidFormat;
    }

    bool sawFormat = false;
    uint32_t dataSize = 0;
    uint32_t blockAlign = 0;
    // offset is 64-bit so a chunk size near 2^32 cannot wrap it back inside the buffer; the walk
    // ends once a chunk header would not fit.
    for (uint64_t offset = 4; offset + 8 <= size;) {
        const uint8_t *chunk = chunkData + offset;
        const uint32_t chunkSize = LE32(chunk + 4);
        if (IsTag(chunk, "fmt ")) {
            if (chunkSize < 16) {
                Log().error("'fmt ' chunk is too small (%u bytes)", chunkSize);
                return Status::invalidFormat;
            }
            // A truncated 'fmt ' chunk ends the walk, and if no earlier one was read the parse
            // fails below as missing.
            if (offset + 8 + 16 > size)
                break;
            const uint8_t *fields = chunk + 8;
            const uint32_t formatTag = LE16(fields);
            if (formatTag != 1) {
                Log().error("Unsupported WAVE format tag: %x", formatTag);
                return Status::unsupportedFormatTag;
            }
            const uint32_t channels = LE16(fields + 2);
            if (channels != static_cast<uint32_t>(channelCount))
                Log().info("Channel count mismatch between Shorten (%d) and 'fmt ' chunk (%u)", channelCount, channels);
            sampleRate = LE32(fields + 4);
            blockAlign = LE16(fields + 12);
            bitsPerSample = LE16(fields + 14);
            if (chunkSize != 16)
                Log().info("%u bytes in 'fmt ' chunk not parsed", chunkSize - 16);
            sawFormat = true;
        } else if (IsTag(chunk, "data")) {
            // Only the declared size is kept, for the frame count.
            dataSize = chunkSize;
        }
        // Odd-sized chunks carry a pad byte: a chunk of size 5 advances the offset by 14.
        offset += 8 + uint64_t{chunkSize} + (chunkSize & 1);
    }

    if (!sawFormat) {
        Log().error("Missing 'fmt ' chunk");
        return Status::invalidFormat;
    }
    if (dataSize != 0 && blockAlign != 0)
        frameLength = dataSize / blockAlign;
    return Status::ok;
}

ShortenEmbeddedHeader::Status ShortenEmbeddedHeader::ParseFORMChunk(const uint8_t *chunkData, uint32_t size,
                                                                    int32_t channelCount) {
    NSParameterAssert(chunkData != nullptr);
    NSParameterAssert(size >= 30);
    if (IsTag(chunkData, "AIFC")) {
        bigEndian = true;
    } else if (!IsTag(chunkData, "AIFF")) {
        Log().error("Missing 'AIFF' or 'AIFC' in 'FORM' chunk");
        return Status::invalidFormat;
    }

    bool sawCommon = false;
    for (uint64_t offset = 4; offset + 8 <= size;) {
        const uint8_t *chunk = chunkData + offset;
        // Sizes are rounded up to even: 19 becomes 20.
        const uint64_t paddedSize = (uint64_t{BE32(chunk + 4)} + 1) & ~uint64_t{1};
        if (IsTag(chunk, "COMM")) {
            if (paddedSize < 18) {
                Log().error("'COMM' chunk is too small (%u bytes)", static_cast<uint32_t>(paddedSize));
                return Status::invalidFormat;
            }
            if (offset + 8 + 18 > size)
                break;
            const uint8_t *fields = chunk + 8;
            const uint32_t channels = BE16(fields);
            if (channels != static_cast<uint32_t>(channelCount))
                Log().info("Channel count mismatch between Shorten (%d) and 'COMM' chunk (%u)", channelCount, channels);
            frameLength = BE32(fields + 2);
            bitsPerSample = BE16(fields + 6);

            // The 80-bit extended sample rate: sign and exponent, then a 64-bit mantissa.
            const uint32_t w = BE16(fields + 8);
            const uint64_t m = BE64(fields + 10);
            // Exponents from 16383 to 16509 keep k within 0 to 126, so every shift below is
            // between 0 and 63; a set sign bit puts w above the range.
            if (w < 16383 || w > 16509) {
                Log().error("exp out of range: %d", static_cast<int16_t>(w) - 16446);
                return Status::invalidFormat;
            }
            // For 44,100 Hz, k is 15 and m is 44,100 shifted up by 48 bits, so m >> 48 gives
            // 44,100 and the next bit, 0, adds nothing.
            const uint32_t k = w - 16383;
            uint64_t rate;
            if (k < 63) // m × 2^(k − 63), rounded to nearest with halves up, without overflow
                rate = (m >> (63 - k)) + ((m >> (62 - k)) & 1);
            else
                rate = m << (k - 63);
            sampleRate = static_cast<uint32_t>(rate);
            if (paddedSize != 18)
                Log().info("%u bytes in 'COMM' chunk not parsed", static_cast<uint32_t>(paddedSize - 18));
            sawCommon = true;
        }
        offset += 8 + paddedSize;
    }

    if (!sawCommon) {
        Log().error("Missing 'COMM' chunk");
        return Status::invalidFormat;
    }
    return Status::ok;
}

} // namespace kmr
