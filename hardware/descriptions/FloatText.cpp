#include "hardware/descriptions/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace omberlyn {

std::string shortestDecimal(Float32 value) {
    // The longest fixed form of a float (the largest has 39 digits before the point, the smallest
    // subnormal 45 after it, with sign and point) fits.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string decimal(text, result.ptr);
    if (std::isfinite(value) && decimal.find('.') == std::string::npos)
        decimal += ".0";
    return decimal;
}

std::string printfG(Float64 value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace omberlyn
