/*
 * Writes the value in base 16; 16 characters hold the 16 digits of the largest UInt64.
 */
#include "hardware/descriptions/HexText.h"

#include <charconv>

namespace omberlyn {

std::string hex(UInt64 value) {
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value, 16);
    return std::string(text, result.ptr);
}

} // namespace omberlyn
