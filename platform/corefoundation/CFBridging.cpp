/*
 * Converts in both directions between Core Foundation objects and foundation values. Toward Core
 * Foundation, each element is bridged first, and its reference is parked in ElementReferences
 * until the container has retained its own, then released. A value with no form empties the whole
 * result. Back from Core Foundation, valueOf walks containers recursively, and describe uses its
 * lenient mode so that every object has some text.
 */
#include "platform/corefoundation/CFBridging.h"

#include "platform/corefoundation/CFBoolean.h"
#include "platform/corefoundation/CFNumber.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/UTF8.h"

#include <limits>

namespace corefoundation {

namespace {

// A container's values, or for the printable text (lenient) its other objects as their own text.
std::optional<foundation::Value> valueOf(CFTypeRef cf, bool lenient) {
    // Strict mode gives nothing for a tap description or a workgroup, and for any container that
    // holds one at any depth; lenient mode puts their description in their place.
    switch (cf->typeID()) {
    case TypeID::string: return foundation::Value(static_cast<CFStringRef>(cf)->text());
    case TypeID::number:
        // Each alternative the number holds becomes a value of that same type.
        return std::visit([](auto number) { return foundation::Value(number); }, static_cast<CFNumberRef>(cf)->value());
    case TypeID::boolean: return foundation::Value(static_cast<CFBooleanRef>(cf)->value());
    case TypeID::url: return foundation::Value(static_cast<CFURLRef>(cf)->url());
    case TypeID::array: {
        foundation::Array values;
        for (CFTypeRef element : static_cast<CFArrayRef>(cf)->values()) {
            auto value = valueOf(element, lenient);
            if (!value)
                return std::nullopt;
            values.push_back(std::move(*value));
        }
        return foundation::Value(std::move(values));
    }
    case TypeID::dictionary: {
        foundation::Dictionary entries;
        // Keys are already text, so only the values need converting.
        for (const auto &[key, element] : static_cast<CFDictionaryRef>(cf)->entries()) {
            auto value = valueOf(element, lenient);
            if (!value)
                return std::nullopt;
            entries.emplace(key, std::move(*value));
        }
        return foundation::Value(std::move(entries));
    }
    case TypeID::tapDescription:
    case TypeID::workgroup: break;
    }
    return lenient ? std::optional(foundation::Value(cf->description())) : std::nullopt;
}

// Adopts the references of a container's elements once the container holds its own.
struct ElementReferences {
    // These are released when this struct goes out of scope, after the container holding its own
    // references has been made, or on an early return.
    std::vector<CFReference<CFTypeRef>> owners;

    // The element's reference, or null when it has no form.
    CFTypeRef keep(CFReference<CFTypeRef> element) {
        // A null element is stored too, and its null is handed back for the caller to test.
        CFTypeRef ref = element.get();
        owners.push_back(std::move(element));
        return ref;
    }
};

} // namespace

CFReference<CFStringRef> bridge(std::string_view text) {
    return CFReference<CFStringRef>::adopt(new StringObject(foundation::repairingUTF8(text)));
}

CFReference<CFURLRef> bridge(const foundation::URL &url) {
    return CFReference<CFURLRef>::adopt(new URLObject(url));
}

CFReference<CFArrayRef> bridge(const std::vector<std::string> &strings) {
    ElementReferences elements;
    std::vector<CFTypeRef> values;
    values.reserve(strings.size());
    for (const std::string &string : strings)
        values.push_back(elements.keep(bridge(std::string_view(string))));
    return CFReference<CFArrayRef>::adopt(new ArrayObject(std::move(values)));
}

CFReference<CFDictionaryRef> bridge(const foundation::Dictionary &dictionary) {
    ElementReferences elements;
    std::map<std::string, CFTypeRef, std::less<>> entries;
    for (const auto &[key, value] : dictionary) {
        // On a value with no form the empty reference is returned, and the elements bridged so far
        // are released along with elements.
        CFTypeRef element = elements.keep(bridgeValue(value));
        if (element == nullptr)
            return {};
        // Keys are repaired like string values; when two keys repair to the same text, emplace
        // keeps the first.
        entries.emplace(foundation::repairingUTF8(key), element);
    }
    return CFReference<CFDictionaryRef>::adopt(new DictionaryObject(std::move(entries)));
}

CFReference<CFTypeRef> bridgeValue(const foundation::Value &value) {
    using Type = foundation::Value::Type;
    switch (value.type()) {
    // Adopting an immortal Boolean is harmless, because its release does nothing.
    case Type::boolean: return CFReference<CFTypeRef>::adopt(*value.asBool() ? kCFBooleanTrue : kCFBooleanFalse);
    case Type::int64:
    case Type::uint64: {
        const auto integer = value.asInt64();
        if (!integer)
            return {};
        return CFReference<CFTypeRef>::adopt(new NumberObject(*integer));
    }
    case Type::real: return CFReference<CFTypeRef>::adopt(new NumberObject(*value.asDouble()));
    case Type::string: return bridge(std::string_view(*value.asString()));
    case Type::url: return bridge(*value.asURL());
    case Type::array: {
        ElementReferences elements;
        std::vector<CFTypeRef> values;
        for (const foundation::Value &element : *value.asArray()) {
            CFTypeRef ref = elements.keep(bridgeValue(element));
            if (ref == nullptr)
                return {};
            values.push_back(ref);
        }
        return CFReference<CFTypeRef>::adopt(new ArrayObject(std::move(values)));
    }
    case Type::dictionary: return bridge(*value.asDictionary());
    default: return {};
    }
}

std::string toString(CFStringRef string) {
    NSParameterAssert(string != nullptr);
    return string->text();
}

foundation::URL toURL(CFURLRef url) {
    NSParameterAssert(url != nullptr);
    return url->url();
}

std::optional<std::vector<std::string>> toStrings(CFArrayRef array) {
    NSParameterAssert(array != nullptr);
    std::vector<std::string> strings;
    strings.reserve(array->values().size());
    for (CFTypeRef element : array->values()) {
        // dynamicCast gives null for an element of another type, and that makes the whole result
        // nothing.
        CFStringRef string = dynamicCast<CFStringRef>(element);
        if (string == nullptr)
            return std::nullopt;
        strings.push_back(string->text());
    }
    return strings;
}

std::optional<foundation::Value> toValue(CFTypeRef cf) {
    NSParameterAssert(cf != nullptr);
    return valueOf(cf, false);
}

std::string describe(CFTypeRef container) {
    NSParameterAssert(container != nullptr);
    // Lenient mode always yields a value, since its fallback is the object's description, so the
    // dereference holds.
    return valueOf(container, true)->description();
}

} // namespace corefoundation
