/*
 * Declares the Core Foundation number object, a reference-counted TypeObject holding a signed
 * 64-bit integer or a double, and CFNumberGetTypeID, which reports its kind.
 */
#pragma once

#include "platform/corefoundation/CFBase.h"

#include <cstdint>
#include <variant>

namespace corefoundation {

// A number, held as a signed 64-bit integer or as a double.
class NumberObject final : public TypeObject {
public:
    static constexpr TypeID kind = TypeID::number;

    explicit NumberObject(std::variant<std::int64_t, double> value) noexcept : value_(value) {}

    const std::variant<std::int64_t, double> &value() const noexcept { return value_; }

    TypeID typeID() const noexcept override { return kind; }
    std::string description() const override;
    // Variant equality compares the held alternative first, so the integer 3 and the double 3.0
    // are unequal. The cast does not check that other is a NumberObject, so the caller must.
    bool isEqual(const TypeObject &other) const noexcept override {
        return value_ == static_cast<const NumberObject &>(other).value_;
    }

private:
    ~NumberObject() override = default;

    std::variant<std::int64_t, double> value_;
};

} // namespace corefoundation

using CFNumberRef = const corefoundation::NumberObject *;

inline CFTypeID CFNumberGetTypeID() {
    return static_cast<CFTypeID>(corefoundation::NumberObject::kind);
}
