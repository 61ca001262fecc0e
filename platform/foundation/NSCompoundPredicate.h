#pragma once

#include "platform/foundation/NSPredicate.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace foundation {

// The platform's values (which archives store).
enum class NSCompoundPredicateType : std::uint64_t { notPredicateType = 0, andPredicateType = 1, orPredicateType = 2 };

// AND, OR or NOT over subpredicates.
//
// NOT over several subpredicates means that none of them holds: NOT (s1 OR s2 ...), never NOT s1 alone.
// Evaluation stops at the first subpredicate that decides; a compound without subpredicates is not
// evaluated (PredicateEvaluationError), nor is one with a subpredicate that is not.
class NSCompoundPredicate final : public NSPredicate {
public:
    using Subpredicates = std::vector<std::shared_ptr<const NSPredicate>>;

    static std::shared_ptr<const NSCompoundPredicate> predicateWithType(NSCompoundPredicateType type,
                                                                        Subpredicates subpredicates);
    static std::shared_ptr<const NSCompoundPredicate> andPredicateWithSubpredicates(Subpredicates subpredicates);
    static std::shared_ptr<const NSCompoundPredicate> orPredicateWithSubpredicates(Subpredicates subpredicates);
    static std::shared_ptr<const NSCompoundPredicate>
    notPredicateWithSubpredicate(std::shared_ptr<const NSPredicate> predicate);

    NSCompoundPredicateType compoundPredicateType() const noexcept { return type_; }
    const Subpredicates &subpredicates() const noexcept { return subpredicates_; }

    std::string predicateFormat() const override;
    bool evaluateWithObject(const Dictionary &object) const override;
    bool isEqual(const NSPredicate &other) const override;

    static const NSCodingClass &codingClass();
    const NSCodingClass &classForCoder() const override { return codingClass(); }
    void encodeWithCoder(NSKeyedArchiver &coder) const override;

private:
    NSCompoundPredicate(NSCompoundPredicateType type, Subpredicates subpredicates) noexcept
        : type_(type), subpredicates_(std::move(subpredicates)) {}
    static std::shared_ptr<const NSCoding> decode(const NSKeyedUnarchiver &coder);

    NSCompoundPredicateType type_;
    Subpredicates subpredicates_;
};

} // namespace foundation
