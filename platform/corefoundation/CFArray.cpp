/*
 * Implements the array type: the object retains each element when created, releases each when
 * destroyed, and compares arrays element by element.
 */
#include "platform/corefoundation/CFArray.h"

#include "platform/corefoundation/CFBridging.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>

namespace corefoundation {

ArrayObject::ArrayObject(std::vector<CFTypeRef> values) : values_(std::move(values)) {
    for (CFTypeRef value : values_)
        CFRetain(value);
}

ArrayObject::~ArrayObject() {
    for (CFTypeRef value : values_)
        value->release();
}

std::string ArrayObject::description() const {
    return describe(this);
}

bool ArrayObject::isEqual(const TypeObject &other) const noexcept {
    // The cast holds because CFEqual calls isEqual only on objects of the same type ID; the
    // four-iterator equal also makes arrays of different lengths unequal.
    const auto &otherValues = static_cast<const ArrayObject &>(other).values_;
    return std::equal(values_.begin(), values_.end(), otherValues.begin(), otherValues.end(),
                      [](CFTypeRef a, CFTypeRef b) { return CFEqual(a, b) != 0; });
}

} // namespace corefoundation

CFArrayRef CFArrayCreate(const CFTypeRef *values, CFIndex numValues) {
    NSParameterAssert(numValues >= 0 && (values != nullptr || numValues == 0));
    // The pointers are copied and the array takes references of its own, so the caller keeps its
    // own; the result holds one reference, which the caller owns.
    return new corefoundation::ArrayObject(std::vector<CFTypeRef>(values, values + numValues));
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    NSParameterAssert(array != nullptr);
    return static_cast<CFIndex>(array->values().size());
}

CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    NSParameterAssert(array != nullptr && index >= 0 && index < CFArrayGetCount(array));
    return array->values()[static_cast<std::size_t>(index)];
}
