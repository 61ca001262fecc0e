/*
 * Renders a constant Value as predicate-format text, recursing into arrays and dictionaries.
 * Strings are quoted with escapes, and dates become a CAST of their seconds since the reference
 * date to "NSDate". An absent value prints nil, while a null one prints <null>.
 */
#include "platform/foundation/PredicateFormat.h"

#include <charconv>

namespace foundation {

namespace {

std::string formatDouble(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Only these five characters are escaped: a"b becomes "a\"b", and other control characters pass
// through unchanged.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string formatConstant(const std::optional<Value> &value) {
    if (!value)
        return "nil";
    switch (value->type()) {
    case Value::Type::null: return "<null>";
    case Value::Type::boolean: return *value->asBool() ? "YES" : "NO";
    case Value::Type::real: return formatDouble(*value->asDouble());
    case Value::Type::string: return quoted(*value->asString());
    case Value::Type::date:
        // A date 10 seconds after the reference date prints CAST(10, "NSDate").
        return "CAST(" + formatDouble(value->asDate()->timeIntervalSinceReferenceDate()) + ", \"NSDate\")";
    case Value::Type::array: {
        std::string text;
        for (const Value &element : *value->asArray())
            text += (text.empty() ? "" : ", ") + formatConstant(element);
        return "{" + text + "}";
    }
    case Value::Type::dictionary: {
        std::string text;
        for (const auto &[key, element] : *value->asDictionary())
            text += (text.empty() ? "" : ", ") + quoted(key) + " = " + formatConstant(element);
        return "{" + text + "}";
    }
    // Integers and any other type use Value's own description.
    default: return value->description();
    }
}

} // namespace foundation
