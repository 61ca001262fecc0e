/*
 * Turns a packed four-char code back into text.
 */
#include "hardware/FourCC.h"

namespace halvoria {

std::string fourCC(UInt32 code) {
    char bytes[4];
    std::size_t length = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<char>((code >> shift) & 0xFF);
        // A zero byte ends the text: 0x61620000 gives "ab".
        if (byte == 0)
            break;
        bytes[length++] = byte;
    }
    return foundation::repairingUTF8(std::string_view(bytes, length));
}

} // namespace halvoria
