#pragma once

#include "platform/foundation/Value.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace foundation {

// Core Foundation's number type codes: the storage type a number was made with.
enum class CFNumberType : int {
    sInt8 = 1,
    sInt16 = 2,
    sInt32 = 3,
    sInt64 = 4,
    float32 = 5,
    float64 = 6,
    char_ = 7,
    short_ = 8,
    int_ = 9,
    long_ = 10,
    longLong = 11,
    float_ = 12,
    double_ = 13,
    cfIndex = 14,
    nsInteger = 15,
    cgFloat = 16,
};

// Whether the numbers of the type code are floating-point (Float32, Float64, Float, Double, CGFloat).
bool CFNumberIsFloatType(CFNumberType type) noexcept;

// An immutable number that remembers whether it was made from an integer or a floating-point value:
// 42 and 42.0 are different numbers to everything that stores them (a database column, an archive).
class NSNumber {
public:
    static NSNumber numberWithBool(bool value) noexcept { return NSNumber(CFNumberType::char_, std::int64_t{value}); }
    static NSNumber numberWithInt(int value) noexcept { return NSNumber(CFNumberType::sInt32, std::int64_t{value}); }
    static NSNumber numberWithLongLong(long long value) noexcept {
        return NSNumber(CFNumberType::sInt64, static_cast<std::int64_t>(value));
    }
    static NSNumber numberWithInteger(std::int64_t value) noexcept { return NSNumber(CFNumberType::sInt64, value); }
    static NSNumber numberWithFloat(float value) noexcept {
        return NSNumber(CFNumberType::float32, static_cast<double>(value));
    }
    static NSNumber numberWithDouble(double value) noexcept { return NSNumber(CFNumberType::float64, value); }

    // The number a Value holds: a Boolean, an integer (unsigned ones up to INT64_MAX) or a floating-point
    // value; nothing for any other value.
    static std::optional<NSNumber> fromValue(const Value &value) noexcept;

    // CFNumberGetType.
    CFNumberType numberType() const noexcept { return type_; }
    bool isFloatingPoint() const noexcept { return CFNumberIsFloatType(type_); }
    bool isBoolean() const noexcept { return type_ == CFNumberType::char_; }

    // A floating-point number converts toward zero, saturating at the ends of the range; NaN gives 0.
    long long longLongValue() const noexcept;
    std::int64_t integerValue() const noexcept { return longLongValue(); }
    double doubleValue() const noexcept;
    bool boolValue() const noexcept { return isFloatingPoint() ? doubleValue() != 0 : integer() != 0; }

    // The number as a Value: a Boolean, an int64 or a real.
    Value value() const;

    // "42", "2.5" (the shortest text that reads back as the same double).
    std::string stringValue() const;
    std::string description() const { return stringValue(); }

    // Exact numeric order across kinds: 3 equals 3.0, 2^53 + 1 is greater than the double 2^53, and NaN is
    // unordered with everything.
    std::partial_ordering compare(const NSNumber &other) const noexcept;
    bool isEqualToNumber(const NSNumber &other) const noexcept { return compare(other) == 0; }
    bool operator==(const NSNumber &other) const noexcept { return isEqualToNumber(other); }

private:
    NSNumber(CFNumberType type, std::variant<std::int64_t, double> storage) noexcept : type_(type), storage_(storage) {}
    std::int64_t integer() const noexcept { return std::get<std::int64_t>(storage_); }

    CFNumberType type_;
    std::variant<std::int64_t, double> storage_;
};

} // namespace foundation
