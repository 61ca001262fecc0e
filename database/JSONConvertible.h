#pragma once

#include "database/ColumnConvertible.h"
#include "database/ParameterBindable.h"
#include "database/TextDecoding.h"

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <string>

namespace vantordb {

// Types stored as JSON: a BLOB holding the value's UTF-8 JSON text. A type that nlohmann::json encodes and
// decodes opts in with
//     template <> struct ParameterBinder<Foo> : JSONParameterBinder<Foo> { static constexpr const char *typeName =
//     "Foo"; }; template <> struct ColumnConverter<Foo> : JSONColumnConverter<Foo> {};
// typeName names the type in the message of a refused bind. Encoding and decoding errors are nlohmann's, thrown
// before anything is bound or returned.

template <typename T>
struct JSONParameterBinder {
    static int bind(sqlite3_stmt *stmt, int index, const T &value) {
        const std::string json = nlohmann::json(value).dump();
        return sqlite3_bind_blob64(stmt, index, json.c_str(), json.size(), SQLITE_TRANSIENT);
    }
    static std::string description(const T &) { return ParameterBinder<T>::typeName; }
};

// TEXT and BLOB both give their bytes; an empty value hands the decoder no bytes, and it throws.
template <typename T>
struct JSONColumnConverter {
    static T convert(sqlite3_stmt *stmt, int column) {
        const foundation::Data bytes = columnBytes(stmt, column);
        return nlohmann::json::parse(bytes.begin(), bytes.end()).template get<T>();
    }
};

} // namespace vantordb
