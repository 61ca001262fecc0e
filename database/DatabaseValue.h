#pragma once

#include "platform/foundation/Data.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

struct sqlite3_stmt;

namespace vantordb {

// One value of one of SQLite's five storage classes. Copies share the immutable text and bytes.
class DatabaseValue {
public:
    enum class Kind { integer, float_, text, blob, null };

    // The literal forms: nothing gives null, an integer gives integer (a Boolean 1 or 0), a floating-point
    // number gives float, a string or a character gives text, a byte buffer gives blob.
    DatabaseValue() noexcept = default;
    DatabaseValue(std::nullptr_t) noexcept {}
    template <std::integral Integer>
    requires(!std::is_same_v<Integer, char>) DatabaseValue(Integer value)
    noexcept : storage_(static_cast<std::int64_t>(value)) {}
    DatabaseValue(char character) : DatabaseValue(std::string(1, character)) {}
    DatabaseValue(double value) noexcept : storage_(value) {}
    DatabaseValue(float value) noexcept : storage_(static_cast<double>(value)) {}
    DatabaseValue(const char *text) : DatabaseValue(std::string(text)) {}
    DatabaseValue(std::string_view text) : DatabaseValue(std::string(text)) {}
    DatabaseValue(std::string text) : storage_(std::make_shared<const std::string>(std::move(text))) {}
    DatabaseValue(foundation::Data bytes) : storage_(std::make_shared<const foundation::Data>(std::move(bytes))) {}

    // The value of column `column` of the statement's current row. An unknown type code is logged and read
    // as null.
    static DatabaseValue fromColumn(sqlite3_stmt *stmt, int column);

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // The payload when the value is of that kind.
    std::optional<std::int64_t> integer() const noexcept;
    std::optional<double> float_() const noexcept;
    const std::string *text() const noexcept;
    const foundation::Data *blob() const noexcept;

    // .integer(1), .float(0.25), .text("a"), .blob(3 bytes), .null
    std::string description() const;

    // Equal only when of the same kind with equal payloads; null equals nothing, not even null, a NaN
    // equals nothing, and texts are equal when canonically equivalent.
    friend bool operator==(const DatabaseValue &lhs, const DatabaseValue &rhs);

private:
    using Storage = std::variant<std::int64_t, double, std::shared_ptr<const std::string>,
                                 std::shared_ptr<const foundation::Data>, std::monostate>;
    Storage storage_{std::monostate()};
};

} // namespace vantordb
