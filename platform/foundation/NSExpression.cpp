/*
 * Implements expression trees for predicates: constants, key paths, variables, functions,
 * aggregates, set operations, subqueries, conditionals and the bare SELF and ANYKEY kinds. One
 * class serves every kind and reuses the same fields per kind. name_ holds the key path, variable
 * or function name; expressions_ holds function arguments or aggregate elements; first_ and
 * second_ hold set operands, the subquery collection or the conditional branches; predicate_ holds
 * the subquery or conditional predicate. The accessors hand out a field only for kinds that use
 * it, and an empty shared value otherwise. Evaluation covers constants, key paths, four functions
 * and aggregates. Printing, equality and archiving switch on the type and visit only the fields
 * that type uses.
 */
#include "platform/foundation/NSExpression.h"

#include "platform/foundation/Assertion.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSPredicate.h"
#include "platform/foundation/PredicateEvaluationError.h"
#include "platform/foundation/PredicateFormat.h"

#include <algorithm>

namespace foundation {

namespace {

// Archive keys. Each kind writes only the keys for the fields it uses, and decode reads back the
// same set.
constexpr char typeKey[] = "NSExpressionType";
constexpr char constantValueKey[] = "NSConstantValue";
constexpr char keyPathKey[] = "NSKeyPath";
constexpr char functionKey[] = "NSFunction";
constexpr char argumentsKey[] = "NSArguments";
constexpr char collectionKey[] = "NSCollection";
constexpr char variableKey[] = "NSVariable";
constexpr char leftExpressionKey[] = "NSLeftExpression";
constexpr char rightExpressionKey[] = "NSRightExpression";
constexpr char subqueryCollectionKey[] = "NSSubqueryCollection";
constexpr char predicateKey[] = "NSPredicate";
constexpr char trueExpressionKey[] = "NSTrueExpression";
constexpr char falseExpressionKey[] = "NSFalseExpression";

// The function names that evaluation and printing recognize.
constexpr char castFunction[] = "castObject:toType:";
constexpr char nowFunction[] = "now";
constexpr char addFunction[] = "add:to:";
constexpr char subtractFunction[] = "from:subtract:";

// Maps a stored integer to a known kind. Values that name no enumerator give nothing, so decode
// can reject them.
std::optional<NSExpressionType> knownExpressionType(std::int64_t value) noexcept {
    switch (static_cast<NSExpressionType>(value)) {
    case NSExpressionType::constantValue:
    case NSExpressionType::evaluatedObject:
    case NSExpressionType::variable:
    case NSExpressionType::keyPath:
    case NSExpressionType::function:
    case NSExpressionType::unionSet:
    case NSExpressionType::intersectSet:
    case NSExpressionType::minusSet:
    case NSExpressionType::subquery:
    case NSExpressionType::aggregate:
    case NSExpressionType::anyKey:
    case NSExpressionType::conditional: return static_cast<NSExpressionType>(value);
    }
    // Any value the switch does not name ends here.
    return std::nullopt;
}

// The functions written between their two arguments, with their operator.
const char *infixOperator(const std::string &function) noexcept {
    // Only these four names print between their operands. Of them, evaluateFunction computes only
    // add and subtract.
    if (function == addFunction)
        return "+";
    if (function == subtractFunction)
        return "-";
    if (function == "multiply:by:")
        return "*";
    if (function == "divide:by:")
        return "/";
    return nullptr;
}

template <typename T>
bool pointeesEqual(const std::shared_ptr<const T> &a, const std::shared_ptr<const T> &b) {
    // Two nulls are equal, and so are two pointers to the same object. Otherwise both must be
    // non-null and deeply equal.
    return a == b || (a && b && a->isEqual(*b));
}

// Follows a dotted path through nested dictionaries. For example, "a.b" on {a: {b: 1}} looks up
// "a", steps into its dictionary, then returns the entry under "b", which is 1.
std::optional<Value> valueAtKeyPath(const Dictionary *object, std::string_view keyPath) {
    const Dictionary *current = object;
    for (std::size_t start = 0;;) {
        if (current == nullptr)
            return std::nullopt;
        // When no dot is left, find returns npos, and min clamps it to the path's end so the last
        // segment runs to the end.
        const std::size_t dot = std::min(keyPath.find('.', start), keyPath.size());
        auto entry = current->find(keyPath.substr(start, dot - start));
        if (entry == current->end())
            return std::nullopt;
        // The last segment's value is returned whatever its kind.
        if (dot == keyPath.size())
            return entry->second;
        // A value that is not a dictionary yields null here, so the next pass returns nothing
        // instead of descending.
        current = entry->second.asDictionary();
        start = dot + 1;
    }
}

} // namespace

// A single empty string, so accessors can return a reference when the kind has no name.
const std::string &NSExpression::empty() noexcept {
    static const std::string none;
    return none;
}

// Nothing is a valid constant; it prints, compares and archives as the absence of a value.
std::shared_ptr<const NSExpression> NSExpression::expressionForConstantValue(std::optional<Value> value) {
    auto expression = new NSExpression(NSExpressionType::constantValue);
    expression->constant_ = std::move(value);
    return std::shared_ptr<const NSExpression>(expression);
}

std::shared_ptr<const NSExpression> NSExpression::expressionForEvaluatedObject() {
    return std::shared_ptr<const NSExpression>(new NSExpression(NSExpressionType::evaluatedObject));
}

std::shared_ptr<const NSExpression> NSExpression::expressionForVariable(std::string name) {
    auto expression = new NSExpression(NSExpressionType::variable);
    expression->name_ = std::move(name);
    return std::shared_ptr<const NSExpression>(expression);
}

std::shared_ptr<const NSExpression> NSExpression::expressionForKeyPath(std::string keyPath) {
    auto expression = new NSExpression(NSExpressionType::keyPath);
    expression->name_ = std::move(keyPath);
    return std::shared_ptr<const NSExpression>(expression);
}

std::shared_ptr<const NSExpression> NSExpression::expressionForFunction(std::string name, Expressions arguments) {
    // Null arguments are rejected here, because evaluation, printing and equality dereference each
    // one.
    NSParameterAssert(std::ranges::none_of(arguments, [](const auto &argument) { return argument == nullptr; }));
    auto expression = new NSExpression(NSExpressionType::function);
    expression->name_ = std::move(name);
    expression->expressions_ = std::move(arguments);
    return std::shared_ptr<const NSExpression>(expression);
}

std::shared_ptr<const NSExpression> NSExpression::expressionForAggregate(Expressions subexpressions) {
    NSParameterAssert(std::ranges::none_of(subexpressions, [](const auto &element) { return element == nullptr; }));
    auto expression = new NSExpression(NSExpressionType::aggregate);
    expression->expressions_ = std::move(subexpressions);
    return std::shared_ptr<const NSExpression>(expression);
}

// Shared by the three set factories. Both operands are required, since description dereferences
// them.
std::shared_ptr<const NSExpression> NSExpression::setExpression(NSExpressionType type,
                                                                std::shared_ptr<const NSExpression> left,
                                                                std::shared_ptr<const NSExpression> right) {
    NSParameterAssert(left != nullptr && right != nullptr);
    auto expression = new NSExpression(type);
    expression->first_ = std::move(left);
    expression->second_ = std::move(right);
    return std::shared_ptr<const NSExpression>(expression);
}

std::shared_ptr<const NSExpression> NSExpression::expressionForUnionSet(std::shared_ptr<const NSExpression> left,
                                                                        std::shared_ptr<const NSExpression> right) {
    return setExpression(NSExpressionType::unionSet, std::move(left), std::move(right));
}

std::shared_ptr<const NSExpression> NSExpression::expressionForIntersectSet(std::shared_ptr<const NSExpression> left,
                                                                            std::shared_ptr<const NSExpression> right) {
    return setExpression(NSExpressionType::intersectSet, std::move(left), std::move(right));
}

std::shared_ptr<const NSExpression> NSExpression::expressionForMinusSet(std::shared_ptr<const NSExpression> left,
                                                                        std::shared_ptr<const NSExpression> right) {
    return setExpression(NSExpressionType::minusSet, std::move(left), std::move(right));
}

// Stores the collection in first_ and the variable name in name_, alongside the predicate.
std::shared_ptr<const NSExpression> NSExpression::expressionForSubquery(std::shared_ptr<const NSExpression> collection,
                                                                        std::string variable,
                                                                        std::shared_ptr<const NSPredicate> predicate) {
    NSParameterAssert(collection != nullptr && predicate != nullptr);
    auto expression = new NSExpression(NSExpressionType::subquery);
    expression->first_ = std::move(collection);
    expression->name_ = std::move(variable);
    expression->predicate_ = std::move(predicate);
    return std::shared_ptr<const NSExpression>(expression);
}

std::shared_ptr<const NSExpression> NSExpression::expressionForAnyKey() {
    return std::shared_ptr<const NSExpression>(new NSExpression(NSExpressionType::anyKey));
}

// Stores the branches in first_ and second_, which trueExpression and falseExpression then expose.
std::shared_ptr<const NSExpression>
NSExpression::expressionForConditional(std::shared_ptr<const NSPredicate> predicate,
                                       std::shared_ptr<const NSExpression> trueExpression,
                                       std::shared_ptr<const NSExpression> falseExpression) {
    NSParameterAssert(predicate != nullptr && trueExpression != nullptr && falseExpression != nullptr);
    auto expression = new NSExpression(NSExpressionType::conditional);
    expression->predicate_ = std::move(predicate);
    expression->first_ = std::move(trueExpression);
    expression->second_ = std::move(falseExpression);
    return std::shared_ptr<const NSExpression>(expression);
}

// Function expressions share expressions_ with aggregates, so each accessor checks the kind first.
const NSExpression::Expressions &NSExpression::arguments() const noexcept {
    static const Expressions none;
    return type_ == NSExpressionType::function ? expressions_ : none;
}

const NSExpression::Expressions &NSExpression::collection() const noexcept {
    static const Expressions none;
    return type_ == NSExpressionType::aggregate ? expressions_ : none;
}

// Subqueries keep their variable in name_ too, so both kinds report it.
const std::string &NSExpression::variable() const noexcept {
    return type_ == NSExpressionType::variable || type_ == NSExpressionType::subquery ? name_ : empty();
}

namespace {

bool isSetExpression(NSExpressionType type) noexcept {
    return type == NSExpressionType::unionSet || type == NSExpressionType::intersectSet ||
           type == NSExpressionType::minusSet;
}

const std::shared_ptr<const NSExpression> &noExpression() noexcept {
    static const std::shared_ptr<const NSExpression> none;
    return none;
}

} // namespace

// first_ also serves subqueries and conditionals, so the operands are exposed only for set kinds.
const std::shared_ptr<const NSExpression> &NSExpression::leftExpression() const noexcept {
    return isSetExpression(type_) ? first_ : noExpression();
}

const std::shared_ptr<const NSExpression> &NSExpression::rightExpression() const noexcept {
    return isSetExpression(type_) ? second_ : noExpression();
}

const std::shared_ptr<const NSExpression> &NSExpression::subqueryCollection() const noexcept {
    return type_ == NSExpressionType::subquery ? first_ : noExpression();
}

const std::shared_ptr<const NSExpression> &NSExpression::trueExpression() const noexcept {
    return type_ == NSExpressionType::conditional ? first_ : noExpression();
}

const std::shared_ptr<const NSExpression> &NSExpression::falseExpression() const noexcept {
    return type_ == NSExpressionType::conditional ? second_ : noExpression();
}

// Evaluates against a dictionary, which may be null. Only constants, key paths, functions and
// aggregates have values; every other kind throws.
std::optional<Value> NSExpression::expressionValueWithObject(const Dictionary *object) const {
    switch (type_) {
    case NSExpressionType::constantValue: return constant_;
    case NSExpressionType::keyPath: return valueAtKeyPath(object, name_);
    case NSExpressionType::function: return evaluateFunction(object);
    // Builds an array of the elements' values in order.
    case NSExpressionType::aggregate: {
        Array elements;
        elements.reserve(expressions_.size());
        for (const auto &element : expressions_)
            elements.push_back(element->expressionValueWithObject(object).value_or(Value()));
        return Value(std::move(elements));
    }
    // SELF, variables, set operations, subqueries, ANYKEY and conditionals are not evaluated.
    default:
        throw PredicateEvaluationError("Error evaluating " + description() +
                                       ": expressions of this kind are not evaluated");
    }
}

// Evaluates now, CAST and the integer or floating add and subtract; any other name throws.
std::optional<Value> NSExpression::evaluateFunction(const Dictionary *object) const {
    auto fail = [this](const std::string &reason) -> PredicateEvaluationError {
        return PredicateEvaluationError("Error evaluating " + description() + ": " + reason);
    };
    // Checks the argument count before any argument is evaluated.
    auto expectArguments = [&](std::size_t count) {
        if (expressions_.size() != count)
            throw fail("the function \"" + name_ + "\" takes " + std::to_string(count) + " arguments, not " +
                       std::to_string(expressions_.size()));
    };

    // Takes no arguments and returns the current date.
    if (name_ == nowFunction) {
        expectArguments(0);
        return Value(Date::now());
    }
    // The type argument is evaluated like any other expression and must yield the text "NSNumber"
    // or "NSDate".
    if (name_ == castFunction) {
        expectArguments(2);
        std::optional<Value> value = expressions_[0]->expressionValueWithObject(object);
        std::optional<Value> type = expressions_[1]->expressionValueWithObject(object);
        // A missing value, or one that is not a text, counts as an invalid type name.
        const std::string *typeName = type ? type->asString() : nullptr;
        if (typeName == nullptr || (*typeName != "NSNumber" && *typeName != "NSDate"))
            throw fail("the type of a cast must be \"NSNumber\" or \"NSDate\"");
        // The type name is checked first, so a cast of nothing with a bad type still throws. With
        // a valid type, nothing casts to nothing.
        if (!value)
            return std::nullopt;
        const Date *date = value->asDate();
        const std::optional<NSNumber> number = NSNumber::fromValue(*value);
        // A date becomes its seconds since the reference date; a number keeps its own value.
        if (*typeName == "NSNumber" && (date || number))
            return date ? Value(date->timeIntervalSinceReferenceDate()) : number->value();
        // A number becomes the date that many seconds from the reference date; for example, 60
        // becomes Date(60.0). A date is returned unchanged.
        if (*typeName == "NSDate" && (date || number))
            return date ? *value : Value(Date(number->doubleValue()));
        // Reached for values that are neither dates nor accepted by NSNumber::fromValue.
        throw fail("cannot cast " + formatConstant(value) + " to " + *typeName);
    }
    // Both operands must convert through NSNumber::fromValue; nothing on either side throws.
    if (name_ == addFunction || name_ == subtractFunction) {
        expectArguments(2);
        std::optional<Value> left = expressions_[0]->expressionValueWithObject(object);
        std::optional<Value> right = expressions_[1]->expressionValueWithObject(object);
        std::optional<NSNumber> a = left ? NSNumber::fromValue(*left) : std::nullopt;
        std::optional<NSNumber> b = right ? NSNumber::fromValue(*right) : std::nullopt;
        if (!a || !b)
            throw fail("the operands must be numbers");
        const bool add = name_ == addFunction;
        // Two integers stay integral, and the overflow builtins detect results outside int64. For
        // example, INT64_MAX + 1 throws here.
        if (!a->isFloatingPoint() && !b->isFloatingPoint()) {
            std::int64_t result = 0;
            if (add ? __builtin_add_overflow(a->integerValue(), b->integerValue(), &result)
                    : __builtin_sub_overflow(a->integerValue(), b->integerValue(), &result))
                throw fail("the result is out of the integer range");
            return Value(result);
        }
        // With any floating operand both sides become doubles; for example, 1 + 2.5 gives 3.5.
        return Value(add ? a->doubleValue() + b->doubleValue() : a->doubleValue() - b->doubleValue());
    }
    // Names that are only printed, such as multiply:by:, fail here.
    throw fail("the function \"" + name_ + "\" is not evaluated");
}

// Builds the format text recursively from each subexpression's description.
std::string NSExpression::description() const {
    auto join = [](const Expressions &expressions) {
        std::string text;
        for (const auto &expression : expressions)
            text += (text.empty() ? "" : ", ") + expression->description();
        return text;
    };
    switch (type_) {
    case NSExpressionType::constantValue: return formatConstant(constant_);
    case NSExpressionType::evaluatedObject: return "SELF";
    case NSExpressionType::variable: return "$" + name_;
    case NSExpressionType::keyPath: return name_;
    case NSExpressionType::function: {
        // A two-argument cast prints in the CAST(value, type) form; other arities fall through to
        // the generic form.
        if (name_ == castFunction && expressions_.size() == 2)
            return "CAST(" + join(expressions_) + ")";
        // Only two-argument functions print infix; other arities use the name-and-arguments form.
        if (const char *infix = infixOperator(name_); infix && expressions_.size() == 2) {
            // A nested infix operand is parenthesized to keep the grouping. For example,
            // add(multiply(a, b), c) prints "(a * b) + c".
            auto operand = [](const NSExpression &argument) {
                const bool nested = argument.type_ == NSExpressionType::function && infixOperator(argument.name_) &&
                                    argument.expressions_.size() == 2;
                return nested ? "(" + argument.description() + ")" : argument.description();
            };
            return operand(*expressions_[0]) + " " + infix + " " + operand(*expressions_[1]);
        }
        // The stored function name is printed as it is, with the arguments joined by commas.
        return name_ + "(" + join(expressions_) + ")";
    }
    case NSExpressionType::unionSet: return first_->description() + " UNION " + second_->description();
    case NSExpressionType::intersectSet: return first_->description() + " INTERSECT " + second_->description();
    case NSExpressionType::minusSet: return first_->description() + " MINUS " + second_->description();
    case NSExpressionType::subquery:
        // The subquery's predicate prints through its own predicateFormat.
        return "SUBQUERY(" + first_->description() + ", $" + name_ + ", " + predicate_->predicateFormat() + ")";
    case NSExpressionType::aggregate: return "{" + join(expressions_) + "}";
    case NSExpressionType::anyKey: return "ANYKEY";
    case NSExpressionType::conditional:
        return "TERNARY(" + predicate_->predicateFormat() + ", " + first_->description() + ", " +
               second_->description() + ")";
    }
    // Reached only for a type value that none of the cases name.
    return "?";
}

// Compares every field, including those the kind does not use. Those hold their defaults, so they
// compare equal between two expressions of the same kind.
bool NSExpression::isEqual(const NSExpression &other) const {
    return type_ == other.type_ && constant_ == other.constant_ && name_ == other.name_ &&
           std::ranges::equal(expressions_, other.expressions_, pointeesEqual<NSExpression>) &&
           pointeesEqual(first_, other.first_) && pointeesEqual(second_, other.second_) &&
           pointeesEqual(predicate_, other.predicate_);
}

const NSCodingClass &NSExpression::codingClass() {
    static const NSCodingClass expressionClass("NSExpression", &NSExpression::decode);
    return expressionClass;
}

// Writes the type, then only the keys the kind uses.
void NSExpression::encodeWithCoder(NSKeyedArchiver &coder) const {
    coder.encodeInt64(static_cast<std::int64_t>(type_), typeKey);
    switch (type_) {
    // A constant of nothing writes no value key, and decode then reads back nothing.
    case NSExpressionType::constantValue:
        if (constant_)
            coder.encodeValue(*constant_, constantValueKey);
        break;
    case NSExpressionType::keyPath: coder.encodeString(name_, keyPathKey); break;
    case NSExpressionType::function:
        coder.encodeString(name_, functionKey);
        coder.encodeArrayOfObjects(expressions_, argumentsKey);
        break;
    case NSExpressionType::aggregate: coder.encodeArrayOfObjects(expressions_, collectionKey); break;
    case NSExpressionType::variable: coder.encodeString(name_, variableKey); break;
    case NSExpressionType::unionSet:
    case NSExpressionType::intersectSet:
    case NSExpressionType::minusSet:
        coder.encodeObject(first_, leftExpressionKey);
        coder.encodeObject(second_, rightExpressionKey);
        break;
    case NSExpressionType::subquery:
        coder.encodeObject(first_, subqueryCollectionKey);
        coder.encodeString(name_, variableKey);
        coder.encodeObject(predicate_, predicateKey);
        break;
    case NSExpressionType::conditional:
        coder.encodeObject(predicate_, predicateKey);
        coder.encodeObject(first_, trueExpressionKey);
        coder.encodeObject(second_, falseExpressionKey);
        break;
    case NSExpressionType::evaluatedObject:
    // These kinds carry only their type.
    case NSExpressionType::anyKey: break;
    }
}

// Checks the stored type before reading any field, then reads the keys that kind uses. A required
// key that is missing fails with its name.
std::shared_ptr<const NSCoding> NSExpression::decode(const NSKeyedUnarchiver &coder) {
    const std::int64_t storedType = coder.decodeInt64(typeKey);
    const std::optional<NSExpressionType> type = knownExpressionType(storedType);
    // The value is read before the presence check; a missing key or an unknown value both fail,
    // and the message shows the read value.
    if (!coder.containsValueForKey(typeKey) || !type)
        coder.failWithError("an expression has the unknown type " + std::to_string(storedType));

    // Each helper fails with the missing key's name, so the message points at the absent field.
    auto text = [&](const char *key) {
        std::optional<std::string> value = coder.decodeString(key);
        if (!value)
            coder.failWithError(std::string("an expression lacks its ") + key);
        return std::move(*value);
    };
    // Decodes a subexpression of the same class.
    auto expression = [&](const char *key) {
        auto value = coder.decodeObjectOfClass<NSExpression>(key);
        if (!value)
            coder.failWithError(std::string("an expression lacks its ") + key);
        return value;
    };
    auto expressions = [&](const char *key) {
        auto values = coder.decodeArrayOfObjectsOfClass<NSExpression>(key);
        if (!values)
            coder.failWithError(std::string("an expression lacks its ") + key);
        return std::move(*values);
    };
    // Subqueries and conditionals share the one predicate key.
    auto predicate = [&] {
        auto value = coder.decodeObjectOfClass<NSPredicate>(predicateKey);
        if (!value)
            coder.failWithError("an expression lacks its predicate");
        return value;
    };

    // Built mutable so that its fields can be filled; it is returned as a const NSCoding.
    auto decoded = std::shared_ptr<NSExpression>(new NSExpression(*type));
    switch (*type) {
    // A constant's value is optional: a missing key decodes as nothing and does not fail.
    case NSExpressionType::constantValue: decoded->constant_ = coder.decodeValue(constantValueKey); break;
    case NSExpressionType::keyPath: decoded->name_ = text(keyPathKey); break;
    case NSExpressionType::function:
        decoded->name_ = text(functionKey);
        decoded->expressions_ = expressions(argumentsKey);
        break;
    case NSExpressionType::aggregate: decoded->expressions_ = expressions(collectionKey); break;
    case NSExpressionType::variable: decoded->name_ = text(variableKey); break;
    case NSExpressionType::unionSet:
    case NSExpressionType::intersectSet:
    case NSExpressionType::minusSet:
        decoded->first_ = expression(leftExpressionKey);
        decoded->second_ = expression(rightExpressionKey);
        break;
    case NSExpressionType::subquery:
        decoded->first_ = expression(subqueryCollectionKey);
        decoded->name_ = text(variableKey);
        decoded->predicate_ = predicate();
        break;
    case NSExpressionType::conditional:
        decoded->predicate_ = predicate();
        decoded->first_ = expression(trueExpressionKey);
        decoded->second_ = expression(falseExpressionKey);
        break;
    case NSExpressionType::evaluatedObject:
    case NSExpressionType::anyKey: break;
    }
    // The factories' null assertions are not run; the key checks above stand in for them.
    return decoded;
}

} // namespace foundation
