#pragma once

#include "database/ColumnConvertible.h"
#include "database/DatabaseValue.h"
#include "database/ParameterBindable.h"
#include "database/Row.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantordb {

class Connection;
class Database;

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A value that binds to one parameter: a bindable value, or an optional one whose absence binds NULL.
template <typename T>
concept ParameterValue = ParameterBindable<T> ||(IsOptional<T>::value &&ParameterBindable<typename T::value_type>);

struct TransparentStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The element kinds that bind as a carray: 32- and 64-bit signed integers, doubles and texts.
template <typename E>
constexpr int carrayKind() noexcept {
    if constexpr (StringLikeValue<E>)
        return SQLITE_CARRAY_TEXT;
    else if constexpr (std::is_same_v<E, double>)
        return SQLITE_CARRAY_DOUBLE;
    else if constexpr (PlainInteger<E> && std::is_signed_v<E> && sizeof(E) == 8)
        return SQLITE_CARRAY_INT64;
    else if constexpr (PlainInteger<E> && std::is_signed_v<E> && sizeof(E) == 4)
        return SQLITE_CARRAY_INT32;
    else
        return -1;
}

template <typename C>
concept CarrayCollection = std::ranges::forward_range<C> && carrayKind<std::ranges::range_value_t<C>>()
>= 0;

struct FreeDeleter {
    void operator()(void *block) const noexcept { std::free(block); }
};
using CarrayBlock = std::unique_ptr<void, FreeDeleter>;

} // namespace detail

// One compiled SQL statement. Statements are shared: a statement keeps its connection open, and a row
// keeps its statement. None of the running operations resets the statement when it finishes or fails;
// callers reset it, or run it through Database::withPreparedStatement, which does.
// A failing step throws SQLiteError "Error executing statement" with the connection's extended code.
class Statement : public std::enable_shared_from_this<Statement> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    enum class Counter { fullscanStep = 1, sort = 2, autoindex = 3, vmStep = 4, reprepare = 5, run = 6, memused = 99 };

    // Compiles the first statement of the text; the rest is ignored. Throws SQLiteError
    // "Error preparing SQL \"<sql>\"", or DatabaseError with that message when the text holds no statement.
    static std::shared_ptr<Statement> prepare(const Database &database, std::string_view sql);
    static std::shared_ptr<Statement> prepare(std::shared_ptr<Connection> connection, std::string_view sql);

    Statement(Passkey, std::shared_ptr<Connection> connection, sqlite3_stmt *stmt) noexcept;
    ~Statement();

    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // One step that must finish the statement: a row throws DatabaseError "Result rows may not be discarded".
    void execute();
    // One step: the row, or nothing when the statement is done.
    std::optional<Row> nextRow();
    std::optional<Row> firstRow() { return nextRow(); }

    // Steps until done, calling block(const Row &) for every row; an error of the block ends the loop and
    // reaches the caller unchanged.
    template <typename Block>
    void results(Block &&block) {
        Row row(shared_from_this(), stmt_, 0);
        for (;;) {
            const int result = sqlite3_step(stmt_);
            if (result == SQLITE_ROW) {
                row.columnCount_ = sqlite3_data_count(stmt_);
                std::invoke(block, std::as_const(row));
            } else if (result == SQLITE_DONE) {
                return;
            } else {
                throwExecutionError();
            }
        }
    }

    // Throw SQLiteError "Error resetting statement" / "Error clearing bindings".
    void reset();
    void clearBindings();

    // A statement is a sequence of its rows: iterating steps it, and a failing step throws as nextRow() does,
    // so that a failure never passes for the end of the results.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = const Row *;
        using reference = const Row &;

        Iterator() = default;
        explicit Iterator(Statement *statement) : statement_(statement) { ++*this; }
        const Row &operator*() const noexcept { return *row_; }
        const Row *operator->() const noexcept { return &*row_; }
        Iterator &operator++() {
            row_ = statement_->nextRow();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const Iterator &other) const noexcept { return row_.has_value() == other.row_.has_value(); }

    private:
        Statement *statement_ = nullptr;
        std::optional<Row> row_;
    };

    Iterator begin() { return Iterator(this); }
    Iterator end() noexcept { return Iterator(); }

    // Metadata, read from SQLite once.
    bool isReadOnly();
    int parameterCount();
    const std::string &sql();
    int columnCount();
    // Column name to index; of repeated names the last column wins.
    const std::unordered_map<std::string, int, detail::TransparentStringHash, std::equal_to<>> &columnNamesAndIndexes();

    // The text with the current bindings filled in; empty (and logged) when SQLite cannot make it.
    std::string expandedSQL() const;
    // Throws DatabaseError "Column index <i> out of bounds".
    std::string name(std::int64_t column) const;
    // Throws DatabaseError "Unknown column \"<name>\"".
    std::int64_t index(std::string_view column);
    std::int64_t count(Counter counter, bool reset = false) const;

    template <typename Block>
    decltype(auto) withUnsafeRawSQLiteStatement(Block &&block) const {
        return std::invoke(std::forward<Block>(block), stmt_);
    }

    sqlite3_stmt *handle() const noexcept { return stmt_; }
    const std::shared_ptr<Connection> &connection() const noexcept { return connection_; }

    // Reading a column of the next row or of every row. Each steps the statement from wherever it stands.
    // The DatabaseValue forms read NULL as null; the typed forms throw on NULL, except that optionalFront()
    // reads it as nothing.
    // No row throws DatabaseError "Statement returned no rows".
    DatabaseValue front();
    std::optional<DatabaseValue> optionalFront();
    std::vector<DatabaseValue> column(std::int64_t index);
    std::vector<DatabaseValue> leftmostColumn() { return column(0); }
    // One list per requested index (an index may be requested twice), each with one value per row.
    std::vector<std::vector<DatabaseValue>> columns(const std::vector<std::int64_t> &indexes);

    template <ColumnConvertible T>
    T front() {
        std::optional<Row> row = nextRow();
        if (!row) {
            throwNoRows();
        }
        return row->value<T>(std::int64_t{0});
    }

    template <ColumnConvertible T>
    std::optional<T> optionalFront() {
        std::optional<Row> row = nextRow();
        if (!row) {
            return std::nullopt;
        }
        return row->optionalValue<T>(std::int64_t{0});
    }

    template <ColumnConvertible T>
    std::vector<T> column(std::int64_t index) {
        std::vector<T> values;
        results([&](const Row &row) { values.push_back(row.value<T>(index)); });
        return values;
    }

    template <ColumnConvertible T>
    std::vector<T> leftmostColumn() {
        return column<T>(0);
    }

    template <ColumnConvertible T>
    std::vector<std::vector<T>> columns(const std::vector<std::int64_t> &indexes) {
        std::vector<std::vector<T>> values(indexes.size());
        results([&](const Row &row) {
            for (std::size_t i = 0; i < indexes.size(); ++i) {
                values[i].push_back(row.value<T>(indexes[i]));
            }
        });
        return values;
    }

    // Binding. Parameter indexes are 1-based; names are written as in the SQL, prefix included (":title").
    // SQLite's refusal throws SQLiteError "Error binding <value> to parameter <index>"; an index that does not
    // fit in 32 bits throws the same message with code tooBig; an unknown name throws DatabaseError
    // "Unknown parameter \"<name>\"" before anything is bound.
    template <ParameterBindable T>
    Statement &bind(const T &value, std::int64_t index) {
        using Binder = ParameterBinder<detail::BindableType<T>>;
        const detail::BindableType<T> &bindable = value;
        if (index < INT_MIN || index > INT_MAX) {
            throwIndexTooBig(Binder::description(bindable), index);
        }
        if (const int result = Binder::bind(stmt_, static_cast<int>(index), bindable); result != SQLITE_OK) {
            throwBindingError(Binder::description(bindable), index, result);
        }
        return *this;
    }

    // An absent value binds NULL.
    template <ParameterBindable T>
    Statement &bind(const std::optional<T> &value, std::int64_t index) {
        return value ? bind(*value, index) : bindNull(index);
    }

    template <detail::ParameterValue T>
    Statement &bind(const T &value, std::string_view name) {
        return bind(value, std::int64_t{parameterIndex(name)});
    }

    Statement &bindNull(std::int64_t index);
    Statement &bindNull(std::string_view name) { return bindNull(std::int64_t{parameterIndex(name)}); }

    // A BLOB of `length` zero bytes; "Error binding zeroblob of length <length> to parameter <index>".
    Statement &bindZeroBLOB(std::int64_t index, std::uint64_t length);
    Statement &bindZeroBLOB(std::string_view name, std::uint64_t length) {
        return bindZeroBLOB(std::int64_t{parameterIndex(name)}, length);
    }

    // Binds the values to the parameters 1, 2, 3 ... in order; values bound before a failure stay bound.
    template <detail::ParameterValue... Values>
    Statement &bindParameterValues(const Values &...values) {
        std::int64_t index = 0;
        (bind(values, ++index), ...);
        return *this;
    }

    // The same for a sequence of values of one type (DatabaseValue for mixed ones).
    template <std::ranges::input_range Values>
    requires(!detail::ParameterValue<Values> && detail::ParameterValue<std::ranges::range_value_t<Values>>)
        Statement &bindParameterValues(const Values &values) {
        std::int64_t index = 0;
        for (const auto &value : values) {
            bind(value, ++index);
        }
        return *this;
    }

    Statement &bindParameterValues(std::initializer_list<DatabaseValue> values) {
        return bindParameterValues<std::initializer_list<DatabaseValue>>(values);
    }

    // Binds each (name, value) pair by name, in the sequence's order (a map's order for a map).
    template <std::ranges::input_range Pairs>
    requires requires(const std::ranges::range_value_t<Pairs> &pair) {
        { pair.first } -> std::convertible_to<std::string_view>;
        requires detail::ParameterValue<std::remove_cvref_t<decltype(pair.second)>>;
    }
    Statement &bindParameters(const Pairs &pairs) {
        for (const auto &[name, value] : pairs) {
            bind(value, std::string_view(name));
        }
        return *this;
    }

    Statement &bindParameters(std::initializer_list<std::pair<std::string_view, DatabaseValue>> pairs) {
        return bindParameters<std::initializer_list<std::pair<std::string_view, DatabaseValue>>>(pairs);
    }

    // Binds a whole collection as one parameter of the table-valued function carray, read in SQL as
    // "carray(?1)", which yields the elements in the collection's order. 32- and 64-bit signed integers,
    // doubles and texts (a text is cut at an embedded NUL) bind as CARRAY_INT32, CARRAY_INT64, CARRAY_DOUBLE
    // and CARRAY_TEXT. The elements are copied into one malloc'd block that SQLite frees when the binding
    // ends, or at once when the bind fails. SQLite's refusal throws SQLiteError
    // "Error binding carray (CARRAY_INT64) to parameter <index>" (kind as bound).
    template <detail::CarrayCollection Collection>
    Statement &bindArray(const Collection &collection, std::int64_t index) {
        using Element = std::ranges::range_value_t<Collection>;
        constexpr int kind = detail::carrayKind<Element>();
        const std::size_t count = static_cast<std::size_t>(std::ranges::distance(collection));
        checkCarray(kind, index, count);
        if constexpr (kind == SQLITE_CARRAY_TEXT) {
            return bindCarrayBlock(kind, index, count, textBlock(collection, count));
        } else {
            using Stored =
                std::conditional_t<kind == SQLITE_CARRAY_DOUBLE, double,
                                   std::conditional_t<kind == SQLITE_CARRAY_INT64, std::int64_t, std::int32_t>>;
            detail::CarrayBlock block = allocateCarray(count * sizeof(Stored));
            auto *elements = static_cast<Stored *>(block.get());
            for (const auto &element : collection) {
                *elements++ = static_cast<Stored>(element);
            }
            return bindCarrayBlock(kind, index, count, std::move(block));
        }
    }

    template <detail::CarrayCollection Collection>
    Statement &bindArray(const Collection &collection, std::string_view name) {
        return bindArray(collection, std::int64_t{parameterIndex(name)});
    }

    template <typename Element>
    Statement &bindArray(std::initializer_list<Element> elements, std::int64_t index) {
        return bindArray<std::initializer_list<Element>>(elements, index);
    }

    // The index of a named parameter; throws DatabaseError "Unknown parameter \"<name>\"".
    int parameterIndex(std::string_view name) const;

private:
    [[noreturn]] void throwExecutionError() const;
    [[noreturn]] static void throwNoRows();
    [[noreturn]] static void throwIndexTooBig(const std::string &description, std::int64_t index);
    [[noreturn]] void throwBindingError(const std::string &description, std::int64_t index, int result) const;
    // SQLite's refusal of a bind: the connection's extended code and message, or, for the few refusals that
    // SQLite does not record on the connection, the returned code and its text.
    [[noreturn]] void throwRefusal(std::string message, int result) const;

    // Throws the kind's error with code tooBig when the index or the count does not fit in 32 bits.
    static void checkCarray(int kind, std::int64_t index, std::size_t count);
    static detail::CarrayBlock allocateCarray(std::size_t size);
    Statement &bindCarrayBlock(int kind, std::int64_t index, std::size_t count, detail::CarrayBlock block);

    // Pointers to the texts, then the texts with their NULs, in one block.
    template <typename Collection>
    static detail::CarrayBlock textBlock(const Collection &texts, std::size_t count) {
        std::size_t textBytes = 0;
        for (const auto &text : texts) {
            textBytes += std::string_view(text).size() + 1;
        }
        detail::CarrayBlock block = allocateCarray(count * sizeof(char *) + textBytes);
        auto **pointers = static_cast<char **>(block.get());
        char *characters = reinterpret_cast<char *>(pointers + count);
        for (const auto &element : texts) {
            const std::string_view text(element);
            *pointers++ = characters;
            if (!text.empty()) {
                std::memcpy(characters, text.data(), text.size());
            }
            characters[text.size()] = '\0';
            characters += text.size() + 1;
        }
        return block;
    }

    std::shared_ptr<Connection> connection_;
    sqlite3_stmt *stmt_;

    std::optional<bool> isReadOnly_;
    std::optional<int> parameterCount_;
    std::optional<std::string> sql_;
    std::optional<int> columnCount_;
    std::optional<std::unordered_map<std::string, int, detail::TransparentStringHash, std::equal_to<>>>
        columnNamesAndIndexes_;
};

} // namespace vantordb
