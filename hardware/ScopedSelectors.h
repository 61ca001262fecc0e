#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// The typed selector operations of the device classes, whose properties vary by scope and element. T is
// the class itself, which derives from AudioObject and from this, and brings these in with
// using-declarations next to those of its base classes.
template <typename T>
class ScopedSelectors {
public:
    bool hasSelector(AudioObjectSelector<T> selector, PropertyScope scope = PropertyScope::global,
                     PropertyElement element = PropertyElement::main) const noexcept {
        return object().hasProperty(address(selector, scope, element));
    }
    bool isSelectorSettable(AudioObjectSelector<T> selector, PropertyScope scope = PropertyScope::global,
                            PropertyElement element = PropertyElement::main) const {
        return object().isPropertySettable(address(selector, scope, element));
    }
    void whenSelectorChanges(AudioObjectSelector<T> selector, PropertyScope scope, PropertyElement element,
                             const std::shared_ptr<dispatch::DispatchQueue> &queue, PropertyListener perform) {
        static_cast<T &>(*this).whenPropertyChanges(address(selector, scope, element), queue, std::move(perform));
    }

private:
    static PropertyAddress address(AudioObjectSelector<T> selector, PropertyScope scope,
                                   PropertyElement element) noexcept {
        return PropertyAddress(PropertySelector(selector.rawValue), scope, element);
    }
    const T &object() const noexcept { return static_cast<const T &>(*this); }
};

} // namespace halvoria
