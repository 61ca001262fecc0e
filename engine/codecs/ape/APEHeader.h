#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace APE {

inline constexpr std::uint16_t kFileVersion = 3990;
inline constexpr std::uint32_t kBlocksPerFrame = 294912;
inline constexpr std::uint32_t kDescriptorBytes = 52;
inline constexpr std::uint32_t kHeaderBytes = 24;
// The WAVE header is not stored but made by the decompressor (44 bytes).
inline constexpr std::uint16_t APE_FORMAT_FLAG_CREATE_WAV_HEADER = 32;

// What a stream's descriptor and header say, in either of the two layouts: the one of 3.98 and
// later (a descriptor of byte counts, then the header) and the older one-piece header.
struct StreamHeader {
    std::uint16_t fileVersion = kFileVersion;
    std::uint16_t compressionLevel = 0;
    std::uint16_t formatFlags = 0;
    std::uint32_t blocksPerFrame = kBlocksPerFrame;
    std::uint32_t finalFrameBlocks = 0;
    std::uint32_t totalFrames = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;

    std::uint32_t descriptorBytes = kDescriptorBytes;
    std::uint32_t headerBytes = kHeaderBytes;
    std::uint32_t seekTableBytes = 0;
    std::uint32_t wavHeaderBytes = 0;
    std::uint64_t frameDataBytes = 0;
    std::uint32_t wavTerminatingBytes = 0;

    // (frames - 1) full frames and the final one; 0 without frames.
    std::int64_t totalBlocks() const {
        return totalFrames == 0 ? 0 : std::int64_t(totalFrames - 1) * std::int64_t(blocksPerFrame) + finalFrameBlocks;
    }
    // From the start of the descriptor to the first frame.
    std::int64_t firstFrameOffset() const {
        return std::int64_t(descriptorBytes) + headerBytes + seekTableBytes + wavHeaderBytes;
    }
};

// The descriptor (MD5 left zero) and header of the 3.98 layout.
std::array<std::uint8_t, kDescriptorBytes + kHeaderBytes> WriteStreamHeader(const StreamHeader &header);

// Reads and drops `count` bytes through `read` (as below) a small piece at a time: a size that a file
// claims allocates nothing, and a claim beyond the data ends in a short read, answered false.
bool SkipBytes(const std::function<bool(std::uint8_t *, std::size_t)> &read, std::uint64_t count);

// Reads a descriptor and header of either layout from `read`, which fills the whole span it is
// given or answers false. False for what is no Monkey's Audio header (no "MAC ", a version outside
// 3.80 to 3.99, a short read).
bool ReadStreamHeader(const std::function<bool(std::uint8_t *, std::size_t)> &read, StreamHeader *header);

} // namespace APE
