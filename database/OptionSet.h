#pragma once

#include <cstdint>
#include <initializer_list>

namespace vantordb {

// A set of flags over a signed integer raw value. Derived names a type that inherits the constructors, so
// that the operations answer sets of that type and sets of different types do not mix. A braced list of
// members is their union.
template <typename Derived>
class OptionSet {
public:
    using RawValue = std::int64_t;

    constexpr OptionSet() noexcept = default;
    constexpr explicit OptionSet(RawValue rawValue) noexcept : rawValue_(rawValue) {}
    constexpr OptionSet(std::initializer_list<Derived> members) noexcept {
        for (const Derived &member : members) {
            rawValue_ |= member.rawValue();
        }
    }

    constexpr RawValue rawValue() const noexcept { return rawValue_; }
    constexpr bool isEmpty() const noexcept { return rawValue_ == 0; }
    // Every member of `other` is in this set.
    constexpr bool contains(Derived other) const noexcept { return (rawValue_ & other.rawValue()) == other.rawValue(); }
    constexpr bool isSubset(Derived of) const noexcept { return (rawValue_ & ~of.rawValue()) == 0; }
    constexpr bool isDisjoint(Derived with) const noexcept { return (rawValue_ & with.rawValue()) == 0; }

    constexpr Derived unionWith(Derived other) const noexcept { return Derived(rawValue_ | other.rawValue()); }
    constexpr Derived intersection(Derived other) const noexcept { return Derived(rawValue_ & other.rawValue()); }
    constexpr Derived symmetricDifference(Derived other) const noexcept {
        return Derived(rawValue_ ^ other.rawValue());
    }
    constexpr void insert(Derived member) noexcept { rawValue_ |= member.rawValue(); }
    constexpr void remove(Derived member) noexcept { rawValue_ &= ~member.rawValue(); }

    friend constexpr Derived operator|(Derived lhs, Derived rhs) noexcept { return lhs.unionWith(rhs); }
    friend constexpr Derived operator&(Derived lhs, Derived rhs) noexcept { return lhs.intersection(rhs); }
    friend constexpr Derived operator^(Derived lhs, Derived rhs) noexcept { return lhs.symmetricDifference(rhs); }
    friend constexpr bool operator==(Derived lhs, Derived rhs) noexcept { return lhs.rawValue() == rhs.rawValue(); }

private:
    RawValue rawValue_ = 0;
};

} // namespace vantordb
