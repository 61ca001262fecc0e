#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"
#include "platform/foundation/UTF8.h"

#include <string>
#include <string_view>

namespace halvoria {

// The code of a text: its first four Unicode scalars, each cut to its low byte, packed big-endian into
// the low bytes ("glob" is 0x676c6f62, "ab" 0x6162, the empty text 0). Invalid UTF-8 reads as U+FFFD.
constexpr UInt32 fourCC(std::string_view text) noexcept {
    UInt32 code = 0;
    std::size_t position = 0;
    for (int count = 0; count < 4 && position < text.size(); ++count) {
        const foundation::DecodedScalar decoded = foundation::decodeUTF8Scalar(text, position);
        code = (code << 8) | (static_cast<UInt32>(decoded.scalar) & 0xFF);
        position += decoded.length;
    }
    return code;
}

// The text of a code: its bytes from the most significant down to the first zero byte, read as UTF-8
// with each invalid sequence replaced by U+FFFD.
std::string fourCC(UInt32 code);

} // namespace halvoria
