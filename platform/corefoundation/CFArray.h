#pragma once

#include "platform/corefoundation/CFBase.h"

#include <vector>

namespace corefoundation {

// An ordered list of objects, each held by a reference of the array's own.
class ArrayObject final : public TypeObject {
public:
    static constexpr TypeID kind = TypeID::array;

    // Takes a reference of its own on each value, none of which may be null.
    explicit ArrayObject(std::vector<CFTypeRef> values);

    const std::vector<CFTypeRef> &values() const noexcept { return values_; }

    TypeID typeID() const noexcept override { return kind; }
    std::string description() const override;
    bool isEqual(const TypeObject &other) const noexcept override;

private:
    ~ArrayObject() override;

    std::vector<CFTypeRef> values_;
};

} // namespace corefoundation

using CFArrayRef = const corefoundation::ArrayObject *;

inline CFTypeID CFArrayGetTypeID() {
    return static_cast<CFTypeID>(corefoundation::ArrayObject::kind);
}
CFArrayRef CFArrayCreate(const CFTypeRef *values, CFIndex numValues);
CFIndex CFArrayGetCount(CFArrayRef array);
// The value at an index below the count, lent for as long as the array lives.
CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
