#pragma once

#include "hardware/AudioObject.h"

namespace halvoria {

// The typed selector operations of the classes whose properties all live at (global, main): the system,
// clock devices, streams and the other kinds that are not devices. T is the class itself, which derives
// from AudioObject and from this, and brings these in with using-declarations (they hide AudioObject's
// scoped forms).
template <typename T>
class GlobalSelectors {
public:
    bool hasSelector(AudioObjectSelector<T> selector) const noexcept { return object().hasProperty(address(selector)); }
    bool isSelectorSettable(AudioObjectSelector<T> selector) const {
        return object().isPropertySettable(address(selector));
    }
    void whenSelectorChanges(AudioObjectSelector<T> selector, const std::shared_ptr<dispatch::DispatchQueue> &queue,
                             PropertyListener perform) {
        static_cast<T &>(*this).whenPropertyChanges(address(selector), queue, std::move(perform));
    }

private:
    static PropertyAddress address(AudioObjectSelector<T> selector) noexcept {
        return PropertyAddress(PropertySelector(selector.rawValue));
    }
    const T &object() const noexcept { return static_cast<const T &>(*this); }
};

} // namespace halvoria
