/*
 * Implements coding-class lookup, decoding and the two archive exceptions. classNamed checks this
 * class and then each listed subclass recursively, in order. decode hands the coder to the class's
 * decoder and refuses a class that has none. Each exception prefixes its reason and wraps the full
 * message in an NSCocoaErrorDomain error.
 */
#include "platform/foundation/NSCoding.h"

namespace foundation {

namespace {

NSErrorPtr archiveError(std::int64_t code, const std::string &description) {
    return NSError::make(NSCocoaErrorDomain, code, {{NSLocalizedDescriptionKey, description}});
}

} // namespace

NSCodingClass::NSCodingClass(std::string name, Decoder decoder, std::vector<const NSCodingClass *> subclasses)
    : name_(std::move(name)), decoder_(decoder), subclasses_(std::move(subclasses)) {}

const NSCodingClass *NSCodingClass::classNamed(std::string_view name) const noexcept {
    if (name == name_)
        return this;
    // Recursion means a subclass's own subclasses are searched before the next listed sibling, and
    // the first match wins.
    for (const NSCodingClass *subclass : subclasses_) {
        if (const NSCodingClass *found = subclass->classNamed(name))
            return found;
    }
    return nullptr;
}

std::shared_ptr<const NSCoding> NSCodingClass::decode(const NSKeyedUnarchiver &coder) const {
    // A null decoder marks an abstract class, which is refused here rather than called.
    if (decoder_ == nullptr)
        throw NSInvalidUnarchiveOperationException("the abstract class " + name_ + " cannot be instantiated");
    return decoder_(coder);
}

NSInvalidUnarchiveOperationException::NSInvalidUnarchiveOperationException(const std::string &reason)
    : std::runtime_error("Error decoding archive: " + reason), error_(archiveError(NSCoderReadCorruptError, what())) {}

NSInvalidArchiveOperationException::NSInvalidArchiveOperationException(const std::string &reason)
    : std::runtime_error("Error encoding archive: " + reason), error_(archiveError(NSCoderInvalidValueError, what())) {}

} // namespace foundation
