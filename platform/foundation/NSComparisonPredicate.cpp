/*
 * Implements a comparison predicate of a left and right expression, a modifier, an operator,
 * options and, for the custom-selector operator, a selector. It can print itself in predicate
 * format, evaluate itself against a dictionary, test equality and archive or unarchive itself.
 * Evaluation rejects unsupported modifiers, options and operators before computing both expression
 * values, then dispatches on the operator. Numbers compare through NSNumber, strings by bytes and
 * dates by order, and LIKE uses a wildcard matcher over decoded characters. Decoding checks each
 * stored number's range before building the predicate.
 */
#include "platform/foundation/NSComparisonPredicate.h"

#include "platform/foundation/Assertion.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/PredicateEvaluationError.h"
#include "platform/foundation/PredicateFormat.h"

#include <algorithm>
#include <vector>

namespace foundation {

namespace {

// These archive keys are shared by encodeWithCoder and decode, so changing one breaks reading
// existing archives.
constexpr char leftExpressionKey[] = "NSLeftExpression";
constexpr char rightExpressionKey[] = "NSRightExpression";
constexpr char modifierKey[] = "NSComparisonPredicateModifier";
constexpr char operatorTypeKey[] = "NSPredicateOperatorType";
constexpr char optionsKey[] = "NSOptions";
constexpr char customSelectorKey[] = "NSCustomSelector";

// Used by decode as a mask: any option bit outside it is refused.
constexpr std::uint64_t allOptions = 7;

// The operator's word in predicate format notation; null for a value that is no operator.
const char *operatorWord(NSPredicateOperatorType type) noexcept {
    // Values outside the enum fall through to null, which both the factory assertion and decode
    // use to reject unknown operator numbers.
    switch (type) {
    case NSPredicateOperatorType::lessThan: return "<";
    case NSPredicateOperatorType::lessThanOrEqualTo: return "<=";
    case NSPredicateOperatorType::greaterThan: return ">";
    case NSPredicateOperatorType::greaterThanOrEqualTo: return ">=";
    case NSPredicateOperatorType::equalTo: return "==";
    case NSPredicateOperatorType::notEqualTo: return "!=";
    case NSPredicateOperatorType::matches: return "MATCHES";
    case NSPredicateOperatorType::like: return "LIKE";
    case NSPredicateOperatorType::beginsWith: return "BEGINSWITH";
    case NSPredicateOperatorType::endsWith: return "ENDSWITH";
    case NSPredicateOperatorType::in: return "IN";
    case NSPredicateOperatorType::customSelector: return "CUSTOMSELECTOR";
    case NSPredicateOperatorType::contains: return "CONTAINS";
    case NSPredicateOperatorType::between: return "BETWEEN";
    }
    return nullptr;
}

bool valuesEqual(const std::optional<Value> &a, const std::optional<Value> &b) {
    // Two absent values are equal, and an absent value never equals a present one.
    if (!a || !b)
        return !a && !b;
    // When both sides convert to NSNumber, isEqualToNumber decides; otherwise Value's own equality
    // does.
    auto x = NSNumber::fromValue(*a), y = NSNumber::fromValue(*b);
    if (x && y)
        return x->isEqualToNumber(*y);
    return *a == *b;
}

// The characters of a text; a byte that starts no well-formed UTF-8 sequence stands for itself, apart
// from every character.
std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3 and 11110xxx gives 4; a continuation byte or a higher lead gives 0.
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        // Only the payload bits of the lead are kept; each continuation byte then adds 6 more
        // bits.
        char32_t character = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool wellFormed = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            character = character << 6 | (next & 0x3F);
        }
        // The high bit set on a malformed lead keeps it distinct from every decoded character; a
        // stray 0xE9 becomes 0x800000E9 and matches only another stray 0xE9.
        result.push_back(wellFormed ? character : 0x80000000u | lead);
        // On a malformed sequence only one byte is consumed, so the bytes after it are examined
        // again as possible leads.
        i += wellFormed ? length : 1;
    }
    return result;
}

// "*" matches any run of characters, "?" one character. Backtracks only to the last "*", so the time is
// bounded by the product of the two lengths.
bool like(std::string_view text, std::string_view pattern) {
    const std::vector<char32_t> t = characters(text), p = characters(pattern);
    // star equal to p.size() means no "*" has been seen yet; mark is the text position where the
    // last "*" began matching.
    std::size_t ti = 0, pi = 0, star = p.size(), mark = 0;
    while (ti < t.size()) {
        // Each "*" first tries to match an empty run and grows only when a later mismatch forces
        // it.
        if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            mark = ti;
        } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (star != p.size()) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the text.
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

} // namespace

NSComparisonPredicate::NSComparisonPredicate(std::shared_ptr<const NSExpression> left,
                                             std::shared_ptr<const NSExpression> right,
                                             NSComparisonPredicateModifier modifier, NSPredicateOperatorType type,
                                             NSComparisonPredicateOptions options, std::string customSelector) noexcept
    : left_(std::move(left)), right_(std::move(right)), modifier_(modifier), operator_(type), options_(options),
      customSelector_(std::move(customSelector)) {}

std::shared_ptr<const NSComparisonPredicate> NSComparisonPredicate::predicateWithLeftExpression(
    std::shared_ptr<const NSExpression> left, std::shared_ptr<const NSExpression> right,
    NSComparisonPredicateModifier modifier, NSPredicateOperatorType type, NSComparisonPredicateOptions options) {
    NSParameterAssert(left != nullptr && right != nullptr);
    // The custom-selector operator is only built through the selector overload, and operatorWord
    // rejects values outside the enum.
    NSParameterAssert(type != NSPredicateOperatorType::customSelector && operatorWord(type) != nullptr);
    return std::shared_ptr<const NSComparisonPredicate>(
        new NSComparisonPredicate(std::move(left), std::move(right), modifier, type, options, {}));
}

std::shared_ptr<const NSComparisonPredicate> NSComparisonPredicate::predicateWithLeftExpression(
    std::shared_ptr<const NSExpression> left, std::shared_ptr<const NSExpression> right, std::string customSelector) {
    NSParameterAssert(left != nullptr && right != nullptr && !customSelector.empty());
    return std::shared_ptr<const NSComparisonPredicate>(new NSComparisonPredicate(
        std::move(left), std::move(right), NSComparisonPredicateModifier::direct,
        NSPredicateOperatorType::customSelector, NSComparisonPredicateOptions::none, std::move(customSelector)));
}

std::string NSComparisonPredicate::predicateFormat() const {
    std::string text = modifier_ == NSComparisonPredicateModifier::any   ? "ANY "
                       : modifier_ == NSComparisonPredicateModifier::all ? "ALL "
                                                                         : "";
    text += left_->description() + " ";
    text += operator_ == NSPredicateOperatorType::customSelector ? customSelector_ : operatorWord(operator_);
    // Options print as letters in a fixed order, so caseInsensitive together with normalized gives
    // "[cn]".
    if (options_ != NSComparisonPredicateOptions::none) {
        text += "[";
        text += hasOption(options_, NSComparisonPredicateOptions::caseInsensitive) ? "c" : "";
        text += hasOption(options_, NSComparisonPredicateOptions::diacriticInsensitive) ? "d" : "";
        text += hasOption(options_, NSComparisonPredicateOptions::normalized) ? "n" : "";
        text += "]";
    }
    return text + " " + right_->description();
}

bool NSComparisonPredicate::evaluateWithObject(const Dictionary &object) const {
    // This builds the error without throwing it, so each call site throws; the message embeds the
    // printed predicate.
    auto fail = [this](const std::string &reason) {
        return PredicateEvaluationError("Error evaluating " + predicateFormat() + ": " + reason);
    };
    if (modifier_ != NSComparisonPredicateModifier::direct)
        throw fail("ANY and ALL comparisons are not evaluated");
    if (hasOption(options_, NSComparisonPredicateOptions::caseInsensitive) ||
        hasOption(options_, NSComparisonPredicateOptions::diacriticInsensitive))
        throw fail("case- and diacritic-insensitive comparisons are not evaluated");
    if (operator_ == NSPredicateOperatorType::matches || operator_ == NSPredicateOperatorType::customSelector)
        throw fail("this operator is not evaluated");

    // An empty optional stands for an absent value, which most operators treat as a false result
    // rather than an error.
    const std::optional<Value> left = left_->expressionValueWithObject(&object);
    const std::optional<Value> right = right_->expressionValueWithObject(&object);

    // Numbers are compared first, then strings byte by byte, then dates; mixed or other kinds
    // throw. An unordered result makes every ordering test false.
    auto order = [&](const Value &a, const Value &b) -> std::partial_ordering {
        auto x = NSNumber::fromValue(a), y = NSNumber::fromValue(b);
        if (x && y)
            return x->compare(*y);
        if (a.asString() && b.asString())
            return *a.asString() <=> *b.asString();
        if (a.asDate() && b.asDate())
            return *a.asDate() <=> *b.asDate();
        throw fail("cannot compare " + formatConstant(a) + " with " + formatConstant(b));
    };
    // An absent side yields nulls, so the operator returns false; two present values that are not
    // both strings throw.
    auto texts = [&](const char *what) -> std::pair<const std::string *, const std::string *> {
        if (!left || !right)
            return {nullptr, nullptr};
        if (!left->asString() || !right->asString())
            throw fail(std::string(what) + " compares texts, not " + formatConstant(left) + " and " +
                       formatConstant(right));
        return {left->asString(), right->asString()};
    };
    auto elementOf = [&](const Value &element, const Array &array) {
        return std::ranges::any_of(array, [&](const Value &candidate) { return valuesEqual(element, candidate); });
    };

    switch (operator_) {
    // An absent operand gives false without calling order.
    case NSPredicateOperatorType::lessThan: return left && right && order(*left, *right) < 0;
    case NSPredicateOperatorType::lessThanOrEqualTo: return left && right && order(*left, *right) <= 0;
    case NSPredicateOperatorType::greaterThan: return left && right && order(*left, *right) > 0;
    case NSPredicateOperatorType::greaterThanOrEqualTo: return left && right && order(*left, *right) >= 0;
    case NSPredicateOperatorType::equalTo: return valuesEqual(left, right);
    case NSPredicateOperatorType::notEqualTo: return !valuesEqual(left, right);
    case NSPredicateOperatorType::like: {
        auto [text, pattern] = texts("LIKE");
        return text && like(*text, *pattern);
    }
    case NSPredicateOperatorType::beginsWith: {
        auto [text, prefix] = texts("BEGINSWITH");
        return text && text->starts_with(*prefix);
    }
    case NSPredicateOperatorType::endsWith: {
        auto [text, suffix] = texts("ENDSWITH");
        return text && text->ends_with(*suffix);
    }
    // An array on the left means a membership test, otherwise a substring test: ["a","b"] CONTAINS
    // "b" and "abc" CONTAINS "bc" are both true.
    case NSPredicateOperatorType::contains:
        if (left && left->asArray() && right)
            return elementOf(*right, *left->asArray());
        if (auto [text, part] = texts("CONTAINS"); text)
            return text->find(*part) != std::string::npos;
        return false;
    // IN is CONTAINS with the sides swapped: an array on the right is searched for the left, or
    // the right text for the left text.
    case NSPredicateOperatorType::in:
        if (right && right->asArray() && left)
            return elementOf(*left, *right->asArray());
        if (auto [text, whole] = texts("IN"); text)
            return whole->find(*text) != std::string::npos;
        return false;
    case NSPredicateOperatorType::between: {
        // The bounds must be an array of exactly two, or it throws, even when the left value is
        // absent.
        const Array *bounds = right ? right->asArray() : nullptr;
        if (bounds == nullptr || bounds->size() != 2)
            throw fail("BETWEEN needs an array of two bounds");
        // Both bounds are inclusive, so 5 BETWEEN {1, 5} is true.
        return left && order(*left, (*bounds)[0]) >= 0 && order(*left, (*bounds)[1]) <= 0;
    }
    case NSPredicateOperatorType::matches:
    // These break out of the switch to the throw below, which also catches any value outside the
    // enum.
    case NSPredicateOperatorType::customSelector: break;
    }
    throw fail("this operator is not evaluated");
}

bool NSComparisonPredicate::isEqual(const NSPredicate &other) const {
    // A predicate of another class is never equal; expressions are compared with their own
    // isEqual.
    auto comparison = dynamic_cast<const NSComparisonPredicate *>(&other);
    return comparison != nullptr && modifier_ == comparison->modifier_ && operator_ == comparison->operator_ &&
           options_ == comparison->options_ && customSelector_ == comparison->customSelector_ &&
           left_->isEqual(*comparison->left_) && right_->isEqual(*comparison->right_);
}

const NSCodingClass &NSComparisonPredicate::codingClass() {
    // The function-local static is built once, on first use, and lists no subclasses.
    static const NSCodingClass comparisonClass("NSComparisonPredicate", &NSComparisonPredicate::decode);
    return comparisonClass;
}

void NSComparisonPredicate::encodeWithCoder(NSKeyedArchiver &coder) const {
    coder.encodeObject(left_, leftExpressionKey);
    coder.encodeObject(right_, rightExpressionKey);
    coder.encodeInt64(static_cast<std::int64_t>(modifier_), modifierKey);
    coder.encodeInt64(static_cast<std::int64_t>(operator_), operatorTypeKey);
    coder.encodeInt64(static_cast<std::int64_t>(options_), optionsKey);
    // The selector is written only for the custom-selector operator, which is also the only case
    // where decode reads it.
    if (operator_ == NSPredicateOperatorType::customSelector)
        coder.encodeString(customSelector_, customSelectorKey);
}

std::shared_ptr<const NSCoding> NSComparisonPredicate::decode(const NSKeyedUnarchiver &coder) {
    // Only NSExpression or classes it allows may be instantiated for the two operands.
    auto left = coder.decodeObjectOfClass<NSExpression>(leftExpressionKey);
    auto right = coder.decodeObjectOfClass<NSExpression>(rightExpressionKey);
    if (!left || !right)
        coder.failWithError("a comparison lacks an expression");

    const std::int64_t modifier = coder.decodeInt64(modifierKey);
    // The modifier must lie between 0 and the all modifier.
    if (modifier < 0 || modifier > static_cast<std::int64_t>(NSComparisonPredicateModifier::all))
        coder.failWithError("a comparison has the unknown modifier " + std::to_string(modifier));
    const std::int64_t type = coder.decodeInt64(operatorTypeKey);
    // A missing operator key is refused even when the number decoded for it would name an
    // operator.
    if (!coder.containsValueForKey(operatorTypeKey) ||
        operatorWord(static_cast<NSPredicateOperatorType>(type)) == nullptr)
        coder.failWithError("a comparison has the unknown operator " + std::to_string(type));
    const std::int64_t options = coder.decodeInt64(optionsKey);
    // Negative values are refused before the unsigned cast; 8, for example, fails because 8 & ~7
    // is 8.
    if (options < 0 || (static_cast<std::uint64_t>(options) & ~allOptions) != 0)
        coder.failWithError("a comparison has the unknown options " + std::to_string(options));

    std::string selector;
    // A custom-selector comparison must carry a non-empty selector, just as the selector factory
    // asserts.
    if (static_cast<NSPredicateOperatorType>(type) == NSPredicateOperatorType::customSelector) {
        auto stored = coder.decodeString(customSelectorKey);
        if (!stored || stored->empty())
            coder.failWithError("a custom selector comparison lacks its selector");
        selector = std::move(*stored);
    }
    return std::shared_ptr<const NSComparisonPredicate>(new NSComparisonPredicate(
        std::move(left), std::move(right), static_cast<NSComparisonPredicateModifier>(modifier),
        static_cast<NSPredicateOperatorType>(type), static_cast<NSComparisonPredicateOptions>(options),
        std::move(selector)));
}

} // namespace foundation
