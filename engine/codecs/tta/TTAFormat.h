#pragma once

#include "engine/codecs/tta/TTATypes.h"
#include "engine/codecs/tta/tta_exception.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

// The TTA1 stream layout shared by the encoder and the decoder:
//   header (22 bytes): "TTA1", format u16, channels u16, bits per sample u16, sample rate u32,
//                      sample frames u32, CRC-32 of the 18 bytes before it; all little-endian;
//   seek table:        the byte size of every frame (u32 each), then the CRC-32 of those sizes;
//   frames:            each one second's worth of 256/245 seconds of audio, a bit stream padded to
//                      a whole byte and followed by the CRC-32 of its bytes.
namespace tta {

inline constexpr std::size_t kHeaderSize = 22;

// Bounds on header fields, wide enough for any real recording, that keep every derived count
// (frame lengths, seek arithmetic, per-channel state) small and free of overflow.
inline constexpr std::uint32_t kMaxChannels = 32;
inline constexpr std::uint32_t kMaxBitsPerSample = 24;
inline constexpr std::uint32_t kMaxSampleRate = 4'194'304;

// What follows from a valid stream description.
struct TTALayout {
    std::uint32_t depth;           // bytes per sample: 1, 2 or 3
    std::uint32_t frameBytes;      // bytes per interleaved PCM sample frame: depth × channels
    std::uint64_t frameLength;     // sample frames in every TTA frame but the last
    std::uint64_t frameCount;      // TTA frames in the stream
    std::uint64_t lastFrameLength; // sample frames in the last TTA frame (0 for an empty stream)

    std::uint64_t lengthOfFrame(std::uint64_t index) const noexcept {
        return index + 1 == frameCount ? lastFrameLength : frameLength;
    }
};

// Checks a stream description and derives its layout; throws tta_exception: TTA_PASSWORD_ERROR
// for an encrypted stream, TTA_NOT_SUPPORTED for a field beyond this codec's bounds,
// TTA_FORMAT_ERROR otherwise.
TTALayout layoutForInfo(const TTA_info &info);

// Reads a header; throws TTA_FORMAT_ERROR without the signature, TTA_FILE_ERROR when its
// checksum does not match. The fields are not checked otherwise (see layoutForInfo).
TTA_info parseHeader(const std::uint8_t (&bytes)[kHeaderSize]);
void writeHeader(const TTA_info &info, std::uint8_t (&bytes)[kHeaderSize]) noexcept;

inline std::uint32_t loadLE32(const std::uint8_t *p) noexcept {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void storeLE32(std::uint8_t *p, std::uint32_t v) noexcept {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// Calls through the I/O record. readUpTo() loops over short reads and answers the count read,
// fewer than asked only at the end of the input; the others throw tta_exception when they fail
// (TTA_READ_ERROR, TTA_WRITE_ERROR, TTA_SEEK_ERROR).
std::size_t readUpTo(TTA_io_callback *io, std::uint8_t *buffer, std::size_t size);
void readExactly(TTA_io_callback *io, std::uint8_t *buffer, std::size_t size);
void writeExactly(TTA_io_callback *io, const std::uint8_t *buffer, std::size_t size);
void seekTo(TTA_io_callback *io, std::uint64_t offset);

// Reads exactly `size` bytes into the front of `buffer`, leaving at least `padding` bytes after
// them. Sizes come from the untrusted stream, so the buffer grows only as the bytes actually
// arrive: a hostile size costs no more memory than the input really holds. Throws
// TTA_READ_ERROR when the input ends first.
void readIntoBuffer(TTA_io_callback *io, std::vector<std::uint8_t> &buffer, std::size_t size, std::size_t padding);

// Runs `body`, turning allocation failures into the codec's own exception.
template <typename Body>
auto withMemoryErrors(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        throw tta_exception(TTA_MEMORY_ERROR);
    } catch (const std::length_error &) {
        throw tta_exception(TTA_MEMORY_ERROR);
    }
}

} // namespace tta
