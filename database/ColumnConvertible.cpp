/*
 * Holds the out-of-line parts of the column converters: the range error thrown by the narrowing
 * integer converters, and UUID and URL values read from the column's text. The UUID and URL
 * readers throw DatabaseError quoting the text when it does not parse.
 */
#include "database/ColumnConvertible.h"

namespace vantordb {

// For example, the value 300 read as UInt8 from column 2 gives "Error converting value 300 at
// column 2 to UInt8".
void detail::throwIntegerOutOfRange(std::int64_t value, int column, const char *typeName) {
    throw DatabaseError("Error converting value " + std::to_string(value) + " at column " + std::to_string(column) +
                        " to " + typeName);
}

foundation::UUID ColumnConverter<foundation::UUID>::convert(sqlite3_stmt *stmt, int column) {
    const std::string text = columnText(stmt, column);
    if (auto uuid = foundation::UUID::fromString(text)) {
        return *uuid;
    }
    throw DatabaseError("String \"" + text + "\" isn't a valid UUID");
}

foundation::URL ColumnConverter<foundation::URL>::convert(sqlite3_stmt *stmt, int column) {
    const std::string text = columnText(stmt, column);
    if (auto url = foundation::URL::fromString(text)) {
        return *url;
    }
    throw DatabaseError("String \"" + text + "\" isn't a valid URL");
}

} // namespace vantordb
