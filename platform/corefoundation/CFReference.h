#pragma once

#include "platform/corefoundation/CFBase.h"

#include <concepts>
#include <type_traits>
#include <utility>

namespace corefoundation {

template <typename Ref>
concept CFReferenceType = std::is_pointer_v<Ref> && std::is_const_v<std::remove_pointer_t<Ref>> &&
    std::derived_from<std::remove_cv_t<std::remove_pointer_t<Ref>>, TypeObject>;

// Owns one reference to a Core Foundation object (or none) and releases it when it goes; copies take
// references of their own.
template <CFReferenceType Ref>
class CFReference {
public:
    CFReference() noexcept = default;

    // Takes over a reference the caller owns (one from a Create or Copy function, or from the hardware
    // layer, which hands out the references it returns).
    static CFReference adopt(Ref ref) noexcept { return CFReference(ref); }
    // Takes a reference of its own on an object lent to the caller.
    static CFReference retain(Ref ref) noexcept {
        if (ref != nullptr)
            ref->retain();
        return CFReference(ref);
    }

    CFReference(const CFReference &other) noexcept : ref_(other.ref_) {
        if (ref_ != nullptr)
            ref_->retain();
    }
    CFReference(CFReference &&other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    template <CFReferenceType Other>
    requires std::convertible_to<Other, Ref> CFReference(CFReference<Other> &&other)
    noexcept : ref_(other.transfer()) {}
    CFReference &operator=(CFReference other) noexcept {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~CFReference() {
        if (ref_ != nullptr)
            ref_->release();
    }

    Ref get() const noexcept { return ref_; }
    Ref operator->() const noexcept { return ref_; }
    explicit operator bool() const noexcept { return ref_ != nullptr; }

    // Hands the reference to the caller, who then owns it, and leaves this empty.
    [[nodiscard]] Ref transfer() noexcept { return std::exchange(ref_, nullptr); }

private:
    explicit CFReference(Ref ref) noexcept : ref_(ref) {}

    Ref ref_ = nullptr;
};

// The object as a reference of its own type, or null when it is of another type (or null).
template <CFReferenceType Ref>
Ref dynamicCast(CFTypeRef cf) noexcept {
    using Object = std::remove_cv_t<std::remove_pointer_t<Ref>>;
    if (cf == nullptr || cf->typeID() != Object::kind)
        return nullptr;
    return static_cast<Ref>(cf);
}

} // namespace corefoundation
