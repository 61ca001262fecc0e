#pragma once

#include "hardware/FourCharCodeValue.h"
#include "platform/coreaudio/AudioHardwareBase.h"

#include <string>

namespace halvoria {

// What a property is: a four-char code. Written as a number or as a text ("nsrt").
struct PropertySelector : detail::FourCharCodeValue<PropertySelector> {
    using FourCharCodeValue::FourCharCodeValue;

    // Every selector.
    static const PropertySelector wildcard;

    // "wildcard" for '****', otherwise the code's text in single quotes ('nsrt').
    std::string description() const;
};

inline constexpr PropertySelector PropertySelector::wildcard{kAudioObjectPropertySelectorWildcard};

// Equal, or either is the wildcard.
constexpr bool matches(PropertySelector a, PropertySelector b) noexcept {
    return a == b || a == PropertySelector::wildcard || b == PropertySelector::wildcard;
}

} // namespace halvoria

template <>
struct std::hash<halvoria::PropertySelector> : halvoria::detail::FourCharCodeHash<halvoria::PropertySelector> {};
