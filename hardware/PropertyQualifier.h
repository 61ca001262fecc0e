#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

#include <cstdint>
#include <limits>
#include <string>

namespace halvoria {

// The bytes some properties take together with the address (a class list, a string to translate).
// Borrowed: they must stay valid for the call that receives the qualifier.
struct PropertyQualifier {
    const void *value = nullptr;
    UInt32 size = 0;

    constexpr PropertyQualifier(const void *value, UInt32 size) noexcept : value(value), size(size) {}
    // The bytes of one V.
    template <typename V>
    constexpr explicit PropertyQualifier(const V *typed) noexcept : value(typed), size(sizeof(V)) {
        static_assert(sizeof(V) <= std::numeric_limits<UInt32>::max(), "a qualifier holds at most 4294967295 bytes");
    }

    // "<PropertyQualifier: 0x(the address in 16 hexadecimal digits), N bytes>"
    std::string description() const;
};

} // namespace halvoria
