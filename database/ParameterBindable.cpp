/*
 * Binds text, bytes, UUIDs and DatabaseValues to statement parameters and builds the
 * floating-point descriptions used in refused-bind messages. Text and blobs are bound
 * SQLITE_TRANSIENT, so SQLite copies them before the call returns, and a DatabaseValue hands each
 * kind to the binder of its storage class.
 */
#include "database/ParameterBindable.h"

#include "database/NumberText.h"

#include <cstring>

namespace vantordb {

namespace {

// SQLite binds NULL for a null pointer, so empty text and empty buffers point at a static empty string.
const char *nonNull(const void *bytes) noexcept {
    return bytes != nullptr ? static_cast<const char *>(bytes) : "";
}

} // namespace

int ParameterBinder<std::string_view>::bind(sqlite3_stmt *stmt, int index, std::string_view value) noexcept {
    // Text is cut at its first NUL byte: for "ab\0c" memchr finds offset 2 and only "ab" is bound.
    // An empty view skips memchr because its data pointer may be null.
    const void *nul = value.empty() ? nullptr : std::memchr(value.data(), '\0', value.size());
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nul) - value.data()) : value.size();
    return sqlite3_bind_text64(stmt, index, nonNull(value.data()), length, SQLITE_TRANSIENT, SQLITE_UTF8);
}

int ParameterBinder<foundation::Data>::bind(sqlite3_stmt *stmt, int index, const foundation::Data &value) noexcept {
    return sqlite3_bind_blob64(stmt, index, nonNull(value.bytes()), value.size(), SQLITE_TRANSIENT);
}

// 1.0 reads "Double 1.0" and 0.25 reads "Double 0.25", since shortestText appends ".0" to whole
// numbers.
std::string ParameterBinder<double>::description(double value) {
    return "Double " + shortestText(value);
}

std::string ParameterBinder<float>::description(float value) {
    return "Float " + shortestText(value);
}

int ParameterBinder<foundation::UUID>::bind(sqlite3_stmt *stmt, int index, const foundation::UUID &value) noexcept {
    const std::string text = value.lowercaseString();
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int ParameterBinder<DatabaseValue>::bind(sqlite3_stmt *stmt, int index, const DatabaseValue &value) noexcept {
    switch (value.kind()) {
    case DatabaseValue::Kind::integer: return sqlite3_bind_int64(stmt, index, *value.integer());
    case DatabaseValue::Kind::float_: return sqlite3_bind_double(stmt, index, *value.float_());
    // Text and blob reuse the string_view and Data binders, so a text value is also cut at a NUL,
    // and empty values still bind as empty TEXT or BLOB rather than NULL.
    case DatabaseValue::Kind::text: return ParameterBinder<std::string_view>::bind(stmt, index, *value.text());
    case DatabaseValue::Kind::blob: return ParameterBinder<foundation::Data>::bind(stmt, index, *value.blob());
    case DatabaseValue::Kind::null: break;
    }
    // Kind::null breaks out of the switch to reach this bind, as does any kind value outside the
    // listed enumerators.
    return sqlite3_bind_null(stmt, index);
}

std::string ParameterBinder<DatabaseValue>::description(const DatabaseValue &value) {
    switch (value.kind()) {
    case DatabaseValue::Kind::integer: return ParameterBinder<std::int64_t>::description(*value.integer());
    case DatabaseValue::Kind::float_: return ParameterBinder<double>::description(*value.float_());
    case DatabaseValue::Kind::text: return ParameterBinder<std::string_view>::description(*value.text());
    case DatabaseValue::Kind::blob: return ParameterBinder<foundation::Data>::description(*value.blob());
    case DatabaseValue::Kind::null: break;
    }
    // Null reads as a bare "null", without the type prefix the other kinds' descriptions carry.
    return "null";
}

} // namespace vantordb
