#pragma once

#include <cstdint>

namespace kmr {

// What the WAVE or AIFF header that a Shorten stream carries verbatim tells about the samples.
struct ShortenEmbeddedHeader {
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    // 0 when the header does not tell.
    int64_t frameLength = 0;
    // An "AIFC" form.
    bool bigEndian = false;

    enum class Status { ok, invalidFormat, unsupportedFormatTag };

    // Walk the contents of a "RIFF" or "FORM" chunk (the bytes after its 8-byte header) and
    // record what they give. Nothing beyond `size` bytes is read: a chunk whose fields would run past
    // the end ends the walk. `channelCount` is the Shorten header's, only compared.
    Status ParseRIFFChunk(const uint8_t *chunkData, uint32_t size, int32_t channelCount);
    Status ParseFORMChunk(const uint8_t *chunkData, uint32_t size, int32_t channelCount);
};

} // namespace kmr
