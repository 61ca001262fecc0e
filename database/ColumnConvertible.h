#pragma once

#include "database/DatabaseError.h"
#include "database/TextDecoding.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantordb {

// How a type is read straight from a column of the current result row. A type becomes readable by
// specializing ColumnConverter with
//     static T convert(sqlite3_stmt *stmt, int column);
// which may throw. It is never called for a column that holds SQL NULL: the reading operations decide
// about NULL themselves. A type stored as JSON may inherit
// JSONColumnConverter<T> (database/JSONConvertible.h).
// Where the stored class differs from the one read, SQLite's own conversions apply.
template <typename T>
struct ColumnConverter;

template <typename T>
concept ColumnConvertible = requires(sqlite3_stmt *stmt, int column) {
    { ColumnConverter<T>::convert(stmt, column) } -> std::same_as<T>;
};

namespace detail {

template <typename T>
concept StringLikeValue = std::is_convertible_v<const T &, std::string_view> && !std::is_same_v<T, std::nullptr_t>;

template <typename T>
concept PlainInteger =
    std::integral<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, char8_t> &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

// The integer type's name in messages: Int8 ... Int64 and UInt8 ... UInt64 by width; the platform-width
// integer of the messages, Int / UInt, is long long / unsigned long long.
template <PlainInteger T>
constexpr const char *integerTypeName() noexcept {
    if constexpr (std::is_same_v<T, long long>)
        return "Int";
    else if constexpr (std::is_same_v<T, unsigned long long>)
        return "UInt";
    else if constexpr (std::is_signed_v<T>) {
        return sizeof(T) == 1 ? "Int8" : sizeof(T) == 2 ? "Int16" : sizeof(T) == 4 ? "Int32" : "Int64";
    } else {
        return sizeof(T) == 1 ? "UInt8" : sizeof(T) == 2 ? "UInt16" : sizeof(T) == 4 ? "UInt32" : "UInt64";
    }
}

[[noreturn]] void throwIntegerOutOfRange(std::int64_t value, int column, const char *typeName);

} // namespace detail

// Integers read sqlite3_column_int64. 64-bit unsigned integers take the same 64 bits, so a negative stored
// value reads above INT64_MAX; narrower integers throw when the stored value does not fit.
template <detail::PlainInteger T>
struct ColumnConverter<T> {
    static T convert(sqlite3_stmt *stmt, int column) {
        const std::int64_t value = sqlite3_column_int64(stmt, column);
        if constexpr (sizeof(T) < sizeof(std::int64_t)) {
            if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                detail::throwIntegerOutOfRange(value, column, detail::integerTypeName<T>());
            }
        }
        return static_cast<T>(value);
    }
};

template <>
struct ColumnConverter<bool> {
    static bool convert(sqlite3_stmt *stmt, int column) { return sqlite3_column_int64(stmt, column) != 0; }
};

template <>
struct ColumnConverter<double> {
    static double convert(sqlite3_stmt *stmt, int column) { return sqlite3_column_double(stmt, column); }
};

template <>
struct ColumnConverter<float> {
    static float convert(sqlite3_stmt *stmt, int column) {
        return static_cast<float>(sqlite3_column_double(stmt, column));
    }
};

template <>
struct ColumnConverter<std::string> {
    static std::string convert(sqlite3_stmt *stmt, int column) { return columnText(stmt, column); }
};

template <>
struct ColumnConverter<foundation::Data> {
    static foundation::Data convert(sqlite3_stmt *stmt, int column) { return columnBytes(stmt, column); }
};

// The column's bytes as a BLOB, without a copy: valid until the statement steps again or is reset.
template <>
struct ColumnConverter<std::span<const std::uint8_t>> {
    static std::span<const std::uint8_t> convert(sqlite3_stmt *stmt, int column) {
        const auto *bytes = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt, column));
        return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
    }
};

// Stored as lower-case canonical text; either case reads.
template <>
struct ColumnConverter<foundation::UUID> {
    static foundation::UUID convert(sqlite3_stmt *stmt, int column);
};

// Stored as the absolute string.
template <>
struct ColumnConverter<foundation::URL> {
    static foundation::URL convert(sqlite3_stmt *stmt, int column);
};

// Stored as REAL seconds since 2001-01-01 00:00:00 UTC.
template <>
struct ColumnConverter<foundation::Date> {
    static foundation::Date convert(sqlite3_stmt *stmt, int column) {
        return foundation::Date(sqlite3_column_double(stmt, column));
    }
};

} // namespace vantordb
