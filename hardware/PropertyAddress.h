#pragma once

#include "hardware/PropertyElement.h"
#include "hardware/PropertyScope.h"
#include "hardware/PropertySelector.h"

#include <cstddef>
#include <functional>
#include <string>

namespace halvoria {

// A property of an object: selector, scope and element, as the hardware interface takes them.
struct PropertyAddress {
    AudioObjectPropertyAddress rawValue{};

    constexpr PropertyAddress() noexcept = default;
    constexpr PropertyAddress(AudioObjectPropertySelector selector, AudioObjectPropertyScope scope,
                              AudioObjectPropertyElement element) noexcept
        : rawValue{selector, scope, element} {}
    constexpr PropertyAddress(PropertySelector selector, PropertyScope scope = PropertyScope::global,
                              PropertyElement element = PropertyElement::main) noexcept
        : rawValue{selector.rawValue, scope.rawValue, element.rawValue} {}
    constexpr explicit PropertyAddress(const AudioObjectPropertyAddress &rawValue) noexcept : rawValue(rawValue) {}

    // The record the hardware interface takes.
    constexpr operator const AudioObjectPropertyAddress &() const noexcept { return rawValue; }

    constexpr PropertySelector selector() const noexcept { return rawValue.mSelector; }
    constexpr PropertyScope scope() const noexcept { return rawValue.mScope; }
    constexpr PropertyElement element() const noexcept { return rawValue.mElement; }

    // "(selector, scope, element)" of their descriptions: ('nsrt', global, main).
    std::string description() const;

    // All three fields equal; wildcards are not expanded.
    friend constexpr bool operator==(const PropertyAddress &a, const PropertyAddress &b) noexcept {
        return a.rawValue.mSelector == b.rawValue.mSelector && a.rawValue.mScope == b.rawValue.mScope &&
               a.rawValue.mElement == b.rawValue.mElement;
    }
};

// Selectors, scopes and elements all match (equal, or either a wildcard).
constexpr bool matches(const PropertyAddress &a, const PropertyAddress &b) noexcept {
    return matches(a.selector(), b.selector()) && matches(a.scope(), b.scope()) && matches(a.element(), b.element());
}

} // namespace halvoria

template <>
struct std::hash<halvoria::PropertyAddress> {
    std::size_t operator()(const halvoria::PropertyAddress &address) const noexcept {
        const auto &raw = address.rawValue;
        const std::uint64_t high = (std::uint64_t{raw.mSelector} << 32) | raw.mScope;
        return std::hash<std::uint64_t>()(high) ^ (std::hash<UInt32>()(raw.mElement) * 0x9E3779B97F4A7C15ULL);
    }
};
