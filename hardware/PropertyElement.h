#pragma once

#include "hardware/FourCharCodeValue.h"
#include "platform/coreaudio/AudioHardwareBase.h"

#include <string>

namespace halvoria {

// Which channel or sub-element of an object a property belongs to; 0 is the object as a whole. Written
// as a number, or as a text taken as a four-char code.
struct PropertyElement : detail::FourCharCodeValue<PropertyElement> {
    using FourCharCodeValue::FourCharCodeValue;

    static const PropertyElement main;
    // Another name of main.
    static const PropertyElement master;
    // Every element.
    static const PropertyElement wildcard;

    // "main" for 0, "wildcard" for the wildcard, otherwise the number in decimal.
    std::string description() const;
};

inline constexpr PropertyElement PropertyElement::main{kAudioObjectPropertyElementMain};
inline constexpr PropertyElement PropertyElement::master{kAudioObjectPropertyElementMain};
inline constexpr PropertyElement PropertyElement::wildcard{kAudioObjectPropertyElementWildcard};

// Equal, or either is the wildcard.
constexpr bool matches(PropertyElement a, PropertyElement b) noexcept {
    return a == b || a == PropertyElement::wildcard || b == PropertyElement::wildcard;
}

} // namespace halvoria

template <>
struct std::hash<halvoria::PropertyElement> : halvoria::detail::FourCharCodeHash<halvoria::PropertyElement> {};
