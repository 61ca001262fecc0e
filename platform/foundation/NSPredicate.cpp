/*
 * Provides the constant predicates and NSPredicate's coding class. One ValuePredicate type backs
 * both TRUEPREDICATE and FALSEPREDICATE under two archive class names, whose decode functions
 * ignore the coder and return one process-wide instance per value. NSPredicate's coding class gets
 * no decode function of its own and lists the comparison, compound and both constant classes.
 */
#include "platform/foundation/NSPredicate.h"

#include "platform/foundation/NSComparisonPredicate.h"
#include "platform/foundation/NSCompoundPredicate.h"

namespace foundation {

namespace {

// TRUEPREDICATE and FALSEPREDICATE: two archived classes, one implementation.
class ValuePredicate final : public NSPredicate {
public:
    explicit ValuePredicate(bool value) noexcept : value_(value) {}

    static const NSCodingClass &trueClass() {
        // A function-local static is constructed once, on first use, and C++ makes that
        // initialization thread-safe.
        static const NSCodingClass trueClass("NSTruePredicate", [](const NSKeyedUnarchiver &) { return shared(true); });
        return trueClass;
    }
    static const NSCodingClass &falseClass() {
        static const NSCodingClass falseClass("NSFalsePredicate",
                                              [](const NSKeyedUnarchiver &) { return shared(false); });
        return falseClass;
    }

    // Both instances are created on the first call, so every true predicate shares one object, as
    // does every false one.
    static std::shared_ptr<const NSCoding> shared(bool value) {
        static const auto truePredicate = std::make_shared<const ValuePredicate>(true);
        static const auto falsePredicate = std::make_shared<const ValuePredicate>(false);
        return value ? truePredicate : falsePredicate;
    }

    std::string predicateFormat() const override { return value_ ? "TRUEPREDICATE" : "FALSEPREDICATE"; }
    bool evaluateWithObject(const Dictionary &) const override { return value_; }
    // Compares by value, so a separately constructed ValuePredicate still equals the shared one.
    bool isEqual(const NSPredicate &other) const override {
        auto predicate = dynamic_cast<const ValuePredicate *>(&other);
        return predicate != nullptr && predicate->value_ == value_;
    }
    const NSCodingClass &classForCoder() const override { return value_ ? trueClass() : falseClass(); }
    // Nothing is written: the class name from classForCoder alone carries the value.
    void encodeWithCoder(NSKeyedArchiver &) const override {}

private:
    bool value_;
};

} // namespace

std::shared_ptr<const NSPredicate> NSPredicate::predicateWithValue(bool value) {
    // shared always holds a ValuePredicate, which derives from NSPredicate, so a static cast
    // suffices.
    return std::static_pointer_cast<const NSPredicate>(ValuePredicate::shared(value));
}

const NSCodingClass &NSPredicate::codingClass() {
    static const NSCodingClass predicateClass("NSPredicate", nullptr,
                                              {&NSComparisonPredicate::codingClass(),
                                               &NSCompoundPredicate::codingClass(), &ValuePredicate::trueClass(),
                                               &ValuePredicate::falseClass()});
    return predicateClass;
}

} // namespace foundation
