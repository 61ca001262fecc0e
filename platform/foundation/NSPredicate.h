#pragma once

#include "platform/foundation/NSCoding.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>

namespace foundation {

// An immutable condition over an object. The model's predicates are comparisons (NSComparisonPredicate),
// AND, OR and NOT over other predicates (NSCompoundPredicate) and the constant true and false predicates.
// Allowing this class when unarchiving allows all of them.
class NSPredicate : public NSCoding {
public:
    // TRUEPREDICATE or FALSEPREDICATE.
    static std::shared_ptr<const NSPredicate> predicateWithValue(bool value);

    // The predicate in predicate format notation, e.g. "title == \"a\" AND rating > 3".
    virtual std::string predicateFormat() const = 0;
    std::string description() const { return predicateFormat(); }

    // Whether the object, given as key → value, satisfies the predicate. Throws PredicateEvaluationError
    // for what the model does not evaluate (see NSComparisonPredicate and NSCompoundPredicate).
    virtual bool evaluateWithObject(const Dictionary &object) const = 0;

    // Structural equality.
    virtual bool isEqual(const NSPredicate &other) const = 0;
    bool operator==(const NSPredicate &other) const { return isEqual(other); }

    static const NSCodingClass &codingClass();
};

} // namespace foundation
