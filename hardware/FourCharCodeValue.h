#pragma once

#include "hardware/FourCC.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace halvoria::detail {

// What the selector, scope and element types share: a 32-bit raw value, written as a number or as a text
// (whose fourCC is the value), and equality and hashing by it.
template <typename Derived>
struct FourCharCodeValue {
    UInt32 rawValue = 0;

    constexpr FourCharCodeValue() noexcept = default;
    constexpr FourCharCodeValue(UInt32 rawValue) noexcept : rawValue(rawValue) {}
    template <std::size_t N>
    constexpr FourCharCodeValue(const char (&code)[N]) noexcept : rawValue(fourCC(std::string_view(code, N - 1))) {}

    friend constexpr bool operator==(Derived a, Derived b) noexcept { return a.rawValue == b.rawValue; }
};

// Hashes a code type by its raw value.
template <typename Code>
struct FourCharCodeHash {
    std::size_t operator()(Code code) const noexcept { return std::hash<UInt32>()(code.rawValue); }
};

} // namespace halvoria::detail
