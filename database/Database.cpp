/*
 * Implements Database over a shared Connection. The constructors open a handle through one helper
 * that throws on failure, and most methods pass the handle straight to one SQLite call and turn a
 * non-OK answer into SQLiteError or DatabaseError. Statements are prepared against the shared
 * connection so they keep it alive, and a keyed cache holds the ones that are reused. Transactions
 * and savepoints run as SQL text through sqlite3_exec; batch() does the same for any SQL, with a
 * per-row callable whose exceptions are carried across SQLite's C callback.
 */
#include "database/Database.h"

#include "database/SQLiteShims.h"

#include <sqlite3.h>

namespace vantordb {

namespace {

// Opens a connection or throws; nothing stays open after a failure.
std::shared_ptr<Connection> open(const std::string &filename, int flags, const std::string &message) {
    sqlite3 *db = nullptr;
    const int result = sqlite3_open_v2(filename.c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        // sqlite3_open_v2 usually hands back a handle even when it fails, so that handle has to be
        // closed here; closing a null handle does nothing.
        sqlite3_close(db);
        throw SQLiteError(message, result);
    }
    return std::make_shared<Connection>(db);
}

std::string openingMessage(const foundation::URL &url) {
    return "Error opening database " + url.description();
}

// Ends a backup on every path, also when the progress callable throws.
class BackupOperation {
public:
    explicit BackupOperation(sqlite3_backup *backup) noexcept : backup_(backup) {}
    ~BackupOperation() { finish(); }
    BackupOperation(const BackupOperation &) = delete;
    BackupOperation &operator=(const BackupOperation &) = delete;

    sqlite3_backup *get() const noexcept { return backup_; }
    void finish() noexcept {
        if (backup_ != nullptr) {
            sqlite3_backup_finish(backup_);
            backup_ = nullptr;
        }
    }

private:
    sqlite3_backup *backup_;
};

} // namespace

// An empty filename makes SQLite open a private temporary database on disk that is removed when it
// closes, while ":memory:" keeps the database in memory.
Database::Database(bool inMemory)
    : connection_(open(inMemory ? ":memory:" : "", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                       "Error creating temporary database")) {}

// ReadingFrom is a tag that selects the read-only open. The URL's path is the filename, and the
// file must already exist because SQLITE_OPEN_CREATE is not set.
Database::Database(ReadingFrom, const foundation::URL &url)
    : connection_(open(url.path(), SQLITE_OPEN_READONLY, openingMessage(url))) {}

Database::Database(const foundation::URL &url, bool create)
    : connection_(open(url.path(), SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), openingMessage(url))) {}

Database::Database(sqlite3 *rawSQLiteDatabase) noexcept
    : connection_(std::make_shared<Connection>(rawSQLiteDatabase)) {}

Database::~Database() {
    // The cached statements go first; the connection closes once no statement held elsewhere needs it.
    preparedStatements_.clear();
}

bool Database::isReadOnly() {
    // The answer is asked for once and then cached in the optional. sqlite3_db_readonly answers 1
    // only for a read-only main database, so 0 and -1 are both cached as false.
    if (!isReadOnly_) {
        isReadOnly_ = sqlite3_db_readonly(handle(), "main") == 1;
    }
    return *isReadOnly_;
}

std::optional<std::int64_t> Database::lastInsertRowid() const noexcept {
    const std::int64_t rowid = sqlite3_last_insert_rowid(handle());
    // SQLite reports 0 when no successful INSERT has happened on the connection, so a rowid of 0
    // is taken to mean there is none yet.
    return rowid != 0 ? std::optional<std::int64_t>(rowid) : std::nullopt;
}

std::int64_t Database::changes() const noexcept {
    return sqlite3_changes64(handle());
}

std::int64_t Database::totalChanges() const noexcept {
    return sqlite3_total_changes64(handle());
}

void Database::interrupt() noexcept {
    sqlite3_interrupt(handle());
}

bool Database::isInAutocommitMode() const noexcept {
    return sqlite3_get_autocommit(handle()) != 0;
}

Database::TransactionState Database::transactionState(const std::optional<std::string> &schema) const {
    // A missing schema passes null, which asks about every attached database and reports the
    // highest state among them.
    switch (sqlite3_txn_state(handle(), schema ? schema->c_str() : nullptr)) {
    case SQLITE_TXN_NONE: return TransactionState::none;
    case SQLITE_TXN_READ: return TransactionState::read;
    case SQLITE_TXN_WRITE: return TransactionState::write;
    default:
        // SQLite answers -1 for a schema that does not exist without recording an error on the connection.
        throw SQLiteError("Error getting transaction state for schema " + schema.value_or(""), SQLITE_ERROR);
    }
}

foundation::URL Database::url(const std::string &database) const {
    // sqlite3_db_filename answers null for a schema name that is not attached and an empty string
    // for a temporary or in-memory database, so both cases are told apart before a URL is built.
    const char *filename = sqlite3_db_filename(handle(), database.c_str());
    if (filename == nullptr) {
        throw DatabaseError("The database \"" + database + "\" does not exist");
    }
    if (*filename == '\0') {
        throw DatabaseError("The database \"" + database + "\" is a temporary or in-memory database");
    }
    return foundation::URL::fileURL(filename);
}

std::shared_ptr<Statement> Database::prepare(std::string_view sql) const {
    return Statement::prepare(connection_, sql);
}

void Database::execute(std::string_view sql) const {
    prepare(sql)->execute();
}

void Database::execute(std::string_view sql, std::initializer_list<DatabaseValue> parameterValues,
                       const std::function<void(const Row &)> &block) const {
    // Forwards to the template overload. These overloads exist so that a braced list can be
    // passed, because a template parameter cannot be deduced from a braced list.
    execute<std::initializer_list<DatabaseValue>>(sql, parameterValues, block);
}

void Database::execute(std::string_view sql,
                       std::initializer_list<std::pair<std::string_view, DatabaseValue>> parameters,
                       const std::function<void(const Row &)> &block) const {
    execute<std::initializer_list<std::pair<std::string_view, DatabaseValue>>>(sql, parameters, block);
}

void Database::run(Statement &statement, const std::function<void(const Row &)> &block) {
    if (block) {
        statement.results(block);
    } else {
        statement.execute();
    }
}

namespace {

struct BatchContext {
    const std::function<void(const std::unordered_map<std::string, std::string> &)> *block;
    std::unordered_map<std::string, std::string> row;
    std::exception_ptr error;
};

// Called by sqlite3_exec for every row; no exception may leave it, so the block's error stops the run
// (a non-zero answer) and is rethrown once sqlite3_exec has returned.
int batchRow(void *context, int columnCount, char **values, char **names) noexcept {
    auto &batch = *static_cast<BatchContext *>(context);
    try {
        for (int i = 0; i < columnCount; ++i) {
            // The map is reused from row to row, so a NULL column has to be erased to keep the
            // previous row's value from showing through.
            if (values[i] != nullptr) {
                batch.row.insert_or_assign(names[i], values[i]);
            } else {
                batch.row.erase(names[i]);
            }
        }
        (*batch.block)(batch.row);
        return SQLITE_OK;
    } catch (...) {
        batch.error = std::current_exception();
        // SQLITE_ABORT makes sqlite3_exec stop and return a non-zero code; the saved exception is
        // what batch() then throws.
        return SQLITE_ABORT;
    }
}

} // namespace

void Database::batch(const std::string &sql,
                     const std::function<void(const std::unordered_map<std::string, std::string> &)> &block) {
    BatchContext context{&block, {}, nullptr};
    char *errorMessage = nullptr;
    // With no block, SQLite gets no callback and only executes the statements. The error message
    // that SQLite allocates must be freed with sqlite3_free.
    const int result = sqlite3_exec(handle(), sql.c_str(), block ? batchRow : nullptr, &context, &errorMessage);
    std::optional<std::string> details;
    if (errorMessage != nullptr) {
        details = errorMessage;
        sqlite3_free(errorMessage);
    }
    // The block's own exception is checked first, because a stop it caused also makes the result
    // non-OK and would otherwise turn into a generic DatabaseError.
    if (context.error) {
        std::rethrow_exception(context.error);
    }
    if (result != SQLITE_OK) {
        throw DatabaseError("Error executing SQL", std::move(details));
    }
}

void Database::executeTransactionStatement(const char *sql, const char *message) {
    if (sqlite3_exec(handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase(message, handle());
    }
}

void Database::begin(TransactionType type) {
    static constexpr const char *statements[] = {
        "BEGIN DEFERRED TRANSACTION;",
        "BEGIN IMMEDIATE TRANSACTION;",
        "BEGIN EXCLUSIVE TRANSACTION;",
    };
    // The array is indexed by TransactionType's integer value, so those values must be 0, 1 and 2,
    // in the order deferred, immediate, exclusive.
    executeTransactionStatement(statements[static_cast<int>(type)], "Error beginning transaction");
}

void Database::commit() {
    executeTransactionStatement("COMMIT;", "Error committing");
}

void Database::rollback() {
    executeTransactionStatement("ROLLBACK;", "Error rolling back");
}

void Database::rollbackAfterError(std::exception_ptr error) {
    // A failing statement may already have ended the transaction, and a ROLLBACK with no
    // transaction open would itself throw in place of the original error.
    if (!isInAutocommitMode()) {
        rollback();
    }
    std::rethrow_exception(error);
}

void Database::beginSavepoint(std::string_view name) {
    executeTransactionStatement(("SAVEPOINT '" + std::string(name) + "';").c_str(), "Error creating savepoint");
}

void Database::rollbackToSavepoint(std::string_view name) {
    executeTransactionStatement(("ROLLBACK TO '" + std::string(name) + "';").c_str(), "Error rolling back savepoint");
}

void Database::releaseSavepoint(std::string_view name) {
    executeTransactionStatement(("RELEASE '" + std::string(name) + "';").c_str(), "Error releasing savepoint");
}

void Database::abandonSavepoint(const std::string &name, std::exception_ptr error) {
    // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE follows to remove it.
    // Failures of both are swallowed so that the caller sees the original error.
    try {
        rollbackToSavepoint(name);
    } catch (...) {
    }
    try {
        releaseSavepoint(name);
    } catch (...) {
    }
    std::rethrow_exception(error);
}

void Database::prepareStatement(std::string_view sql, StatementKey key) {
    std::shared_ptr<Statement> statement = prepare(sql);
    // insert_or_assign replaces any statement already cached under the same key, which then lives
    // on only while something else still holds it.
    preparedStatements_.insert_or_assign(std::move(key), std::move(statement));
}

void Database::setPreparedStatement(std::shared_ptr<Statement> statement, StatementKey key) {
    if (statement) {
        preparedStatements_.insert_or_assign(std::move(key), std::move(statement));
    } else {
        preparedStatements_.erase(key);
    }
}

void Database::walCheckpoint(WALCheckpointType type) {
    // A null schema checkpoints every attached database. The type's integer value is passed as
    // SQLite's checkpoint mode, and the log and checkpointed frame counts are not requested.
    if (sqlite3_wal_checkpoint_v2(handle(), nullptr, static_cast<int>(type), nullptr, nullptr) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error performing WAL checkpoint", handle());
    }
}

void Database::backup(const foundation::URL &url, const std::function<void(int, int)> &progress) {
    // The destination closes when it goes out of scope, on every path.
    Database destination(url, true);
    backup(destination, progress);
}

void Database::backup(Database &destination, const std::function<void(int, int)> &progress) {
    // SQLite reports a failed init on the destination connection, so both error paths here read
    // the destination's message.
    BackupOperation backup(sqlite3_backup_init(destination.handle(), "main", handle(), "main"));
    if (backup.get() == nullptr) {
        throw SQLiteError::takingDescriptionFromDatabase("Unable to backup database", destination.handle());
    }
    for (;;) {
        // Copies five pages per step. With 12 pages, the steps leave 7, 2 and 0 pages remaining,
        // and the third step answers SQLITE_DONE, which ends the loop. BUSY and LOCKED retry after
        // the 250 ms pause, and any other code ends the loop as a failure.
        const int result = sqlite3_backup_step(backup.get(), 5);
        if (progress) {
            progress(sqlite3_backup_remaining(backup.get()), sqlite3_backup_pagecount(backup.get()));
        }
        if (result != SQLITE_OK && result != SQLITE_BUSY && result != SQLITE_LOCKED) {
            break;
        }
        sqlite3_sleep(250);
    }
    backup.finish();
    // sqlite3_backup_finish records the outcome on the destination connection, so finish has to
    // run before this check reads the destination's error code.
    if (sqlite3_errcode(destination.handle()) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Unable to backup database", destination.handle());
    }
}

std::pair<std::int64_t, std::int64_t> Database::status(StatusParameter parameter, bool resetHighwater) {
    sqlite3_int64 current = 0;
    sqlite3_int64 highwater = 0;
    if (sqlite3_db_status64(handle(), static_cast<int>(parameter), &current, &highwater, resetHighwater ? 1 : 0) !=
        SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error retrieving database status", handle());
    }
    return {current, highwater};
}

bool Database::readSwitch(Switch shim) const {
    int state = 0;
    // The shim is passed -1 and a place for the state, which it fills in; a non-zero state reads
    // as on.
    shim(handle(), -1, &state);
    return state != 0;
}

void Database::writeSwitch(Switch shim, bool on) {
    // Passes 1 or 0 to set the option, with no pointer, because the new state is not read back.
    shim(handle(), on ? 1 : 0, nullptr);
}

// Each use of the macro defines one getter and setter pair, which read and write one connection
// option through its shim.
#define VANTORDB_SWITCH(getter, setter, shim)                                                                          \
    bool Database::getter() const {                                                                                    \
        return readSwitch(shim);                                                                                       \
    }                                                                                                                  \
    void Database::setter(bool on) {                                                                                   \
        writeSwitch(shim, on);                                                                                         \
    }

VANTORDB_SWITCH(enforcesForeignKeyConstraints, setEnforcesForeignKeyConstraints, vantordb_sqlite3_db_config_enable_fkey)
VANTORDB_SWITCH(triggersAreEnabled, setTriggersAreEnabled, vantordb_sqlite3_db_config_enable_trigger)
VANTORDB_SWITCH(extensionLoadingIsEnabled, setExtensionLoadingIsEnabled,
                vantordb_sqlite3_db_config_enable_load_extension)
VANTORDB_SWITCH(checkpointOnCloseIsDisabled, setCheckpointOnCloseIsDisabled,
                vantordb_sqlite3_db_config_no_ckpt_on_close)
VANTORDB_SWITCH(queryPlannerStabilityGuarantee, setQueryPlannerStabilityGuarantee,
                vantordb_sqlite3_db_config_enable_qpsg)
VANTORDB_SWITCH(defensive, setDefensive, vantordb_sqlite3_db_config_defensive)
VANTORDB_SWITCH(writableSchema, setWritableSchema, vantordb_sqlite3_db_config_writable_schema)
VANTORDB_SWITCH(legacyAlterTableBehavior, setLegacyAlterTableBehavior, vantordb_sqlite3_db_config_legacy_alter_table)
VANTORDB_SWITCH(doubleQuotedStringsInDMLAreEnabled, setDoubleQuotedStringsInDMLAreEnabled,
                vantordb_sqlite3_db_config_dqs_dml)
VANTORDB_SWITCH(doubleQuotedStringsInDDLAreEnabled, setDoubleQuotedStringsInDDLAreEnabled,
                vantordb_sqlite3_db_config_dqs_ddl)
VANTORDB_SWITCH(viewsAreEnabled, setViewsAreEnabled, vantordb_sqlite3_db_config_enable_view)
VANTORDB_SWITCH(trustedSchema, setTrustedSchema, vantordb_sqlite3_db_config_trusted_schema)

#undef VANTORDB_SWITCH

} // namespace vantordb
