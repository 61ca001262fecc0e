#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace foundation {

// A constant as predicate format notation writes it: nil, "<null>" for the null object, YES or NO, numbers
// as they read back, texts double-quoted with backslash escapes, dates as CAST(seconds since 2001, "NSDate"),
// arrays as {a, b} and dictionaries as {key = value}.
std::string formatConstant(const std::optional<Value> &value);

} // namespace foundation
