/*
 * Converts an SQLite column into a DatabaseValue and reads its payload back. The accessors answer
 * only for the variant alternative held, while description and operator== switch on kind() and
 * dereference those accessors. kind() is the variant index, so the Kind enumerators must stay in
 * the same order as the Storage alternatives.
 */
#include "database/DatabaseValue.h"

#include "database/NumberText.h"
#include "database/TextDecoding.h"

#include "platform/foundation/StringEquivalence.h"
#include "platform/log/Logger.h"

#include <sqlite3.h>

namespace vantordb {

DatabaseValue DatabaseValue::fromColumn(sqlite3_stmt *stmt, int column) {
    // The type is read before any sqlite3_column_* value call, because those calls may convert the
    // column and change what sqlite3_column_type reports.
    switch (const int type = sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return DatabaseValue(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return DatabaseValue(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: return DatabaseValue(columnText(stmt, column));
    case SQLITE_BLOB: return DatabaseValue(columnBytes(stmt, column));
    case SQLITE_NULL: return DatabaseValue();
    default:
        oslog::Logger::defaultLog().info("Unknown SQLite column type %d encountered", type);
        return DatabaseValue();
    }
}

std::optional<std::int64_t> DatabaseValue::integer() const noexcept {
    if (const auto *value = std::get_if<std::int64_t>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> DatabaseValue::float_() const noexcept {
    if (const auto *value = std::get_if<double>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

const std::string *DatabaseValue::text() const noexcept {
    const auto *value = std::get_if<std::shared_ptr<const std::string>>(&storage_);
    return value != nullptr ? value->get() : nullptr;
}

const foundation::Data *DatabaseValue::blob() const noexcept {
    const auto *value = std::get_if<std::shared_ptr<const foundation::Data>>(&storage_);
    return value != nullptr ? value->get() : nullptr;
}

std::string DatabaseValue::description() const {
    switch (kind()) {
    // Each dereference is unchecked: the case has already fixed which alternative is held, so the
    // optional or pointer is never empty here.
    case Kind::integer: return ".integer(" + std::to_string(*integer()) + ")";
    case Kind::float_: return ".float(" + shortestText(*float_()) + ")";
    case Kind::text: return ".text(\"" + *text() + "\")";
    case Kind::blob: return ".blob(" + std::to_string(blob()->size()) + " bytes)";
    // Null leaves the switch so that every Kind ends in a string, with ".null" for the last one.
    case Kind::null: break;
    }
    return ".null";
}

bool operator==(const DatabaseValue &lhs, const DatabaseValue &rhs) {
    // Kinds are compared before any payload, so integer 1 and float 1.0 are unequal.
    if (lhs.kind() != rhs.kind()) {
        return false;
    }
    switch (lhs.kind()) {
    case DatabaseValue::Kind::integer: return *lhs.integer() == *rhs.integer();
    case DatabaseValue::Kind::float_: return *lhs.float_() == *rhs.float_();
    // Texts compare by canonical equivalence, not byte by byte, so equal strings may differ in
    // their bytes.
    case DatabaseValue::Kind::text: return foundation::canonicallyEquivalent(*lhs.text(), *rhs.text());
    case DatabaseValue::Kind::blob: return *lhs.blob() == *rhs.blob();
    case DatabaseValue::Kind::null: break;
    }
    return false;
}

} // namespace vantordb
