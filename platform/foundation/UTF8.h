#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

// One Unicode scalar read from UTF-8 bytes and the number of bytes it took. An invalid sequence reads as
// U+FFFD and takes its maximal invalid subpart (the longest prefix that could have begun a valid
// sequence, at least one byte), as the Unicode standard recommends.
struct DecodedScalar {
    char32_t scalar;
    std::size_t length;
};

// The scalar at `position`, which must lie inside the bytes.
constexpr DecodedScalar decodeUTF8Scalar(std::string_view bytes, std::size_t position) noexcept {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[position + i]); };
    const unsigned char lead = byteAt(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length;
    char32_t scalar;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {U'\uFFFD', 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (position + i >= bytes.size())
            return {U'\uFFFD', i};
        const unsigned char byte = byteAt(i);
        const bool inRange = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!inRange)
            return {U'\uFFFD', i};
        scalar = (scalar << 6) | (byte & 0x3F);
    }
    return {scalar, length};
}

// The bytes as valid UTF-8: each maximal invalid subpart replaced by U+FFFD.
std::string repairingUTF8(std::string_view bytes);

} // namespace foundation
