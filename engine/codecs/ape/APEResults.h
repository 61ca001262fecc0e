#pragma once

namespace APE {

// The results of the codec's operations: 0 for success, the byte store's failures from 1000, and
// the codec's own refusals below 1000.
enum Result : int {
    ERROR_SUCCESS = 0,
    // Sample format, channel count or compression level that the codec does not write or read.
    ERROR_UNSUPPORTED_FORMAT = 1,
    // More audio than the compressor reserved seek-table room for, or a stream that has no room
    // for one more frame.
    ERROR_CAPACITY_EXCEEDED = 2,
    // An operation called out of order (data before StartEx, data after Finish).
    ERROR_INVALID_STATE = 3,
    // Finish with a partial block of bytes left over.
    ERROR_INCOMPLETE_BLOCK = 4,
    // A block number beyond the end of the stream.
    ERROR_SEEK_OUT_OF_RANGE = 5,
    // Audio whose prediction residuals leave the format's 32 bits (only pathological input).
    ERROR_UNREPRESENTABLE_FRAME = 6,
    ERROR_IO_READ = 1000,
    ERROR_IO_WRITE = 1001,
    ERROR_INVALID_INPUT_FILE = 1002,
    // A frame that does not decode, or whose checksum does not match its samples.
    ERROR_INVALID_CHECKSUM = 1009,
    ERROR_INSUFFICIENT_MEMORY = 2000,
};

} // namespace APE
