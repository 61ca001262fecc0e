#pragma once

#include "platform/corefoundation/CFBase.h"
#include "platform/corefoundation/CFString.h"

#include <map>
#include <string>

namespace corefoundation {

// Objects under string keys, each held by a reference of the dictionary's own; keys in text order.
class DictionaryObject final : public TypeObject {
public:
    static constexpr TypeID kind = TypeID::dictionary;

    // Takes a reference of its own on each value, none of which may be null.
    explicit DictionaryObject(std::map<std::string, CFTypeRef, std::less<>> entries);

    const std::map<std::string, CFTypeRef, std::less<>> &entries() const noexcept { return entries_; }

    TypeID typeID() const noexcept override { return kind; }
    std::string description() const override;
    bool isEqual(const TypeObject &other) const noexcept override;

private:
    ~DictionaryObject() override;

    std::map<std::string, CFTypeRef, std::less<>> entries_;
};

} // namespace corefoundation

using CFDictionaryRef = const corefoundation::DictionaryObject *;

inline CFTypeID CFDictionaryGetTypeID() {
    return static_cast<CFTypeID>(corefoundation::DictionaryObject::kind);
}
// A dictionary of the keys and values at the same positions; of equal keys the last one counts.
CFDictionaryRef CFDictionaryCreate(const CFStringRef *keys, const CFTypeRef *values, CFIndex numValues);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// The value under the key, lent for as long as the dictionary lives, or null.
CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFStringRef key);
