/*
 * Implements the dictionary type, keyed by text: the object retains each value when created,
 * releases each when destroyed, and looks values up by the key's text.
 */
#include "platform/corefoundation/CFDictionary.h"

#include "platform/corefoundation/CFBridging.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>

namespace corefoundation {

DictionaryObject::DictionaryObject(std::map<std::string, CFTypeRef, std::less<>> entries)
    : entries_(std::move(entries)) {
    for (const auto &[key, value] : entries_)
        CFRetain(value);
}

DictionaryObject::~DictionaryObject() {
    for (const auto &[key, value] : entries_)
        value->release();
}

std::string DictionaryObject::description() const {
    return describe(this);
}

bool DictionaryObject::isEqual(const TypeObject &other) const noexcept {
    // The map keeps its keys sorted, so equal dictionaries line up pair by pair; the cast holds
    // because CFEqual calls this only on a dictionary.
    const auto &otherEntries = static_cast<const DictionaryObject &>(other).entries_;
    return std::equal(entries_.begin(), entries_.end(), otherEntries.begin(), otherEntries.end(),
                      [](const auto &a, const auto &b) { return a.first == b.first && CFEqual(a.second, b.second); });
}

} // namespace corefoundation

CFDictionaryRef CFDictionaryCreate(const CFStringRef *keys, const CFTypeRef *values, CFIndex numValues) {
    NSParameterAssert(numValues >= 0 && ((keys != nullptr && values != nullptr) || numValues == 0));
    std::map<std::string, CFTypeRef, std::less<>> entries;
    for (CFIndex i = 0; i < numValues; ++i) {
        NSParameterAssert(keys[i] != nullptr);
        // A repeated key keeps its last value: keys a and a with values 1 and 2 give one entry, a
        // = 2.
        entries.insert_or_assign(keys[i]->text(), values[i]);
    }
    // Values are not checked here; the constructor's CFRetain asserts that each one is non-null.
    return new corefoundation::DictionaryObject(std::move(entries));
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
    NSParameterAssert(dictionary != nullptr);
    return static_cast<CFIndex>(dictionary->entries().size());
}

CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFStringRef key) {
    NSParameterAssert(dictionary != nullptr && key != nullptr);
    const auto found = dictionary->entries().find(key->text());
    // A missing key gives null; a found value is lent for as long as the dictionary lives.
    return found != dictionary->entries().end() ? found->second : nullptr;
}
