/*
 * Implements NSNumber's conversions and ordering over its two-way storage: the float type codes
 * hold a double and all others hold an int64, with a Boolean stored as char_ holding 0 or 1.
 * CFNumberIsFloatType decides which alternative each method reads. Conversions to integer saturate
 * instead of overflowing, and compare orders mixed pairs exactly through compareMixed.
 */
#include "platform/foundation/NSNumber.h"

#include <charconv>
#include <cmath>

namespace foundation {

// Every other code, char_ included, counts as integer, so numbers of those types must hold an
// int64 in storage_.
bool CFNumberIsFloatType(CFNumberType type) noexcept {
    switch (type) {
    case CFNumberType::float32:
    case CFNumberType::float64:
    case CFNumberType::float_:
    case CFNumberType::double_:
    case CFNumberType::cgFloat: return true;
    default: return false;
    }
}

std::optional<NSNumber> NSNumber::fromValue(const Value &value) noexcept {
    switch (value.type()) {
    case Value::Type::boolean: return numberWithBool(*value.asBool());
    case Value::Type::int64:
    case Value::Type::uint64:
        // When asInt64 gives nothing, the whole conversion gives nothing rather than a wrapped
        // number.
        if (auto integer = value.asInt64())
            return numberWithLongLong(*integer);
        return std::nullopt;
    case Value::Type::real: return numberWithDouble(*value.asDouble());
    default: return std::nullopt;
    }
}

long long NSNumber::longLongValue() const noexcept {
    if (!isFloatingPoint())
        return integer();
    const double value = std::get<double>(storage_);
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly INT64_MAX + 1, so anything at or above it saturates, while -2^63 itself
    // still fits and only values below it saturate; 1e19 gives INT64_MAX and -2.7 truncates to -2.
    if (value >= 0x1p63)
        return INT64_MAX;
    if (value < -0x1p63)
        return INT64_MIN;
    return static_cast<long long>(value);
}

double NSNumber::doubleValue() const noexcept {
    return isFloatingPoint() ? std::get<double>(storage_) : static_cast<double>(integer());
}

Value NSNumber::value() const {
    // A Boolean keeps its kind instead of becoming the int64 0 or 1.
    if (isBoolean())
        return Value(integer() != 0);
    if (isFloatingPoint())
        return Value(std::get<double>(storage_));
    return Value(integer());
}

std::string NSNumber::stringValue() const {
    if (!isFloatingPoint())
        return std::to_string(integer());
    // 32 characters hold any shortest round-trip double: 2.5 gives "2.5", 1e300 gives "1e+300".
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, std::get<double>(storage_));
    return std::string(text, result.ptr);
}

namespace {

// Compares without rounding the integer to a double, which would make 2^53 + 1 equal 2^53.
std::partial_ordering compareMixed(std::int64_t integer, double real) noexcept {
    if (std::isnan(real))
        return std::partial_ordering::unordered;
    // A real at or above 2^63 exceeds every int64, so the integer is less.
    if (real >= 0x1p63)
        return std::partial_ordering::less;
    if (real < -0x1p63)
        return std::partial_ordering::greater;
    // The whole parts decide first; on a tie the fraction does: 3 against 3.5 gives 0.0 <=> 0.5,
    // so less; -3 against -3.5 gives 0.0 <=> -0.5, so greater.
    const double whole = std::trunc(real);
    if (auto order = integer <=> static_cast<std::int64_t>(whole); order != 0)
        return order;
    return 0.0 <=> real - whole;
}

} // namespace

std::partial_ordering NSNumber::compare(const NSNumber &other) const noexcept {
    const bool real = isFloatingPoint(), otherReal = other.isFloatingPoint();
    if (!real && !otherReal)
        return integer() <=> other.integer();
    if (real && otherReal)
        return std::get<double>(storage_) <=> std::get<double>(other.storage_);
    if (!real)
        return compareMixed(integer(), std::get<double>(other.storage_));
    // compareMixed takes the integer first, so the sides are swapped and less and greater
    // inverted; equivalent and unordered stay as they are.
    auto order = compareMixed(other.integer(), std::get<double>(storage_));
    return order == std::partial_ordering::less      ? std::partial_ordering::greater
           : order == std::partial_ordering::greater ? std::partial_ordering::less
                                                     : order;
}

} // namespace foundation
