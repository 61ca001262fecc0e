#pragma once

#include "platform/corefoundation/CFArray.h"
#include "platform/corefoundation/CFDictionary.h"
#include "platform/corefoundation/CFReference.h"
#include "platform/corefoundation/CFString.h"
#include "platform/corefoundation/CFURL.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Conversions between Core Foundation objects and the values of our own code. The bridges to Core
// Foundation hand out one reference, owned by the result.
namespace corefoundation {

// A string of the text; invalid UTF-8 is repaired (each invalid sequence becomes U+FFFD).
CFReference<CFStringRef> bridge(std::string_view text);
CFReference<CFURLRef> bridge(const foundation::URL &url);
CFReference<CFArrayRef> bridge(const std::vector<std::string> &strings);
// Strings, numbers, Booleans, URLs, arrays and dictionaries of them; null for a value that has (or holds
// something that has) no Core Foundation form: null, data, a date, a UUID, a set, an error, an object,
// or an unsigned integer above the signed 64-bit range.
CFReference<CFTypeRef> bridgeValue(const foundation::Value &value);
CFReference<CFDictionaryRef> bridge(const foundation::Dictionary &dictionary);

std::string toString(CFStringRef string);
foundation::URL toURL(CFURLRef url);
// The texts of an array of strings; nothing when an element is not a string.
std::optional<std::vector<std::string>> toStrings(CFArrayRef array);
// The value of a string, number, Boolean, URL, or of an array or dictionary of them; nothing for an
// object without a value form (a tap description, a workgroup) or a container holding one.
std::optional<foundation::Value> toValue(CFTypeRef cf);

// The printable text of an array or dictionary, in the form foundation::Value prints containers (objects
// without a value form print their own text).
std::string describe(CFTypeRef container);

} // namespace corefoundation
