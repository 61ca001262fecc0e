/*
 * Implements Row's non-template reads: values by index or name through DatabaseValue::fromColumn,
 * the noexcept subscripts that turn any thrown error into null or nothing, the name-to-value map
 * with its debug description, and the throwing helpers the header's templates call. Name and index
 * lookups go to the owning Statement, and every read reflects the statement's current row.
 */
#include "database/Row.h"

#include "database/DatabaseError.h"
#include "database/Statement.h"

namespace vantordb {

namespace {

// The name as a quoted string literal, escaped as the platform's debug descriptions escape: quotes,
// backslashes and the usual control characters by letter, other ASCII controls as \u{hex}.
std::string quoted(const std::string &name) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string text = "\"";
    for (char c : name) {
        switch (c) {
        case '"': text += "\\\""; break;
        case '\'': text += "\\'"; break;
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        case '\0': text += "\\0"; break;
        default:
            if (const auto byte = static_cast<unsigned char>(c); byte < 0x20 || byte == 0x7F) {
                text += "\\u{";
                if (byte >= 0x10) {
                    text += hexDigits[byte >> 4];
                }
                text += hexDigits[byte & 0x0F];
                text += '}';
            } else {
                // Bytes at or above 0x80 pass through unchanged, so UTF-8 names keep their
                // characters.
                text += c;
            }
        }
    }
    return text + "\"";
}

} // namespace

DatabaseValue Row::databaseValue(std::int64_t index) const {
    return DatabaseValue::fromColumn(stmt_, checkedIndex(index));
}

DatabaseValue Row::databaseValue(std::string_view name) const {
    return databaseValue(index(name));
}

DatabaseValue Row::operator[](std::int64_t index) const noexcept {
    try {
        return databaseValue(index);
    } catch (...) {
        // catch (...) turns every failure, an out-of-range index included, into a null value that
        // cannot be told apart from a stored NULL.
        return DatabaseValue();
    }
}

std::optional<DatabaseValue> Row::operator[](std::string_view name) const noexcept {
    try {
        return databaseValue(name);
    } catch (...) {
        return std::nullopt;
    }
}

std::unordered_map<std::string, DatabaseValue> Row::values() const {
    std::unordered_map<std::string, DatabaseValue> values;
    values.reserve(static_cast<std::size_t>(columnCount_));
    for (const auto &[name, index] : statement_->columnNamesAndIndexes()) {
        // emplace does not overwrite, so a name that appears twice in columnNamesAndIndexes keeps
        // the value of its first entry.
        values.emplace(name, DatabaseValue::fromColumn(stmt_, index));
    }
    return values;
}

std::string Row::description() const {
    const auto values = this->values();
    if (values.empty()) {
        return "[:]";
    }
    std::string text = "[";
    for (const auto &[name, value] : values) {
        // A size above 1 means an entry already follows the opening bracket, so ", " goes only
        // between entries.
        if (text.size() > 1) {
            text += ", ";
        }
        text += quoted(name) + ": " + value.description();
    }
    return text + "]";
}

std::string Row::name(std::int64_t column) const {
    return statement_->name(column);
}

std::int64_t Row::index(std::string_view column) const {
    return statement_->index(column);
}

void Row::throwOutOfBounds(std::int64_t index) {
    throw DatabaseError("Column index " + std::to_string(index) + " out of bounds");
}

void Row::throwNull(int column) {
    throw DatabaseError("Database null encountered at column " + std::to_string(column));
}

} // namespace vantordb
