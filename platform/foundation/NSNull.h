#pragma once

#include <string>

namespace foundation {

// The object that stands for "no value" where a value must be present: a SQL NULL read as an object, an
// empty slot in a collection. Every NSNull is the same null; in a Value it is the null value.
class NSNull {
public:
    static NSNull null() noexcept { return NSNull(); }

    std::string description() const { return "<null>"; }

    bool operator==(const NSNull &) const noexcept = default;
};

} // namespace foundation
