#pragma once

#include "hardware/FourCC.h"
#include "hardware/TypeName.h"
#include "platform/coreaudio/AudioHardwareBase.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>

namespace halvoria {

// A selector declared for the objects of class T, so that a class's typed operations (hasSelector,
// isSelectorSettable, whenSelectorChanges) take only the selectors meant for it. A selector of a base
// class serves its subclasses too.
template <typename T>
struct AudioObjectSelector {
    AudioObjectPropertySelector rawValue = 0;

    constexpr explicit AudioObjectSelector(AudioObjectPropertySelector rawValue) noexcept : rawValue(rawValue) {}
    template <std::size_t N>
    constexpr explicit AudioObjectSelector(const char (&code)[N]) noexcept
        : rawValue(fourCC(std::string_view(code, N - 1))) {}
    template <typename Base>
    requires(!std::same_as<Base, T> &&
             std::derived_from<T, Base>) constexpr AudioObjectSelector(AudioObjectSelector<Base> selector) noexcept
        : rawValue(selector.rawValue) {}

    // The class's metatype and the code: "AudioDevice.Type: 'nsrt'".
    std::string description() const {
        return detail::unqualifiedTypeName(typeid(T)) + ".Type: '" + fourCC(rawValue) + "'";
    }

    friend constexpr bool operator==(AudioObjectSelector, AudioObjectSelector) noexcept = default;
};

} // namespace halvoria

template <typename T>
struct std::hash<halvoria::AudioObjectSelector<T>> {
    std::size_t operator()(halvoria::AudioObjectSelector<T> selector) const noexcept {
        return std::hash<UInt32>()(selector.rawValue);
    }
};
