/*
 * Parses a Shorten stream header: the magic and version bytes come through readBlock, then
 * Rice-coded parameters through input, which it allocates. Each parameter is range-checked, and a
 * failure returns a status naming it, with value holding the number read when there was one. The
 * parameters must be followed by a verbatim section holding a RIFF or FORM header, which embedded
 * parses.
 */
#include "engine/decoding/shorten/ShortenHeader.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace kmr {

namespace {

constexpr uint8_t kMagic[4] = {'a', 'j', 'k', 'g'};
constexpr uint32_t kVerbatimCommand = 9;
constexpr uint32_t kMinimumHeaderSize = 44;
constexpr uint32_t kMaximumHeaderSize = 256;

uint32_t BE32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace

ShortenHeader::Status ShortenHeader::Read(const VariableLengthInput::ReadBlock &readBlock, VariableLengthInput &input) {
    uint8_t start[5];
    int64_t bytesRead = 0;
    // Five bytes are asked for, the magic and the version; fewer than four or a wrong magic is not
    // a Shorten stream.
    if (!readBlock(start, sizeof start, bytesRead) || bytesRead < 4 ||
        !std::equal(std::begin(kMagic), std::end(kMagic), start))
        return Status::invalidFormat;
    value = bytesRead == 5 ? start[4] : 0;
    // A stream ending right after the magic is reported as an unsupported version with value 0.
    if (bytesRead != 5 || value < 1 || value > 3)
        return Status::unsupportedVersion;
    parameters.version = static_cast<int32_t>(value);

    if (!input.Allocate(readBlock))
        return Status::outOfMemory;

    // Each parameter: a Rice-coded value checked against its range.
    auto parameter = [&](uint32_t minimum, uint32_t maximum, int32_t &field) {
        // value is cleared before each read and left holding a rejected number.
        value = 0;
        if (!input.ReadHeaderValue(value) || value < minimum || value > maximum)
            return false;
        field = static_cast<int32_t>(value);
        return true;
    };
    value = 0;
    if (!input.ReadHeaderValue(value))
        return Status::invalidFormat;
    if (value < 1 || value > 6)
        return Status::unsupportedFileType;
    parameters.fileType = static_cast<int32_t>(value);
    if (!parameter(1, 8, parameters.channelCount))
        return Status::unsupportedChannelCount;
    if (!parameter(4, 65535, parameters.blockSize))
        return Status::unsupportedBlockSize;
    if (!parameter(0, 1024, parameters.maxLPC))
        return Status::unsupportedPredictorOrder;
    if (!parameter(0, 32768, parameters.mean))
        return Status::unsupportedMean;

    // A count of extra header values follows, which are read and ignored.
    uint32_t skipCount = 0;
    if (!input.ReadHeaderValue(skipCount))
        return Status::invalidFormat;
    for (uint32_t i = 0; i < skipCount; ++i)
        if (!input.ReadHeaderValue(value))
            return Status::invalidFormat;

    uint32_t command = 0;
    // The embedded header must come next, as a verbatim command.
    if (!input.ReadRice(2, command) || command != kVerbatimCommand)
        return Status::missingVerbatimSection;

    value = 0;
    // Between 44 and 256 bytes, each Rice-coded in 8 bits.
    if (!input.ReadRice(5, value) || value < kMinimumHeaderSize || value > kMaximumHeaderSize)
        return Status::invalidHeaderSize;
    std::vector<uint8_t> header(value);
    for (uint8_t &byte : header) {
        uint32_t b = 0;
        if (!input.ReadRice(8, b))
            return Status::invalidFormat;
        byte = static_cast<uint8_t>(b);
    }

    const uint32_t form = BE32(header.data());
    // The chunk's own size field is not used: the walk is bounded by the verbatim bytes after the
    // 8-byte chunk header.
    const auto contentSize = static_cast<uint32_t>(header.size() - 8);
    ShortenEmbeddedHeader::Status status;
    // The form tag is compared as a big-endian word of the tag's characters.
    if (form == BE32(reinterpret_cast<const uint8_t *>("RIFF"))) {
        status = embedded.ParseRIFFChunk(header.data() + 8, contentSize, parameters.channelCount);
    } else if (form == BE32(reinterpret_cast<const uint8_t *>("FORM"))) {
        status = embedded.ParseFORMChunk(header.data() + 8, contentSize, parameters.channelCount);
    } else {
        // An unknown form reports its tag as value.
        value = form;
        return Status::unsupportedDataFormat;
    }
    switch (status) {
    case ShortenEmbeddedHeader::Status::ok: return Status::ok;
    case ShortenEmbeddedHeader::Status::invalidFormat: return Status::invalidEmbeddedHeader;
    case ShortenEmbeddedHeader::Status::unsupportedFormatTag: return Status::unsupportedFormatTag;
    }
    // Reached only for a status outside the three listed.
    return Status::invalidEmbeddedHeader;
}

} // namespace kmr
