/*
 * Converts a stream's descriptor and header between bytes and StreamHeader. WriteStreamHeader
 * fills a fixed array in the 3.98 layout through Writer, always little-endian. ReadStreamHeader
 * pulls bytes through the caller's read callback and assembles fields with LE. It branches on the
 * file version into the descriptor layout, dropping any unknown descriptor tail with SkipBytes, or
 * the older one-piece header, whose missing fields it derives.
 */
#include "engine/codecs/ape/APEHeader.h"

#include <algorithm>
#include <cstring>

namespace APE {

namespace {

constexpr std::uint16_t kOldestVersion = 3800;
// From this version on, a descriptor of byte counts comes before the header; older versions carry
// the one-piece header.
constexpr std::uint16_t kLayoutWithDescriptor = 3980;
// The most of a descriptor longer than ours that is skipped; longer ones are taken for damage.
constexpr std::uint32_t kLargestUnknownDescriptorBytes = 1 << 20;

// Flags of the old header.
constexpr std::uint16_t kFlag8Bit = 1;
// The peak-level and seek-element flags each add one 4-byte field after the old header's fixed
// part.
constexpr std::uint16_t kFlagPeakLevel = 4;
constexpr std::uint16_t kFlag24Bit = 8;
constexpr std::uint16_t kFlagSeekElements = 16;

// Writes in order with no bounds check, so the caller's buffer must hold every byte written: 52
// for the descriptor and 24 for the header here.
class Writer {
public:
    explicit Writer(std::uint8_t *out) : out_(out) {}
    // Low byte first: 0x1234 written in 2 bytes gives 0x34, then 0x12.
    void le(std::uint64_t value, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            *out_++ = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void bytes(const char *text, std::size_t count) {
        std::memcpy(out_, text, count);
        out_ += count;
    }

private:
    std::uint8_t *out_;
};

// Assembles up to 4 bytes, low byte first: {0xC6, 0x0F} gives 0x0FC6.
std::uint32_t LE(const std::uint8_t *p, unsigned bytes) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= std::uint32_t(p[i]) << (8 * i);
    return value;
}

} // namespace

std::array<std::uint8_t, kDescriptorBytes + kHeaderBytes> WriteStreamHeader(const StreamHeader &header) {
    std::array<std::uint8_t, kDescriptorBytes + kHeaderBytes> bytes{};
    Writer w(bytes.data());
    w.bytes("MAC ", 4);
    w.le(header.fileVersion, 2);
    // Two zero bytes after the version; the reader skips them as d[0] and d[1].
    w.le(0, 2);
    w.le(kDescriptorBytes, 4);
    w.le(kHeaderBytes, 4);
    w.le(header.seekTableBytes, 4);
    w.le(header.wavHeaderBytes, 4);
    w.le(header.frameDataBytes & 0xFFFFFFFFu, 4);
    w.le(header.frameDataBytes >> 32, 4);
    w.le(header.wavTerminatingBytes, 4);
    // Sixteen zero bytes where the MD5 sits.
    w.le(0, 8);
    w.le(0, 8);
    w.le(header.compressionLevel, 2);
    w.le(header.formatFlags, 2);
    w.le(header.blocksPerFrame, 4);
    w.le(header.finalFrameBlocks, 4);
    w.le(header.totalFrames, 4);
    w.le(header.bitsPerSample, 2);
    w.le(header.channels, 2);
    w.le(header.sampleRate, 4);
    return bytes;
}

// Reads in pieces of at most 4096 bytes: a count of 10000 reads 4096, 4096, then 1808.
bool SkipBytes(const std::function<bool(std::uint8_t *, std::size_t)> &read, std::uint64_t count) {
    std::uint8_t skipped[4096];
    while (count > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof skipped));
        if (!read(skipped, piece))
            return false;
        count -= piece;
    }
    return true;
}

// Fills a local copy and writes `*header` only on success, so a failed read leaves the caller's
// header as it was.
bool ReadStreamHeader(const std::function<bool(std::uint8_t *, std::size_t)> &read, StreamHeader *header) {
    std::uint8_t start[6];
    if (!read(start, sizeof start) || std::memcmp(start, "MAC ", 4) != 0)
        return false;
    StreamHeader h;
    h.fileVersion = static_cast<std::uint16_t>(LE(start + 4, 2));
    if (h.fileVersion < kOldestVersion || h.fileVersion > kFileVersion)
        return false;

    if (h.fileVersion >= kLayoutWithDescriptor) {
        // The rest of our 52-byte descriptor, after the 6 bytes already read.
        std::uint8_t d[kDescriptorBytes - 6];
        if (!read(d, sizeof d))
            return false;
        h.descriptorBytes = LE(d + 2, 4);
        h.headerBytes = LE(d + 6, 4);
        h.seekTableBytes = LE(d + 10, 4);
        h.wavHeaderBytes = LE(d + 14, 4);
        h.frameDataBytes = LE(d + 18, 4) | std::uint64_t(LE(d + 22, 4)) << 32;
        h.wavTerminatingBytes = LE(d + 26, 4);
        // Counts below ours would make the fields read here overlap what follows; such streams are
        // refused.
        if (h.descriptorBytes < kDescriptorBytes || h.headerBytes < kHeaderBytes)
            return false;
        // A longer descriptor than ours has fields we do not know; skip them. The size is the file's
        // claim: it is bounded before it is read, and nothing is allocated for it.
        if (h.descriptorBytes - kDescriptorBytes > kLargestUnknownDescriptorBytes)
            return false;
        std::uint8_t p[kHeaderBytes];
        if (!SkipBytes(read, h.descriptorBytes - kDescriptorBytes) || !read(p, sizeof p))
            return false;
        h.compressionLevel = static_cast<std::uint16_t>(LE(p, 2));
        h.formatFlags = static_cast<std::uint16_t>(LE(p + 2, 2));
        h.blocksPerFrame = LE(p + 4, 4);
        h.finalFrameBlocks = LE(p + 8, 4);
        h.totalFrames = LE(p + 12, 4);
        h.bitsPerSample = static_cast<std::uint16_t>(LE(p + 16, 2));
        h.channels = static_cast<std::uint16_t>(LE(p + 18, 2));
        h.sampleRate = LE(p + 20, 4);
    } else {
        // Together with the 6 bytes already read, this is the old header's fixed 32 bytes.
        std::uint8_t p[26];
        if (!read(p, sizeof p))
            return false;
        // Without a descriptor, firstFrameOffset counts from the header's start.
        h.descriptorBytes = 0;
        h.headerBytes = 32;
        h.compressionLevel = static_cast<std::uint16_t>(LE(p, 2));
        h.formatFlags = static_cast<std::uint16_t>(LE(p + 2, 2));
        h.channels = static_cast<std::uint16_t>(LE(p + 4, 2));
        h.sampleRate = LE(p + 6, 4);
        h.wavHeaderBytes = LE(p + 10, 4);
        h.wavTerminatingBytes = LE(p + 14, 4);
        h.totalFrames = LE(p + 18, 4);
        h.finalFrameBlocks = LE(p + 22, 4);
        std::uint8_t extra[4];
        // The optional fields come in flag order; the peak level is read only to pass over it.
        if (h.formatFlags & kFlagPeakLevel) {
            if (!read(extra, sizeof extra))
                return false;
            h.headerBytes += 4;
        }
        if (h.formatFlags & kFlagSeekElements) {
            if (!read(extra, sizeof extra))
                return false;
            h.headerBytes += 4;
            h.seekTableBytes = LE(extra, 4) * 4u;
        } else {
            // Without a stored count, the table is taken to hold one 4-byte entry per frame.
            h.seekTableBytes = h.totalFrames * 4u;
        }
        // The 8-bit flag wins when both width flags are set.
        h.bitsPerSample = (h.formatFlags & kFlag8Bit) ? 8 : (h.formatFlags & kFlag24Bit) ? 24 : 16;
        // The old layout does not store the frame length; it follows from version and level.
        // Version 3900 at level 2000 gives 73728, 3850 at level 4000 also 73728, and 3850 at level
        // 3000 gives 9216.
        if (h.fileVersion >= 3950)
            h.blocksPerFrame = 73728 * 4;
        else if (h.fileVersion >= 3900 || (h.fileVersion >= 3800 && h.compressionLevel >= 4000))
            h.blocksPerFrame = 73728;
        else
            h.blocksPerFrame = 9216;
    }
    *header = h;
    return true;
}

} // namespace APE
