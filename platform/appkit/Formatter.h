#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace appkit {

// Turns a control's object value into its text and back (NSFormatter).
class Formatter {
public:
    virtual ~Formatter() = default;
    // The text for a value; nothing when the value cannot be shown.
    virtual std::optional<std::string> stringForObjectValue(const foundation::Value &value) const = 0;
    // The value for a text; nothing when the text is not valid.
    virtual std::optional<foundation::Value> objectValueForString(const std::string &string) const = 0;
};

} // namespace appkit
