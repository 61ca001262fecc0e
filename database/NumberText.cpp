/*
 * Formats floats and doubles with std::to_chars' shortest round-trip form, both overloads sharing
 * one template.
 */
#include "database/NumberText.h"

#include <charconv>
#include <cmath>

namespace vantordb {

namespace {

template <typename Floating>
std::string shortest(Floating value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // 1.0 formats as "1" and gains ".0"; "0.25" and "1e+20" already hold a dot or e, and "nan" and
    // "inf" are not finite, so they stay as they are.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace

std::string shortestText(double value) {
    return shortest(value);
}

std::string shortestText(float value) {
    return shortest(value);
}

} // namespace vantordb
