#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Core Foundation's object model: reference-counted, immutable objects of a few types, passed around as
// typed references (CFStringRef, CFArrayRef, ...) that all convert to CFTypeRef. A function whose name
// contains Create or Copy hands out a reference the caller owns and must release (CFReference.h adopts
// it); the other functions lend theirs.

using CFIndex = long;
using CFTypeID = unsigned long;
using Boolean = unsigned char;

namespace corefoundation {

enum class TypeID : CFTypeID { string = 1, number, boolean, array, dictionary, url, tapDescription, workgroup };

// The base of every object. Objects are made only by their Create functions, start with one reference
// and are destroyed by the release of the last; the two Boolean objects live for the whole process.
class TypeObject {
public:
    TypeObject(const TypeObject &) = delete;
    TypeObject &operator=(const TypeObject &) = delete;

    virtual TypeID typeID() const noexcept = 0;
    // The object's printable text, as CFCopyDescription gives it.
    virtual std::string description() const = 0;
    // Equal contents; objects of different types are never equal.
    virtual bool isEqual(const TypeObject &other) const noexcept { return this == &other; }

    void retain() const noexcept;
    void release() const noexcept;
    CFIndex retainCount() const noexcept;

protected:
    TypeObject() = default;
    explicit TypeObject(bool immortal) noexcept : immortal_(immortal) {}
    virtual ~TypeObject() = default;

private:
    mutable std::atomic<CFIndex> retainCount_{1};
    const bool immortal_ = false;
};

} // namespace corefoundation

using CFTypeRef = const corefoundation::TypeObject *;

// Adds a reference and answers the object. The reference must not be null.
CFTypeRef CFRetain(CFTypeRef cf);
// Gives up a reference; the last one destroys the object. The reference must not be null.
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
