#pragma once

#include "platform/corefoundation/CFBase.h"

#include <string>
#include <string_view>

namespace corefoundation {

// Text, held as UTF-8.
class StringObject final : public TypeObject {
public:
    static constexpr TypeID kind = TypeID::string;

    explicit StringObject(std::string text) : text_(std::move(text)) {}

    const std::string &text() const noexcept { return text_; }

    TypeID typeID() const noexcept override { return kind; }
    std::string description() const override { return text_; }
    bool isEqual(const TypeObject &other) const noexcept override {
        return text_ == static_cast<const StringObject &>(other).text_;
    }

private:
    ~StringObject() override = default;

    std::string text_;
};

} // namespace corefoundation

using CFStringRef = const corefoundation::StringObject *;

inline CFTypeID CFStringGetTypeID() {
    return static_cast<CFTypeID>(corefoundation::StringObject::kind);
}
// A string of UTF-8 bytes; each invalid sequence becomes U+FFFD.
CFStringRef CFStringCreateWithBytes(const char *bytes, CFIndex numBytes);
// The UTF-8 text, NUL-terminated, lent for as long as the string lives.
const char *CFStringGetCStringPtr(CFStringRef string);
// The length of the UTF-8 text in bytes.
CFIndex CFStringGetLength(CFStringRef string);
// The object's printable text.
CFStringRef CFCopyDescription(CFTypeRef cf);
