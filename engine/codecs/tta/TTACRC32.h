#pragma once

#include <cstddef>
#include <cstdint>

namespace tta {

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF) that guards TTA1 headers, seek tables and frames.
std::uint32_t crc32(const std::uint8_t *data, std::size_t length) noexcept;

} // namespace tta
