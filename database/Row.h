#pragma once

#include "database/ColumnConvertible.h"
#include "database/DatabaseValue.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantordb {

class Statement;

namespace detail {

// A converter that declares `static constexpr bool convertsNull = true` reads NULL columns itself (the
// serializable types of DatabaseSerializable.h): for it NULL is neither an error nor an absent value.
template <typename T>
concept ConvertsNull = requires {
    requires ColumnConverter<T>::convertsNull;
};

} // namespace detail

// DatabaseValue reads in typed form too: NULL is left to the reading operation, as for every type.
template <>
struct ColumnConverter<DatabaseValue> {
    static DatabaseValue convert(sqlite3_stmt *stmt, int column) { return DatabaseValue::fromColumn(stmt, column); }
};

// The current result row of a statement. A row stores no values: every read goes to the statement's row at
// the time of the read, so a row is meaningful until its statement steps again or is reset. Holding a row
// keeps its statement, and through it the connection, alive.
// Column indexes are 0-based; an index outside the row throws DatabaseError "Column index <i> out of bounds".
class Row {
public:
    Row(std::shared_ptr<Statement> statement, sqlite3_stmt *stmt, int columnCount) noexcept
        : statement_(std::move(statement)), stmt_(stmt), columnCount_(columnCount) {}

    const std::shared_ptr<Statement> &statement() const noexcept { return statement_; }
    // sqlite3_data_count at the step that produced the row.
    int columnCount() const noexcept { return columnCount_; }

    // The column's value; NULL reads as DatabaseValue null.
    DatabaseValue databaseValue(std::int64_t index) const;
    // Throws "Unknown column \"<name>\"" for a name no column has; the last of repeated names wins.
    DatabaseValue databaseValue(std::string_view name) const;
    DatabaseValue leftmostValue() const { return databaseValue(std::int64_t{0}); }

    // Never throw: an error reads as null (by index) or nothing (by name).
    DatabaseValue operator[](std::int64_t index) const noexcept;
    std::optional<DatabaseValue> operator[](std::string_view name) const noexcept;

    // Every column's value under its name.
    std::unordered_map<std::string, DatabaseValue> values() const;
    // ["name": .integer(1), ...] in no defined order; [:] for a row without columns.
    std::string description() const;

    std::string name(std::int64_t column) const;
    std::int64_t index(std::string_view column) const;

    // Typed reads. NULL throws "Database null encountered at column <i>".
    template <ColumnConvertible T>
    T value(std::int64_t index) const {
        const int column = checkedIndex(index);
        if constexpr (!detail::ConvertsNull<T>) {
            if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
                throwNull(column);
            }
        }
        return ColumnConverter<T>::convert(stmt_, column);
    }

    template <ColumnConvertible T>
    T value(std::string_view name) const {
        return value<T>(index(name));
    }

    template <ColumnConvertible T>
    T leftmostValue() const {
        return value<T>(std::int64_t{0});
    }

    // NULL reads as nothing.
    template <ColumnConvertible T>
    std::optional<T> optionalValue(std::int64_t index) const {
        const int column = checkedIndex(index);
        if constexpr (!detail::ConvertsNull<T>) {
            if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
                return std::nullopt;
            }
        }
        return ColumnConverter<T>::convert(stmt_, column);
    }

    template <ColumnConvertible T>
    std::optional<T> optionalValue(std::string_view name) const {
        return optionalValue<T>(index(name));
    }

    // Never throw: every error reads as nothing.
    template <ColumnConvertible T>
    std::optional<T> at(std::int64_t index) const noexcept {
        try {
            return optionalValue<T>(index);
        } catch (...) {
            return std::nullopt;
        }
    }

    template <ColumnConvertible T>
    std::optional<T> named(std::string_view name) const noexcept {
        try {
            return optionalValue<T>(name);
        } catch (...) {
            return std::nullopt;
        }
    }

    // A read-only collection of the row's values in column order, read as operator[] reads them.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = DatabaseValue;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = DatabaseValue;

        Iterator() = default;
        Iterator(const Row *row, int index) noexcept : row_(row), index_(index) {}
        DatabaseValue operator*() const noexcept { return (*row_)[std::int64_t{index_}]; }
        Iterator &operator++() noexcept {
            ++index_;
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator previous = *this;
            ++index_;
            return previous;
        }
        bool operator==(const Iterator &other) const noexcept { return index_ == other.index_; }

    private:
        const Row *row_ = nullptr;
        int index_ = 0;
    };

    Iterator begin() const noexcept { return Iterator(this, 0); }
    Iterator end() const noexcept { return Iterator(this, columnCount_); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(columnCount_); }
    bool empty() const noexcept { return columnCount_ == 0; }

private:
    friend class Statement;

    int checkedIndex(std::int64_t index) const {
        if (index < 0 || index >= columnCount_) {
            throwOutOfBounds(index);
        }
        return static_cast<int>(index);
    }

    [[noreturn]] static void throwOutOfBounds(std::int64_t index);
    [[noreturn]] static void throwNull(int column);

    std::shared_ptr<Statement> statement_;
    sqlite3_stmt *stmt_;
    int columnCount_;
};

} // namespace vantordb
