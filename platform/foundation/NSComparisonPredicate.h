#pragma once

#include "platform/foundation/NSExpression.h"
#include "platform/foundation/NSPredicate.h"

#include <cstdint>
#include <memory>
#include <string>

namespace foundation {

// How the left-hand side is compared: directly, or element by element with any or all of them matching.
enum class NSComparisonPredicateModifier : std::uint64_t { direct = 0, any = 1, all = 2 };

// The comparison operators, with the platform's values (which archives store).
enum class NSPredicateOperatorType : std::uint64_t {
    lessThan = 0,
    lessThanOrEqualTo = 1,
    greaterThan = 2,
    greaterThanOrEqualTo = 3,
    equalTo = 4,
    notEqualTo = 5,
    matches = 6,
    like = 7,
    beginsWith = 8,
    endsWith = 9,
    in = 10,
    customSelector = 11,
    contains = 99,
    between = 100,
};

// Options of string comparisons, combined bitwise.
enum class NSComparisonPredicateOptions : std::uint64_t {
    none = 0,
    caseInsensitive = 1,
    diacriticInsensitive = 2,
    normalized = 4,
};

constexpr NSComparisonPredicateOptions operator|(NSComparisonPredicateOptions a,
                                                 NSComparisonPredicateOptions b) noexcept {
    return static_cast<NSComparisonPredicateOptions>(static_cast<std::uint64_t>(a) | static_cast<std::uint64_t>(b));
}
constexpr bool hasOption(NSComparisonPredicateOptions options, NSComparisonPredicateOptions option) noexcept {
    return (static_cast<std::uint64_t>(options) & static_cast<std::uint64_t>(option)) != 0;
}

// A comparison of two expressions.
//
// Evaluation compares the expressions' values for the object: numbers by numeric value across integer and
// floating-point kinds, texts by their bytes (case- and diacritic-sensitive), dates by time; nothing equals
// only nothing, and an ordering, text or BETWEEN comparison with nothing on either side is false.
// "in" and "contains" look into arrays (and into texts for a text); LIKE matches "*" (any run of
// characters) and "?" (one character). Throws PredicateEvaluationError for what it does not evaluate:
// the any and all modifiers, the case- and diacritic-insensitive options, "matches", custom selectors,
// and values that cannot be compared (a text with a number, a BETWEEN without a two-element array).
class NSComparisonPredicate final : public NSPredicate {
public:
    static std::shared_ptr<const NSComparisonPredicate>
    predicateWithLeftExpression(std::shared_ptr<const NSExpression> left, std::shared_ptr<const NSExpression> right,
                                NSComparisonPredicateModifier modifier, NSPredicateOperatorType type,
                                NSComparisonPredicateOptions options = NSComparisonPredicateOptions::none);
    // A comparison through a method of the left-hand value named by the selector (operator customSelector).
    static std::shared_ptr<const NSComparisonPredicate>
    predicateWithLeftExpression(std::shared_ptr<const NSExpression> left, std::shared_ptr<const NSExpression> right,
                                std::string customSelector);

    NSComparisonPredicateModifier comparisonPredicateModifier() const noexcept { return modifier_; }
    NSPredicateOperatorType predicateOperatorType() const noexcept { return operator_; }
    NSComparisonPredicateOptions options() const noexcept { return options_; }
    const std::shared_ptr<const NSExpression> &leftExpression() const noexcept { return left_; }
    const std::shared_ptr<const NSExpression> &rightExpression() const noexcept { return right_; }
    // Empty unless the operator is customSelector.
    const std::string &customSelector() const noexcept { return customSelector_; }

    std::string predicateFormat() const override;
    bool evaluateWithObject(const Dictionary &object) const override;
    bool isEqual(const NSPredicate &other) const override;

    static const NSCodingClass &codingClass();
    const NSCodingClass &classForCoder() const override { return codingClass(); }
    void encodeWithCoder(NSKeyedArchiver &coder) const override;

private:
    NSComparisonPredicate(std::shared_ptr<const NSExpression> left, std::shared_ptr<const NSExpression> right,
                          NSComparisonPredicateModifier modifier, NSPredicateOperatorType type,
                          NSComparisonPredicateOptions options, std::string customSelector) noexcept;
    static std::shared_ptr<const NSCoding> decode(const NSKeyedUnarchiver &coder);

    std::shared_ptr<const NSExpression> left_;
    std::shared_ptr<const NSExpression> right_;
    NSComparisonPredicateModifier modifier_;
    NSPredicateOperatorType operator_;
    NSComparisonPredicateOptions options_;
    std::string customSelector_;
};

} // namespace foundation
