/*
 * Creates strings from UTF-8 bytes or from an object's printable text, each a new object owned by
 * the caller, and lends out a string's NUL-terminated text and its byte length.
 */
#include "platform/corefoundation/CFString.h"

#include "platform/foundation/Assertion.h"
#include "platform/foundation/UTF8.h"

CFStringRef CFStringCreateWithBytes(const char *bytes, CFIndex numBytes) {
    // A null pointer is accepted only with a count of zero, and negative counts are rejected.
    NSParameterAssert(numBytes >= 0 && (bytes != nullptr || numBytes == 0));
    return new corefoundation::StringObject(
        foundation::repairingUTF8(std::string_view(bytes, static_cast<std::size_t>(numBytes))));
}

const char *CFStringGetCStringPtr(CFStringRef string) {
    NSParameterAssert(string != nullptr);
    return string->text().c_str();
}

CFIndex CFStringGetLength(CFStringRef string) {
    NSParameterAssert(string != nullptr);
    return static_cast<CFIndex>(string->text().size());
}

CFStringRef CFCopyDescription(CFTypeRef cf) {
    NSParameterAssert(cf != nullptr);
    return new corefoundation::StringObject(cf->description());
}
