#pragma once

#include "hardware/FourCharCodeValue.h"
#include "platform/coreaudio/AudioHardwareBase.h"

#include <string>

namespace halvoria {

// Which direction or section of an object a property belongs to: a four-char code. Written as a number
// or as a text ("outp").
struct PropertyScope : detail::FourCharCodeValue<PropertyScope> {
    using FourCharCodeValue::FourCharCodeValue;

    static const PropertyScope global;
    static const PropertyScope input;
    static const PropertyScope output;
    static const PropertyScope playThrough;
    // Every scope.
    static const PropertyScope wildcard;

    // "global", "input", "output", "playthrough" or "wildcard" for those scopes, otherwise the code's text
    // in single quotes ('abcd').
    std::string description() const;
};

inline constexpr PropertyScope PropertyScope::global{kAudioObjectPropertyScopeGlobal};
inline constexpr PropertyScope PropertyScope::input{kAudioObjectPropertyScopeInput};
inline constexpr PropertyScope PropertyScope::output{kAudioObjectPropertyScopeOutput};
inline constexpr PropertyScope PropertyScope::playThrough{kAudioObjectPropertyScopePlayThrough};
inline constexpr PropertyScope PropertyScope::wildcard{kAudioObjectPropertyScopeWildcard};

// Equal, or either is the wildcard.
constexpr bool matches(PropertyScope a, PropertyScope b) noexcept {
    return a == b || a == PropertyScope::wildcard || b == PropertyScope::wildcard;
}

} // namespace halvoria

template <>
struct std::hash<halvoria::PropertyScope> : halvoria::detail::FourCharCodeHash<halvoria::PropertyScope> {};
