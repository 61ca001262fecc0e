/*
 * Implements conversion, equality and text description for the Value variant. The as… accessors
 * read storage_ with get_if. The numeric accessors also convert between int64, uint64 and double,
 * but only when the number fits exactly. description() builds its text by calling describe
 * recursively, with nested set for elements of arrays and dictionaries so that strings inside them
 * are quoted when needed.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/NSError.h"

#include <cxxabi.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace foundation {

namespace detail {

// Falls back to the mangled name when demangling fails. free runs in every case, because
// __cxa_demangle allocates with malloc and free(nullptr) does nothing.
std::string describeUnknownObject(const std::type_info &type, const void *object) {
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    char address[32];
    std::snprintf(address, sizeof address, " %p>", object);
    return "<" + name + address;
}

} // namespace detail

namespace {

// Strings inside containers are quoted unless they are plain words, as the platform prints them.
bool needsQuotes(const std::string &text) {
    // Example: inside an array, hello_world.txt prints bare, while "two words" and the empty
    // string are quoted.
    if (text.empty())
        return true;
    for (char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '.' || c == '/' || c == ':' || c == '-';
        if (!plain)
            return true;
    }
    return false;
}

void appendQuoted(std::string &out, const std::string &text) {
    out += '"';
    // Only quotes and backslashes are escaped; every other character, newlines included, is copied
    // as it is.
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

std::string shortestDouble(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back as the same double, so 0.1
    // prints as 0.1 and 1e20 as 1e+20.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

// A null pointer leaves storage_ as it was default-constructed, instead of making it hold an empty
// error pointer.
Value::Value(std::shared_ptr<NSError> error) noexcept {
    if (error)
        storage_ = std::move(error);
}

std::shared_ptr<NSError> Value::asError() const noexcept {
    auto pointer = std::get_if<std::shared_ptr<NSError>>(&storage_);
    return pointer ? *pointer : nullptr;
}

std::optional<bool> Value::asBool() const noexcept {
    if (auto value = std::get_if<bool>(&storage_))
        return *value;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInt64() const noexcept {
    if (auto value = std::get_if<std::int64_t>(&storage_))
        return *value;
    // Another type answers only when the conversion is exact: a uint64 above INT64_MAX gives
    // nothing.
    if (auto value = std::get_if<std::uint64_t>(&storage_); value && *value <= INT64_MAX)
        return static_cast<std::int64_t>(*value);
    // A double counts only when it is whole and within [-2^63, 2^63). 3.0 gives 3, while 3.5 and
    // 1e19 give nothing.
    if (auto value = std::get_if<double>(&storage_);
        value && std::trunc(*value) == *value && *value >= -0x1p63 && *value < 0x1p63)
        return static_cast<std::int64_t>(*value);
    return std::nullopt;
}

std::optional<std::uint64_t> Value::asUInt64() const noexcept {
    if (auto value = std::get_if<std::uint64_t>(&storage_))
        return *value;
    if (auto value = std::get_if<std::int64_t>(&storage_); value && *value >= 0)
        return static_cast<std::uint64_t>(*value);
    if (auto value = std::get_if<double>(&storage_);
        value && std::trunc(*value) == *value && *value >= 0 && *value < 0x1p64)
        return static_cast<std::uint64_t>(*value);
    return std::nullopt;
}

std::optional<double> Value::asDouble() const noexcept {
    if (auto value = std::get_if<double>(&storage_))
        return *value;
    if (auto value = std::get_if<std::int64_t>(&storage_))
        return static_cast<double>(*value);
    if (auto value = std::get_if<std::uint64_t>(&storage_))
        return static_cast<double>(*value);
    return std::nullopt;
}

std::string Value::description() const {
    std::string out;
    describe(out, false);
    return out;
}

// nested is true only for elements of arrays and dictionaries, so a string at the top prints bare,
// while the same string inside an array may be quoted.
void Value::describe(std::string &out, bool nested) const {
    switch (type()) {
    case Type::null: out += "<null>"; break;
    case Type::boolean: out += *asBool() ? "true" : "false"; break;
    case Type::int64: out += std::to_string(std::get<std::int64_t>(storage_)); break;
    case Type::uint64: out += std::to_string(std::get<std::uint64_t>(storage_)); break;
    case Type::real: out += shortestDouble(std::get<double>(storage_)); break;
    case Type::string:
        if (nested && needsQuotes(*asString()))
            appendQuoted(out, *asString());
        else
            out += *asString();
        break;
    case Type::data: out += asData()->description(); break;
    case Type::date: out += asDate()->description(); break;
    case Type::uuid: out += asUUID()->uuidString(); break;
    case Type::url: out += asURL()->absoluteString(); break;
    case Type::array: {
        out += '(';
        bool first = true;
        for (const Value &element : *asArray()) {
            out += first ? "" : ", ";
            first = false;
            element.describe(out, true);
        }
        out += ')';
        break;
    }
    case Type::dictionary: {
        out += '{';
        bool first = true;
        for (const auto &[key, element] : *asDictionary()) {
            out += first ? "" : ", ";
            first = false;
            if (needsQuotes(key))
                appendQuoted(out, key);
            else
                out += key;
            out += " = ";
            element.describe(out, true);
        }
        out += '}';
        break;
    }
    case Type::int64Set: {
        out += "{(";
        bool first = true;
        for (std::int64_t element : *asInt64Set()) {
            out += first ? "" : ", ";
            first = false;
            out += std::to_string(element);
        }
        out += ")}";
        break;
    }
    case Type::error: out += asError()->description(); break;
    case Type::object: out += asAnyObject()->description(); break;
    }
}

bool Value::operator==(const Value &other) const {
    // Values holding different alternatives are never equal, so int64 3 and real 3.0 differ even
    // though asDouble gives 3 for both.
    if (storage_.index() != other.storage_.index())
        return false;
    switch (type()) {
    // These types compare by the equality of their contents, and errors compare through isEqual;
    // the rest use the variant's own comparison.
    case Type::data: return *asData() == *other.asData();
    case Type::url: return *asURL() == *other.asURL();
    case Type::array: return *asArray() == *other.asArray();
    case Type::dictionary: return *asDictionary() == *other.asDictionary();
    case Type::int64Set: return *asInt64Set() == *other.asInt64Set();
    case Type::error: return asError()->isEqual(*other.asError());
    default: return storage_ == other.storage_;
    }
}

std::string describe(const Dictionary &dictionary) {
    return Value(dictionary).description();
}

} // namespace foundation
