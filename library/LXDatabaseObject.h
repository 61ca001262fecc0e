#pragma once

#include "database/Row.h"

#include "platform/foundation/UUID.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>

// Every record of the library database: one row of its table, named by the row's id and uuid.
template <typename T>
concept LXDatabaseObject = requires(const T &record) {
    { record.rowid } -> std::convertible_to<std::int64_t>;
    { record.uuid } -> std::convertible_to<foundation::UUID>;
};

// A record that is read from a row holding all the columns of its table in table order.
template <typename T>
concept LXDatabaseRetrievable = LXDatabaseObject<T> && std::constructible_from<T, const vantordb::Row &>;

// Records hash by their row alone, so that a record read before an edit and the same row read after it
// are one key of a set or a map.
template <LXDatabaseObject T>
struct LXRecordHash {
    std::size_t operator()(const T &record) const noexcept { return std::hash<std::int64_t>{}(record.rowid); }
};
