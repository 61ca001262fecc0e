/*
 * Implements reference counting for every object, and the CF functions that forward to it after
 * asserting that the reference is not null.
 */
#include "platform/corefoundation/CFBase.h"

#include "platform/foundation/Assertion.h"

#include <limits>

namespace corefoundation {

void TypeObject::retain() const noexcept {
    if (!immortal_)
        retainCount_.fetch_add(1, std::memory_order_relaxed);
}

void TypeObject::release() const noexcept {
    if (immortal_)
        return;
    // Acquire-release ordering lets the thread that drops the last reference see every other
    // owner's writes before it deletes.
    const CFIndex previous = retainCount_.fetch_sub(1, std::memory_order_acq_rel);
    NSAssert(previous > 0, "CFRelease of an object that was already freed");
    // Only the release that takes the count from 1 to 0 deletes the object.
    if (previous == 1)
        delete this;
}

CFIndex TypeObject::retainCount() const noexcept {
    return immortal_ ? std::numeric_limits<CFIndex>::max() : retainCount_.load(std::memory_order_relaxed);
}

} // namespace corefoundation

CFTypeRef CFRetain(CFTypeRef cf) {
    NSParameterAssert(cf != nullptr);
    cf->retain();
    return cf;
}

void CFRelease(CFTypeRef cf) {
    NSParameterAssert(cf != nullptr);
    cf->release();
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    NSParameterAssert(cf != nullptr);
    return cf->retainCount();
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    NSParameterAssert(cf != nullptr);
    return static_cast<CFTypeID>(cf->typeID());
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    NSParameterAssert(cf1 != nullptr && cf2 != nullptr);
    // Identical references answer at once; differing type IDs never reach isEqual, which lets each
    // override cast other to its own type.
    return cf1 == cf2 || (cf1->typeID() == cf2->typeID() && cf1->isEqual(*cf2));
}
