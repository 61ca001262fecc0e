/*
 * Prepares SQL on a shared connection, steps the compiled statement to produce rows, caches its
 * metadata, and turns SQLite failures into SQLiteError or DatabaseError. A Statement holds its
 * connection through a shared_ptr and finalizes the compiled statement when destroyed. Each Row it
 * hands out holds the statement through shared_from_this, so statements must be created by
 * prepare. Binding functions check that an index fits in int before calling SQLite, and send
 * refusals through throwRefusal, which picks between the connection's recorded error and the
 * returned code. Carray elements are copied into malloc'd blocks whose ownership passes to SQLite
 * in bindCarrayBlock.
 */
#include "database/Statement.h"

#include "database/Connection.h"
#include "database/Database.h"
#include "database/DatabaseError.h"
#include "database/SQLiteError.h"

#include "platform/log/Logger.h"

namespace vantordb {

namespace {

// The CarrayCollection concept admits only the four kinds, so the default branch is reached only
// for SQLITE_CARRAY_TEXT.
const char *carrayKindName(int kind) noexcept {
    switch (kind) {
    case SQLITE_CARRAY_INT32: return "CARRAY_INT32";
    case SQLITE_CARRAY_INT64: return "CARRAY_INT64";
    case SQLITE_CARRAY_DOUBLE: return "CARRAY_DOUBLE";
    default: return "CARRAY_TEXT";
    }
}

// For example, kind SQLITE_CARRAY_INT64 and index 3 give "Error binding carray (CARRAY_INT64) to
// parameter 3".
std::string carrayMessage(int kind, std::int64_t index) {
    return std::string("Error binding carray (") + carrayKindName(kind) + ") to parameter " + std::to_string(index);
}

// SQLite takes indexes and counts as int, so callers check before static_cast<int>; otherwise
// 4294967297 would truncate to 1 and bind the wrong parameter.
bool fitsInInt(std::int64_t value) noexcept {
    return value >= INT_MIN && value <= INT_MAX;
}

} // namespace

std::shared_ptr<Statement> Statement::prepare(const Database &database, std::string_view sql) {
    return prepare(database.connection(), sql);
}

std::shared_ptr<Statement> Statement::prepare(std::shared_ptr<Connection> connection, std::string_view sql) {
    const auto message = [&] { return "Error preparing SQL \"" + std::string(sql) + "\""; };
    // sqlite3_prepare_v2 takes the byte length as int, so longer text is refused before SQLite is
    // called.
    if (sql.size() > INT_MAX) {
        throw SQLiteError(message(), SQLITE_TOOBIG);
    }
    sqlite3 *db = connection->handle();
    sqlite3_stmt *stmt = nullptr;
    // Passing the exact length means the view need not be NUL-terminated. The tail pointer is
    // null, so any text after the first statement is dropped.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase(message(), db);
    }
    // SQLite reports success with a null statement for text holding only whitespace or comments.
    if (stmt == nullptr) {
        throw DatabaseError(message(), "The SQL text holds no statement");
    }
    // make_shared is needed because nextRow and results call shared_from_this.
    return std::make_shared<Statement>(Passkey(), std::move(connection), stmt);
}

Statement::Statement(Passkey, std::shared_ptr<Connection> connection, sqlite3_stmt *stmt) noexcept
    : connection_(std::move(connection)), stmt_(stmt) {}

Statement::~Statement() {
    // Members are destroyed after this body runs, so connection_ still keeps the connection open
    // while the statement is finalized.
    sqlite3_finalize(stmt_);
}

void Statement::execute() {
    switch (sqlite3_step(stmt_)) {
    case SQLITE_DONE: return;
    // The statement is left standing on that row; it is not reset.
    case SQLITE_ROW: throw DatabaseError("Result rows may not be discarded");
    default: throwExecutionError();
    }
}

std::optional<Row> Statement::nextRow() {
    switch (sqlite3_step(stmt_)) {
    // sqlite3_data_count gives the number of columns in the current row.
    case SQLITE_ROW: return Row(shared_from_this(), stmt_, sqlite3_data_count(stmt_));
    case SQLITE_DONE: return std::nullopt;
    default: throwExecutionError();
    }
}

void Statement::reset() {
    // sqlite3_reset returns the error of a failed last step, so resetting after a failure throws
    // that error again.
    if (sqlite3_reset(stmt_) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromStatement("Error resetting statement", stmt_);
    }
}

void Statement::clearBindings() {
    if (sqlite3_clear_bindings(stmt_) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromStatement("Error clearing bindings", stmt_);
    }
}

bool Statement::isReadOnly() {
    // Each metadata getter asks SQLite on its first call and then returns the stored optional.
    if (!isReadOnly_) {
        isReadOnly_ = sqlite3_stmt_readonly(stmt_) != 0;
    }
    return *isReadOnly_;
}

int Statement::parameterCount() {
    if (!parameterCount_) {
        parameterCount_ = sqlite3_bind_parameter_count(stmt_);
    }
    return *parameterCount_;
}

const std::string &Statement::sql() {
    if (!sql_) {
        const char *text = sqlite3_sql(stmt_);
        // A null text is stored as empty, so SQLite is not asked again.
        sql_ = text != nullptr ? text : "";
    }
    return *sql_;
}

int Statement::columnCount() {
    if (!columnCount_) {
        columnCount_ = sqlite3_column_count(stmt_);
    }
    return *columnCount_;
}

const std::unordered_map<std::string, int, detail::TransparentStringHash, std::equal_to<>> &
Statement::columnNamesAndIndexes() {
    if (!columnNamesAndIndexes_) {
        const int count = columnCount();
        std::unordered_map<std::string, int, detail::TransparentStringHash, std::equal_to<>> names;
        names.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const char *name = sqlite3_column_name(stmt_, i);
            if (name == nullptr) {
                // SQLite names every column of a statement; no name means it ran out of memory.
                throw SQLiteError("Error reading name of column " + std::to_string(i), SQLITE_NOMEM);
            }
            // insert_or_assign lets a later column overwrite an earlier one: "SELECT a, a" maps
            // "a" to 1.
            names.insert_or_assign(name, i);
        }
        // The map is stored only once complete, so after an out-of-memory throw the next call
        // rebuilds it.
        columnNamesAndIndexes_ = std::move(names);
    }
    return *columnNamesAndIndexes_;
}

std::string Statement::expandedSQL() const {
    // The text is allocated by SQLite and must be released with sqlite3_free after copying it.
    char *text = sqlite3_expanded_sql(stmt_);
    if (text == nullptr) {
        oslog::Logger::defaultLog().info("sqlite3_expanded_sql() returned NULL");
        return std::string();
    }
    std::string expanded(text);
    sqlite3_free(text);
    return expanded;
}

std::string Statement::name(std::int64_t column) const {
    // An index outside int range takes the same path as one that SQLite rejects, because
    // sqlite3_column_name returns null for a bad index.
    const char *name = fitsInInt(column) ? sqlite3_column_name(stmt_, static_cast<int>(column)) : nullptr;
    if (name == nullptr) {
        throw DatabaseError("Column index " + std::to_string(column) + " out of bounds");
    }
    return name;
}

std::int64_t Statement::index(std::string_view column) {
    const auto &names = columnNamesAndIndexes();
    // The transparent hash and equal_to<> let find take the string_view without building a
    // std::string.
    if (auto found = names.find(column); found != names.end()) {
        return found->second;
    }
    throw DatabaseError("Unknown column \"" + std::string(column) + "\"");
}

std::int64_t Statement::count(Counter counter, bool reset) const {
    // Each Counter value is passed straight to sqlite3_stmt_status as its operation code. A
    // nonzero third argument zeroes the counter after reading it.
    return sqlite3_stmt_status(stmt_, static_cast<int>(counter), reset ? 1 : 0);
}

DatabaseValue Statement::front() {
    // Only one step is taken; any further rows stay pending until the statement is reset.
    std::optional<Row> row = nextRow();
    if (!row) {
        throwNoRows();
    }
    return row->databaseValue(std::int64_t{0});
}

std::optional<DatabaseValue> Statement::optionalFront() {
    std::optional<Row> row = nextRow();
    if (!row) {
        return std::nullopt;
    }
    return row->databaseValue(std::int64_t{0});
}

std::vector<DatabaseValue> Statement::column(std::int64_t index) {
    std::vector<DatabaseValue> values;
    // results reuses one Row object across steps, so each value is copied out before the next
    // step.
    results([&](const Row &row) { values.push_back(row.databaseValue(index)); });
    return values;
}

std::vector<std::vector<DatabaseValue>> Statement::columns(const std::vector<std::int64_t> &indexes) {
    // There is one inner list per requested index. For example, indexes {0, 0} over 3 rows give
    // two lists of 3 values each.
    std::vector<std::vector<DatabaseValue>> values(indexes.size());
    results([&](const Row &row) {
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            values[i].push_back(row.databaseValue(indexes[i]));
        }
    });
    return values;
}

Statement &Statement::bindNull(std::int64_t index) {
    const auto message = [&] { return "Error binding null to parameter " + std::to_string(index); };
    if (!fitsInInt(index)) {
        throw SQLiteError(message(), SQLITE_TOOBIG);
    }
    if (const int result = sqlite3_bind_null(stmt_, static_cast<int>(index)); result != SQLITE_OK) {
        throwRefusal(message(), result);
    }
    return *this;
}

Statement &Statement::bindZeroBLOB(std::int64_t index, std::uint64_t length) {
    const auto message = [&] {
        return "Error binding zeroblob of length " + std::to_string(length) + " to parameter " + std::to_string(index);
    };
    if (!fitsInInt(index)) {
        throw SQLiteError(message(), SQLITE_TOOBIG);
    }
    if (const int result = sqlite3_bind_zeroblob64(stmt_, static_cast<int>(index), length); result != SQLITE_OK) {
        throwRefusal(message(), result);
    }
    return *this;
}

int Statement::parameterIndex(std::string_view name) const {
    // sqlite3_bind_parameter_index needs a NUL-terminated name, which a string_view does not
    // guarantee.
    const std::string terminated(name);
    const int index = sqlite3_bind_parameter_index(stmt_, terminated.c_str());
    // SQLite returns 0 for a name that the statement does not contain.
    if (index < 1) {
        throw DatabaseError("Unknown parameter \"" + terminated + "\"");
    }
    return index;
}

void Statement::throwExecutionError() const {
    throw SQLiteError::takingDescriptionFromStatement("Error executing statement", stmt_);
}

void Statement::throwNoRows() {
    throw DatabaseError("Statement returned no rows");
}

void Statement::throwIndexTooBig(const std::string &description, std::int64_t index) {
    throw SQLiteError("Error binding " + description + " to parameter " + std::to_string(index), SQLITE_TOOBIG);
}

void Statement::throwBindingError(const std::string &description, std::int64_t index, int result) const {
    throwRefusal("Error binding " + description + " to parameter " + std::to_string(index), result);
}

void Statement::throwRefusal(std::string message, int result) const {
    // A zero-BLOB beyond the length limit and carray's own failures return their code without recording it,
    // which would leave the connection reporting "not an error", or an earlier failure.
    if ((sqlite3_extended_errcode(sqlite3_db_handle(stmt_)) & 0xFF) != (result & 0xFF)) {
        throw SQLiteError(std::move(message), result);
    }
    throw SQLiteError::takingDescriptionFromStatement(std::move(message), stmt_);
}

void Statement::checkCarray(int kind, std::int64_t index, std::size_t count) {
    // The count is checked as well, because sqlite3_carray_bind takes the element count as int.
    if (!fitsInInt(index) || count > static_cast<std::size_t>(INT_MAX)) {
        throw SQLiteError(carrayMessage(kind, index), SQLITE_TOOBIG);
    }
}

detail::CarrayBlock Statement::allocateCarray(std::size_t size) {
    // malloc(0) may answer null, which SQLite would take for no array at all.
    detail::CarrayBlock block(std::malloc(size > 0 ? size : 1));
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

Statement &Statement::bindCarrayBlock(int kind, std::int64_t index, std::size_t count, detail::CarrayBlock block) {
    // From this call on SQLite owns the block and frees it, also when the bind fails.
    const int result =
        sqlite3_carray_bind(stmt_, static_cast<int>(index), block.release(), static_cast<int>(count), kind, std::free);
    if (result != SQLITE_OK) {
        throwRefusal(carrayMessage(kind, index), result);
    }
    return *this;
}

} // namespace vantordb
