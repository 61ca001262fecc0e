#pragma once

#include "platform/foundation/NSCoding.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

class NSPredicate;

// The kinds of expression, with the platform's values (which archives store).
enum class NSExpressionType : std::uint64_t {
    constantValue = 0,
    evaluatedObject = 1,
    variable = 2,
    keyPath = 3,
    function = 4,
    unionSet = 5,
    intersectSet = 6,
    minusSet = 7,
    subquery = 13,
    aggregate = 14,
    anyKey = 15,
    conditional = 20,
};

// One immutable node of the predicate model's expressions. Each kind fills the accessors that belong to it;
// the others answer empty.
class NSExpression final : public NSCoding {
public:
    using Expressions = std::vector<std::shared_ptr<const NSExpression>>;

    // A constant. Nothing is the nil constant; a null Value is the null object.
    static std::shared_ptr<const NSExpression> expressionForConstantValue(std::optional<Value> value);
    static std::shared_ptr<const NSExpression> expressionForEvaluatedObject();
    static std::shared_ptr<const NSExpression> expressionForVariable(std::string name);
    static std::shared_ptr<const NSExpression> expressionForKeyPath(std::string keyPath);
    // A call of a function by its name ("now", "castObject:toType:", "add:to:" ...).
    static std::shared_ptr<const NSExpression> expressionForFunction(std::string name, Expressions arguments);
    static std::shared_ptr<const NSExpression> expressionForAggregate(Expressions subexpressions);
    static std::shared_ptr<const NSExpression> expressionForUnionSet(std::shared_ptr<const NSExpression> left,
                                                                     std::shared_ptr<const NSExpression> right);
    static std::shared_ptr<const NSExpression> expressionForIntersectSet(std::shared_ptr<const NSExpression> left,
                                                                         std::shared_ptr<const NSExpression> right);
    static std::shared_ptr<const NSExpression> expressionForMinusSet(std::shared_ptr<const NSExpression> left,
                                                                     std::shared_ptr<const NSExpression> right);
    static std::shared_ptr<const NSExpression> expressionForSubquery(std::shared_ptr<const NSExpression> collection,
                                                                     std::string variable,
                                                                     std::shared_ptr<const NSPredicate> predicate);
    static std::shared_ptr<const NSExpression> expressionForAnyKey();
    static std::shared_ptr<const NSExpression>
    expressionForConditional(std::shared_ptr<const NSPredicate> predicate,
                             std::shared_ptr<const NSExpression> trueExpression,
                             std::shared_ptr<const NSExpression> falseExpression);

    NSExpressionType expressionType() const noexcept { return type_; }

    // constantValue: the constant (nothing for nil).
    const std::optional<Value> &constantValue() const noexcept { return constant_; }
    // keyPath.
    const std::string &keyPath() const noexcept { return type_ == NSExpressionType::keyPath ? name_ : empty(); }
    // function: the function's name and its arguments.
    const std::string &function() const noexcept { return type_ == NSExpressionType::function ? name_ : empty(); }
    const Expressions &arguments() const noexcept;
    // aggregate: its elements.
    const Expressions &collection() const noexcept;
    // variable and subquery: the variable's name.
    const std::string &variable() const noexcept;
    // unionSet, intersectSet, minusSet: the two sets.
    const std::shared_ptr<const NSExpression> &leftExpression() const noexcept;
    const std::shared_ptr<const NSExpression> &rightExpression() const noexcept;
    // subquery: the collection it ranges over.
    const std::shared_ptr<const NSExpression> &subqueryCollection() const noexcept;
    // subquery and conditional.
    const std::shared_ptr<const NSPredicate> &predicate() const noexcept { return predicate_; }
    // conditional.
    const std::shared_ptr<const NSExpression> &trueExpression() const noexcept;
    const std::shared_ptr<const NSExpression> &falseExpression() const noexcept;

    // The value of the expression for an object given as key → value (or for none): a constant, the value
    // at a key path (components separated by "." walk nested dictionaries; a missing one gives nothing),
    // an aggregate's array, or the result of "now", "castObject:toType:" to "NSNumber" (a date becomes its
    // seconds since 2001) or "NSDate" (a number becomes the date that many seconds after 2001),
    // "add:to:" or "from:subtract:" on numbers (integers stay integers unless they overflow, which is an
    // error). Anything else throws PredicateEvaluationError.
    std::optional<Value> expressionValueWithObject(const Dictionary *object) const;

    // The expression in predicate format notation: "title", "\"text\"", "now()",
    // "CAST(CAST(now(), \"NSNumber\") - 604800, \"NSDate\")", "{1, 2}" ...
    std::string description() const;

    // Structural equality: same kind and equal parts (constants by Value equality).
    bool isEqual(const NSExpression &other) const;
    bool operator==(const NSExpression &other) const { return isEqual(other); }

    static const NSCodingClass &codingClass();
    const NSCodingClass &classForCoder() const override { return codingClass(); }
    void encodeWithCoder(NSKeyedArchiver &coder) const override;

private:
    explicit NSExpression(NSExpressionType type) noexcept : type_(type) {}
    static std::shared_ptr<const NSCoding> decode(const NSKeyedUnarchiver &coder);
    static std::shared_ptr<const NSExpression> setExpression(NSExpressionType type,
                                                             std::shared_ptr<const NSExpression> left,
                                                             std::shared_ptr<const NSExpression> right);
    static const std::string &empty() noexcept;
    std::optional<Value> evaluateFunction(const Dictionary *object) const;

    NSExpressionType type_;
    std::optional<Value> constant_;
    // The key path, the function's name or the variable.
    std::string name_;
    // The function's arguments or the aggregate's elements.
    Expressions expressions_;
    // The sets; the subquery's collection (first); the conditional's outcomes.
    std::shared_ptr<const NSExpression> first_;
    std::shared_ptr<const NSExpression> second_;
    std::shared_ptr<const NSPredicate> predicate_;
};

} // namespace foundation
