#pragma once

#include <cstdint>

// The public vocabulary of the True Audio codec: the stream description, the I/O callback record
// through which the codec reaches its input or output, and the error codes its exceptions carry.

// Stream description: what a TTA1 header states.
struct TTA_info {
    std::uint32_t format;  // TTA_FORMAT_SIMPLE or TTA_FORMAT_ENCRYPTED
    std::uint32_t nch;     // channels
    std::uint32_t bps;     // bits per sample
    std::uint32_t sps;     // sample rate
    std::uint32_t samples; // sample frames (samples per channel)
};

// The codec calls back through this record. Callers embed it as the first member of a larger
// block of their own and reach that block from the record pointer, so it stays 16-byte aligned.
//   read:  fill up to `size` bytes; answer the count read (0 at the end of the input), -1 on failure.
//   write: write `size` bytes; answer the count written, -1 on failure.
//   seek:  move to the absolute byte `offset`; answer that offset, -1 on failure.
// An entry the codec does not need (write when decoding, read when encoding) may be null.
struct alignas(16) TTA_io_callback {
    std::int32_t (*read)(TTA_io_callback *io, std::uint8_t *buffer, std::uint32_t size);
    std::int32_t (*write)(TTA_io_callback *io, const std::uint8_t *buffer, std::uint32_t size);
    std::int64_t (*seek)(TTA_io_callback *io, std::int64_t offset);
};

// Progress report, called after each completed TTA frame: the frame's bit rate in kbit/s, the
// number of frames completed and the stream's frame count.
using TTA_CALLBACK = void (*)(std::uint32_t rate, std::uint32_t fnum, std::uint32_t frames);

enum tta_error : int {
    TTA_NO_ERROR = 0,
    TTA_FORMAT_ERROR = 1,   // not a TTA1 stream, or a header value that makes no sense
    TTA_FILE_ERROR = 2,     // the stream is damaged: a checksum or a frame's structure is wrong
    TTA_READ_ERROR = 3,     // the read callback failed or the input ended early
    TTA_WRITE_ERROR = 4,    // the write callback failed
    TTA_SEEK_ERROR = 5,     // the seek callback failed, or the position lies outside the stream
    TTA_MEMORY_ERROR = 6,   // an allocation failed
    TTA_PASSWORD_ERROR = 7, // the stream is encrypted: this codec takes no password
    TTA_NOT_SUPPORTED = 8,  // a valid header this codec does not handle (or a call out of order)
};

inline constexpr std::uint32_t TTA_FORMAT_SIMPLE = 1;
inline constexpr std::uint32_t TTA_FORMAT_ENCRYPTED = 2;
