/*
 * Declares the Boolean type, whose only instances are the static true and false objects behind
 * kCFBooleanTrue and kCFBooleanFalse.
 */
#pragma once

#include "platform/corefoundation/CFBase.h"

namespace corefoundation {

// One of the two Boolean objects, which are never freed.
class BooleanObject final : public TypeObject {
public:
    static constexpr TypeID kind = TypeID::boolean;

    static const BooleanObject trueObject;
    static const BooleanObject falseObject;

    bool value() const noexcept { return value_; }

    TypeID typeID() const noexcept override { return kind; }
    std::string description() const override { return value_ ? "true" : "false"; }

private:
    // Passing true makes the object immortal, so retain and release leave it alone and the statics
    // are never deleted.
    explicit BooleanObject(bool value) noexcept : TypeObject(true), value_(value) {}
    ~BooleanObject() override = default;

    bool value_;
};

} // namespace corefoundation

using CFBooleanRef = const corefoundation::BooleanObject *;

// Adopting or releasing these references, as the Create rule would for other objects, does no
// harm.
inline const CFBooleanRef kCFBooleanTrue = &corefoundation::BooleanObject::trueObject;
inline const CFBooleanRef kCFBooleanFalse = &corefoundation::BooleanObject::falseObject;

inline CFTypeID CFBooleanGetTypeID() {
    return static_cast<CFTypeID>(corefoundation::BooleanObject::kind);
}
Boolean CFBooleanGetValue(CFBooleanRef boolean);
