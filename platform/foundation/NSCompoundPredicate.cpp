/*
 * Builds, prints, evaluates, compares and archives AND, OR and NOT predicates over a vector of
 * subpredicates. The factories all funnel into predicateWithType, which checks the type and the
 * subpredicates before constructing. The other methods each switch on the stored type and walk the
 * subpredicates in order. Formatting and equality recurse into each subpredicate's own
 * predicateFormat and isEqual. Archiving writes the type as an integer plus the subpredicate
 * array, and decode rejects types outside the three enumerators before rebuilding.
 */
#include "platform/foundation/NSCompoundPredicate.h"

#include "platform/foundation/Assertion.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/PredicateEvaluationError.h"

#include <algorithm>

namespace foundation {

namespace {

// Archive keys. The decoder must read exactly these keys to restore what encodeWithCoder wrote.
constexpr char typeKey[] = "NSCompoundPredicateType";
constexpr char subpredicatesKey[] = "NSSubpredicates";

} // namespace

// A null subpredicate would be dereferenced by every later method, so both preconditions are
// asserted here. An empty vector is accepted here but fails later, when the predicate is
// evaluated.
std::shared_ptr<const NSCompoundPredicate> NSCompoundPredicate::predicateWithType(NSCompoundPredicateType type,
                                                                                  Subpredicates subpredicates) {
    // The type is checked against the three enumerators, because every switch below handles only
    // those three.
    NSParameterAssert(type == NSCompoundPredicateType::notPredicateType ||
                      type == NSCompoundPredicateType::andPredicateType ||
                      type == NSCompoundPredicateType::orPredicateType);
    NSParameterAssert(std::ranges::none_of(subpredicates, [](const auto &predicate) { return predicate == nullptr; }));
    // The constructor is private, so std::make_shared cannot reach it and the object is built with
    // new.
    return std::shared_ptr<const NSCompoundPredicate>(new NSCompoundPredicate(type, std::move(subpredicates)));
}

std::shared_ptr<const NSCompoundPredicate>
NSCompoundPredicate::andPredicateWithSubpredicates(Subpredicates subpredicates) {
    return predicateWithType(NSCompoundPredicateType::andPredicateType, std::move(subpredicates));
}

std::shared_ptr<const NSCompoundPredicate>
NSCompoundPredicate::orPredicateWithSubpredicates(Subpredicates subpredicates) {
    return predicateWithType(NSCompoundPredicateType::orPredicateType, std::move(subpredicates));
}

std::shared_ptr<const NSCompoundPredicate>
NSCompoundPredicate::notPredicateWithSubpredicate(std::shared_ptr<const NSPredicate> predicate) {
    // Builds a NOT over exactly one subpredicate, which predicateFormat prints without the OR
    // grouping.
    return predicateWithType(NSCompoundPredicateType::notPredicateType, {std::move(predicate)});
}

// Builds the format text by joining the subpredicates with the type's keyword.
std::string NSCompoundPredicate::predicateFormat() const {
    // A nested compound is wrapped in parentheses so that its grouping survives in the text. For
    // example, an AND of (a OR b) and c prints "(a OR b) AND c". Comparisons print bare.
    auto operand = [](const NSPredicate &predicate) {
        const bool compound = dynamic_cast<const NSCompoundPredicate *>(&predicate) != nullptr;
        return compound ? "(" + predicate.predicateFormat() + ")" : predicate.predicateFormat();
    };
    // The separator goes only between operands, so an empty list yields "" and a single one prints
    // alone.
    auto joined = [&](const char *separator) {
        std::string text;
        for (const auto &predicate : subpredicates_)
            text += (text.empty() ? "" : separator) + operand(*predicate);
        return text;
    };
    switch (type_) {
    case NSCompoundPredicateType::andPredicateType: return joined(" AND ");
    case NSCompoundPredicateType::orPredicateType: return joined(" OR ");
    case NSCompoundPredicateType::notPredicateType:
        // One subpredicate prints as "NOT x". Several print as "NOT (a OR b)", which matches
        // none_of in evaluation. With none, the result is "NOT ()".
        return subpredicates_.size() == 1 ? "NOT " + operand(*subpredicates_.front()) : "NOT (" + joined(" OR ") + ")";
    }
    // Reached only if type_ holds a value that none of the cases name.
    return {};
}

bool NSCompoundPredicate::evaluateWithObject(const Dictionary &object) const {
    // An empty list is rejected here, since all_of over nothing would be true and none_of would be
    // true as well.
    if (subpredicates_.empty())
        throw PredicateEvaluationError("Error evaluating a compound predicate without subpredicates");
    // The ranges algorithms stop at the first subpredicate that decides the result, so later ones
    // are not evaluated and cannot throw.
    auto holds = [&](const auto &predicate) { return predicate->evaluateWithObject(object); };
    switch (type_) {
    case NSCompoundPredicateType::andPredicateType: return std::ranges::all_of(subpredicates_, holds);
    case NSCompoundPredicateType::orPredicateType: return std::ranges::any_of(subpredicates_, holds);
    // NOT holds when no subpredicate holds; with one subpredicate, this is plain negation.
    case NSCompoundPredicateType::notPredicateType: return std::ranges::none_of(subpredicates_, holds);
    }
    return false;
}

// Equality depends on order: std::ranges::equal also needs equal lengths, and each pair is
// compared with the subpredicates' own isEqual.
bool NSCompoundPredicate::isEqual(const NSPredicate &other) const {
    auto compound = dynamic_cast<const NSCompoundPredicate *>(&other);
    return compound != nullptr && type_ == compound->type_ &&
           std::ranges::equal(subpredicates_, compound->subpredicates_,
                              [](const auto &a, const auto &b) { return a->isEqual(*b); });
}

const NSCodingClass &NSCompoundPredicate::codingClass() {
    static const NSCodingClass compoundClass("NSCompoundPredicate", &NSCompoundPredicate::decode);
    return compoundClass;
}

void NSCompoundPredicate::encodeWithCoder(NSKeyedArchiver &coder) const {
    // The type is stored as a signed integer; decode reads it back and checks its range.
    coder.encodeInt64(static_cast<std::int64_t>(type_), typeKey);
    coder.encodeArrayOfObjects(subpredicates_, subpredicatesKey);
}

// Rebuilds a compound from an archive, checking the type before decoding the subpredicates.
std::shared_ptr<const NSCoding> NSCompoundPredicate::decode(const NSKeyedUnarchiver &coder) {
    const std::int64_t type = coder.decodeInt64(typeKey);
    // The key must be present and the value must lie between 0 and 2, the values the enumerators
    // hold.
    if (!coder.containsValueForKey(typeKey) || type < 0 ||
        type > static_cast<std::int64_t>(NSCompoundPredicateType::orPredicateType))
        coder.failWithError("a compound predicate has the unknown type " + std::to_string(type));
    // Subpredicates are decoded as NSPredicate objects, so any archived predicate class can appear
    // inside.
    auto subpredicates = coder.decodeArrayOfObjectsOfClass<NSPredicate>(subpredicatesKey);
    if (!subpredicates)
        coder.failWithError("a compound predicate lacks its subpredicates");
    // Goes straight to the constructor: predicateWithType's assertions are skipped, and validation
    // rests on the checks above.
    return std::shared_ptr<const NSCompoundPredicate>(
        new NSCompoundPredicate(static_cast<NSCompoundPredicateType>(type), std::move(*subpredicates)));
}

} // namespace foundation
