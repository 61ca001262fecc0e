#pragma once

#include "engine/codecs/ape/IAPEIO.h"

#include <cstdint>

namespace APE {

// The information GetInfo answers.
enum APE_DECOMPRESS_FIELDS : int {
    APE_INFO_FILE_VERSION = 1000,
    APE_INFO_COMPRESSION_LEVEL = 1001,
    APE_INFO_FORMAT_FLAGS = 1002,
    APE_INFO_SAMPLE_RATE = 1003,
    APE_INFO_BITS_PER_SAMPLE = 1004,
    APE_INFO_BYTES_PER_SAMPLE = 1005,
    APE_INFO_CHANNELS = 1006,
    APE_INFO_BLOCK_ALIGN = 1007,
    APE_INFO_BLOCKS_PER_FRAME = 1008,
    APE_INFO_FINAL_FRAME_BLOCKS = 1009,
    APE_INFO_TOTAL_FRAMES = 1010,
    APE_INFO_WAV_HEADER_BYTES = 1011,
    APE_INFO_WAV_TERMINATING_BYTES = 1012,
    APE_INFO_WAV_DATA_BYTES = 1013,
    APE_INFO_WAV_TOTAL_BYTES = 1014,
    APE_INFO_APE_TOTAL_BYTES = 1015,
    APE_INFO_DECOMPRESSED_BITRATE = 1020,
    APE_INFO_APL = 1031,
    APE_DECOMPRESS_CURRENT_BLOCK = 2000,
    APE_DECOMPRESS_TOTAL_BLOCKS = 2002,
    APE_DECOMPRESS_LENGTH_MS = 2003,
    APE_DECOMPRESS_AVERAGE_BITRATE = 2005,
};

// What GetData may be asked to do to the samples besides decoding them; this decompressor does
// nothing more, and takes none.
struct APE_GET_DATA_PROCESSING;

// Reads a Monkey's Audio stream through a caller's byte store (not owned; it must outlive the
// decompressor). Samples come interleaved, little-endian, at the stream's width; 8-bit ones signed.
class IAPEDecompress {
public:
    virtual ~IAPEDecompress() = default;

    // Up to `blocks` blocks from the current one on; at the end 0 blocks and ERROR_SUCCESS. A frame
    // that does not decode or fails its checksum delivers nothing of itself: ERROR_INVALID_CHECKSUM.
    virtual int GetData(unsigned char *buffer, std::int64_t blocks, std::int64_t *blocksRetrieved,
                        APE_GET_DATA_PROCESSING *processing = nullptr) = 0;
    // Moves to the block; the total block count is the end.
    virtual int Seek(std::int64_t blockOffset) = 0;
    virtual std::int64_t GetInfo(APE_DECOMPRESS_FIELDS field, std::int64_t parameter1 = 0,
                                 std::int64_t parameter2 = 0) = 0;
};

// A decompressor over the stream in `input` (after any ID3v2 tags), or null with the reason in
// `errorCode`: ERROR_INVALID_INPUT_FILE for what is no Monkey's Audio stream this codec reads,
// ERROR_UNSUPPORTED_FORMAT for a channel count or width it does not carry.
IAPEDecompress *CreateIAPEDecompressEx(IAPEIO *input, int *errorCode = nullptr);

} // namespace APE
