#pragma once

#include <array>
#include <cstdint>

namespace kmr {

// The decoder's state at the start of a Shorten block, as a seek table records it (80 bytes,
// little-endian).
struct SeekTableEntry {
    uint32_t frameNumber;
    uint32_t dataStart;
    uint32_t readOffset;
    uint16_t bytesAvailable;
    uint16_t bufferPosition;
    uint16_t bitsAvailable;
    uint32_t bitBuffer;
    uint16_t bitShift;
    // Per channel: the last, second-to-last and third-to-last samples of the block before.
    std::array<std::array<int32_t, 3>, 2> history;
    // Per channel: four past block means, oldest first.
    std::array<std::array<int32_t, 4>, 2> means;

    static constexpr uint32_t kSize = 80;
    static SeekTableEntry FromBytes(const uint8_t *bytes) noexcept;
};

// Sizes of a seek table's parts: its 12-byte header ("SEEK", version, 4 unread bytes) and the
// 12-byte trailer (table size, "SHNAMPSK") of a table at the end of a Shorten file.
inline constexpr uint32_t kSeekTableHeaderSize = 12;
inline constexpr uint32_t kSeekTableTrailerSize = 12;

inline SeekTableEntry SeekTableEntry::FromBytes(const uint8_t *b) noexcept {
    auto u16 = [b](int at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [b](int at) {
        return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
    };
    SeekTableEntry e{};
    e.frameNumber = u32(0);
    e.dataStart = u32(4);
    e.readOffset = u32(8);
    e.bytesAvailable = u16(12);
    e.bufferPosition = u16(14);
    e.bitsAvailable = u16(16);
    e.bitBuffer = u32(18);
    e.bitShift = u16(22);
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 3; ++k)
            e.history[c][k] = static_cast<int32_t>(u32(24 + 12 * c + 4 * k));
        for (int k = 0; k < 4; ++k)
            e.means[c][k] = static_cast<int32_t>(u32(48 + 16 * c + 4 * k));
    }
    return e;
}

} // namespace kmr
