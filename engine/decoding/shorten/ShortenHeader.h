#pragma once

#include "engine/decoding/shorten/ShortenBlockDecoder.h"
#include "engine/decoding/shorten/ShortenEmbeddedHeader.h"
#include "engine/decoding/shorten/VariableLengthInput.h"

#include <cstdint>

namespace kmr {

// The header of a Shorten stream: "ajkg", the version byte, the Rice-coded parameters and the
// WAVE or AIFF header that the first command carries verbatim. The decoder and the audio file read
// it through this one parser.
struct ShortenHeader {
    enum class Status {
        ok,
        invalidFormat,             // no "ajkg", or the stream ends within the header
        unsupportedVersion,        // value: the version
        outOfMemory,               // the bit reader's buffer
        unsupportedFileType,       // value: the audio type
        unsupportedChannelCount,   // value: the channel count
        unsupportedBlockSize,      // value: the block size
        unsupportedPredictorOrder, // value: the maximum linear predictor order
        unsupportedMean,           // value: the mean
        missingVerbatimSection,
        invalidHeaderSize,     // value: the size of the embedded header
        unsupportedDataFormat, // value: the embedded header's first four bytes
        invalidEmbeddedHeader,
        unsupportedFormatTag,
    };

    // Reads the header from the start of the stream that `readBlock` delivers, through `input`,
    // which it sets up over `readBlock` and leaves at the first audio command. Every value is
    // checked before it is used: the parameters' ranges are those the block decoder accepts.
    Status Read(const VariableLengthInput::ReadBlock &readBlock, VariableLengthInput &input);

    ShortenBlockDecoder::Parameters parameters;
    ShortenEmbeddedHeader embedded;
    // The value that failed a check, for the log.
    uint32_t value = 0;
};

} // namespace kmr
