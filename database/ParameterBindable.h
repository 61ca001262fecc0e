#pragma once

#include "database/ColumnConvertible.h"
#include "database/DatabaseValue.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantordb {

// How a type binds to a statement parameter. A type becomes bindable by specializing ParameterBinder with
//     static int bind(sqlite3_stmt *stmt, int index, const T &value);   // SQLite's result
//     static std::string description(const T &value);                   // e.g. "Int 5", "String \"a\""
// The description names the value in the message of a refused bind: "Error binding " + description +
// " to parameter " + index. Text and bytes are bound SQLITE_TRANSIENT: SQLite copies them at once.
// A type stored as JSON may inherit JSONParameterBinder<T> (database/JSONConvertible.h).
template <typename T>
struct ParameterBinder;

namespace detail {

// Every string-like value binds as text through std::string_view.
template <typename T>
using BindableType =
    std::conditional_t<StringLikeValue<std::remove_cvref_t<T>>, std::string_view, std::remove_cvref_t<T>>;

} // namespace detail

template <typename T>
concept ParameterBindable = requires(sqlite3_stmt *stmt, int index, const T &value) {
    { ParameterBinder<detail::BindableType<T>>::bind(stmt, index, value) } -> std::same_as<int>;
    { ParameterBinder<detail::BindableType<T>>::description(value) } -> std::convertible_to<std::string>;
};

// Text up to its first NUL byte (an empty string binds empty TEXT, never NULL).
template <>
struct ParameterBinder<std::string_view> {
    static int bind(sqlite3_stmt *stmt, int index, std::string_view value) noexcept;
    static std::string description(std::string_view value) { return "String \"" + std::string(value) + "\""; }
};

// An empty buffer binds a zero-length BLOB, never NULL.
template <>
struct ParameterBinder<foundation::Data> {
    static int bind(sqlite3_stmt *stmt, int index, const foundation::Data &value) noexcept;
    static std::string description(const foundation::Data &) { return "Data"; }
};

// Integers bind as 64-bit integers; unsigned 64-bit values keep their bits, so values above INT64_MAX are
// stored negative.
template <detail::PlainInteger T>
struct ParameterBinder<T> {
    static int bind(sqlite3_stmt *stmt, int index, T value) noexcept {
        return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(value));
    }
    static std::string description(T value) {
        return std::string(detail::integerTypeName<T>()) + " " + std::to_string(value);
    }
};

template <>
struct ParameterBinder<bool> {
    static int bind(sqlite3_stmt *stmt, int index, bool value) noexcept {
        return sqlite3_bind_int64(stmt, index, value ? 1 : 0);
    }
    static std::string description(bool value) { return value ? "Bool true" : "Bool false"; }
};

template <>
struct ParameterBinder<double> {
    static int bind(sqlite3_stmt *stmt, int index, double value) noexcept {
        return sqlite3_bind_double(stmt, index, value);
    }
    static std::string description(double value);
};

template <>
struct ParameterBinder<float> {
    static int bind(sqlite3_stmt *stmt, int index, float value) noexcept {
        return sqlite3_bind_double(stmt, index, static_cast<double>(value));
    }
    static std::string description(float value);
};

// Lower-case canonical text; messages show the upper-case form.
template <>
struct ParameterBinder<foundation::UUID> {
    static int bind(sqlite3_stmt *stmt, int index, const foundation::UUID &value) noexcept;
    static std::string description(const foundation::UUID &value) { return "UUID \"" + value.uuidString() + "\""; }
};

// The absolute string.
template <>
struct ParameterBinder<foundation::URL> {
    static int bind(sqlite3_stmt *stmt, int index, const foundation::URL &value) noexcept {
        return ParameterBinder<std::string_view>::bind(stmt, index, value.absoluteString());
    }
    static std::string description(const foundation::URL &value) { return "URL \"" + value.description() + "\""; }
};

// REAL seconds since 2001-01-01 00:00:00 UTC.
template <>
struct ParameterBinder<foundation::Date> {
    static int bind(sqlite3_stmt *stmt, int index, const foundation::Date &value) noexcept {
        return sqlite3_bind_double(stmt, index, value.timeIntervalSinceReferenceDate());
    }
    static std::string description(const foundation::Date &value) { return "Date \"" + value.description() + "\""; }
};

// Each kind with its own storage class.
template <>
struct ParameterBinder<DatabaseValue> {
    static int bind(sqlite3_stmt *stmt, int index, const DatabaseValue &value) noexcept;
    static std::string description(const DatabaseValue &value);
};

} // namespace vantordb
