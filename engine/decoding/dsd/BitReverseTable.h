#pragma once

#include <array>
#include <cstdint>

namespace kmr {

// Entry b is b with its eight bits in reverse order: DSD bytes stored least significant bit
// first become most significant bit first and back.
inline constexpr std::array<uint8_t, 256> kBitReverseTable = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (b & (1u << bit))
                reversed |= 0x80u >> bit;
        table[b] = static_cast<uint8_t>(reversed);
    }
    return table;
}();

} // namespace kmr
