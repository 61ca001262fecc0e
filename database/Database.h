#pragma once

#include "database/BLOB.h"
#include "database/Connection.h"
#include "database/DatabaseError.h"
#include "database/FTS5AuxiliaryFunction.h"
#include "database/FTS5TokenizerCreator.h"
#include "database/SQLFunction.h"
#include "database/SQLFunctionFlags.h"
#include "database/SQLiteError.h"
#include "database/Statement.h"
#include "database/StatementKey.h"
#include "database/VirtualTableModuleClientData.h"

#include "platform/foundation/NSComparisonResult.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;

namespace vantordb {

class Snapshot;

// One open SQLite connection. It does no locking: it is used from one thread at a time, which the serial
// database queues guarantee. Statements made from it keep the connection open; its statement cache goes with
// it, so a connection closes once the Database and every statement held outside the cache are gone.
class Database {
public:
    enum class TransactionType { deferred, immediate, exclusive };
    enum class TransactionState { none, read, write };
    enum class TransactionCompletion { commit, rollback };
    enum class SavepointCompletion { release, rollback };
    enum class WALCheckpointType { passive, full, restart, truncate };
    enum class StatusParameter {
        lookasideUsed,
        cacheUsed,
        schemaUsed,
        stmtUsed,
        lookasideHit,
        lookasideMissSize,
        lookasideMissFull,
        cacheHit,
        cacheMiss,
        cacheWrite,
        deferredForeignKeys,
        cacheUsedShared,
    };

    struct ReadingFrom {
        explicit ReadingFrom() = default;
    };
    static constexpr ReadingFrom readingFrom{};

    // inMemory: ":memory:"; otherwise a private temporary database on disk. Throws SQLiteError
    // "Error creating temporary database".
    explicit Database(bool inMemory = true);
    // A path would otherwise convert to `inMemory` and open an in-memory database: files open by URL.
    explicit Database(const char *) = delete;
    // Read-only. Throws SQLiteError "Error opening database <url>".
    Database(ReadingFrom, const foundation::URL &url);
    // Read-write, created when missing if `create`. Throws SQLiteError "Error opening database <url>".
    explicit Database(const foundation::URL &url, bool create = true);
    // Takes ownership of an open connection handle.
    explicit Database(sqlite3 *rawSQLiteDatabase) noexcept;
    ~Database();

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const noexcept { return connection_->handle(); }
    const std::shared_ptr<Connection> &connection() const noexcept { return connection_; }

    template <typename Block>
    decltype(auto) withUnsafeRawSQLiteDatabase(Block &&block) const {
        return std::invoke(std::forward<Block>(block), handle());
    }

    // Whether the main database is read-only; read once. Assigning only replaces the remembered answer.
    bool isReadOnly();
    void setIsReadOnly(bool isReadOnly) noexcept { isReadOnly_ = isReadOnly; }

    // Nothing when SQLite answers 0.
    std::optional<std::int64_t> lastInsertRowid() const noexcept;
    std::int64_t changes() const noexcept;
    std::int64_t totalChanges() const noexcept;
    void interrupt() noexcept;
    // True when no transaction is open.
    bool isInAutocommitMode() const noexcept;
    // Of the named schema, or of all when none is named. Throws SQLiteError
    // "Error getting transaction state for schema <name>" for a schema that does not exist.
    TransactionState transactionState(const std::optional<std::string> &schema = std::nullopt) const;
    // The file of an attached database ("main" for the main one). Throws DatabaseError
    // "The database \"<name>\" does not exist" or "The database \"<name>\" is a temporary or in-memory database".
    foundation::URL url(const std::string &database) const;

    // Running SQL; the errors are those of Statement.
    std::shared_ptr<Statement> prepare(std::string_view sql) const;
    // Runs the first statement of the text, which must produce no row.
    void execute(std::string_view sql) const;
    // Calls block(const Row &) for every result row of the first statement of the text.
    template <typename Block>
    void results(std::string_view sql, Block &&block) const {
        prepare(sql)->results(std::forward<Block>(block));
    }

    // Prepares, binds and runs one statement that is finalized afterwards: without a block it must produce no
    // row, with one the block is called for every row. A sequence of values binds them to ?1, ?2 ...; a sequence
    // of (name, value) pairs binds each by name.
    template <std::ranges::input_range Parameters>
    void execute(std::string_view sql, const Parameters &parameters,
                 const std::function<void(const Row &)> &block = nullptr) const {
        const std::shared_ptr<Statement> statement = prepare(sql);
        if constexpr (requires(const std::ranges::range_value_t<Parameters> &pair) { pair.first; }) {
            statement->bindParameters(parameters);
        } else {
            statement->bindParameterValues(parameters);
        }
        run(*statement, block);
    }
    void execute(std::string_view sql, std::initializer_list<DatabaseValue> parameterValues,
                 const std::function<void(const Row &)> &block = nullptr) const;
    void execute(std::string_view sql, std::initializer_list<std::pair<std::string_view, DatabaseValue>> parameters,
                 const std::function<void(const Row &)> &block = nullptr) const;

    // Runs every statement of the text through sqlite3_exec. The block, when given, receives each result row
    // as a map from column name to text, without the columns that are NULL; an exception it throws stops the
    // run and reaches the caller. Throws DatabaseError "Error executing SQL" with SQLite's message as details.
    void batch(const std::string &sql,
               const std::function<void(const std::unordered_map<std::string, std::string> &)> &block = nullptr);

    // Transactions. Throw SQLiteError "Error beginning transaction", "Error committing", "Error rolling back".
    void begin(TransactionType type = TransactionType::deferred);
    void commit();
    void rollback();

    // Runs block(Database &) inside a transaction and commits or rolls back as the block answers. When the
    // block, the commit or the rollback throws while a transaction is still open, the transaction is rolled
    // back and the error rethrown; an error of that rollback wins over the first.
    template <typename Block>
    TransactionCompletion transaction(TransactionType type, Block &&block) {
        begin(type);
        try {
            const TransactionCompletion completion = std::invoke(block, *this);
            if (completion == TransactionCompletion::commit) {
                commit();
            } else {
                rollback();
            }
            return completion;
        } catch (...) {
            rollbackAfterError(std::current_exception());
        }
    }

    template <typename Block>
    TransactionCompletion transaction(Block &&block) {
        return transaction(TransactionType::deferred, std::forward<Block>(block));
    }

    // SAVEPOINT '<name>'; ROLLBACK TO '<name>'; RELEASE '<name>'. The name goes in unescaped: callers pass
    // names without quotes. Throw SQLiteError "Error creating savepoint", "Error rolling back savepoint",
    // "Error releasing savepoint".
    void beginSavepoint(std::string_view name);
    void rollbackToSavepoint(std::string_view name);
    void releaseSavepoint(std::string_view name);

    // Runs block(Database &) inside a savepoint named by a fresh UUID and releases it or rolls back to it as the
    // block answers. A rollback also releases the savepoint, so that one opened outside a transaction leaves
    // none open. When the block, the release or the rollback throws, the savepoint is rolled back and released
    // (their errors ignored) and the first error rethrown.
    template <typename Block>
    SavepointCompletion savepoint(Block &&block) {
        const std::string name = foundation::UUID().uuidString();
        beginSavepoint(name);
        try {
            const SavepointCompletion completion = std::invoke(block, *this);
            if (completion == SavepointCompletion::rollback) {
                rollbackToSavepoint(name);
            }
            releaseSavepoint(name);
            return completion;
        } catch (...) {
            abandonSavepoint(name, std::current_exception());
        }
    }

    // The statement cache, under keys of any hashable type with a description (StatementKey).
    // Prepares and stores under the key, replacing; a preparation error leaves the cache as it was.
    void prepareStatement(std::string_view sql, StatementKey key);

    template <typename Key>
    std::shared_ptr<Statement> preparedStatement(const Key &key) const {
        const auto found = preparedStatements_.find(key);
        return found != preparedStatements_.end() ? found->second : nullptr;
    }

    // Stores, replacing; a null statement removes the entry.
    void setPreparedStatement(std::shared_ptr<Statement> statement, StatementKey key);

    template <typename Key>
    std::shared_ptr<Statement> removePreparedStatement(const Key &key) {
        const auto found = preparedStatements_.find(key);
        if (found == preparedStatements_.end()) {
            return nullptr;
        }
        std::shared_ptr<Statement> statement = std::move(found->second);
        preparedStatements_.erase(found);
        return statement;
    }

    // Runs block(Statement &) with the cached statement and resets it afterwards; bindings are kept. Throws
    // DatabaseError "No prepared statement for key \"<key>\"" without calling the block, SQLiteError
    // "Error resetting statement" when the reset after a successful block fails, and the block's own error
    // (after a reset whose outcome is ignored).
    template <typename Key, typename Block>
    decltype(auto) withPreparedStatement(const Key &key, Block &&block) {
        using Result = std::invoke_result_t<Block, Statement &>;
        const std::shared_ptr<Statement> statement = cachedStatement(key);
        const auto runBlock = [&]() -> Result {
            try {
                return std::invoke(block, *statement);
            } catch (...) {
                sqlite3_reset(statement->handle());
                throw;
            }
        };
        if constexpr (std::is_void_v<Result>) {
            runBlock();
            statement->reset();
        } else {
            Result result = runBlock();
            statement->reset();
            return result;
        }
    }

    // Maintenance. Throws SQLiteError "Error performing WAL checkpoint".
    void walCheckpoint(WALCheckpointType type = WALCheckpointType::passive);
    // Copies the main database into the file at the URL, five pages a step with a quarter-second pause between
    // steps, calling progress(remaining pages, total pages) after each step. Throws SQLiteError
    // "Unable to backup database" with the destination's code and message.
    void backup(const foundation::URL &url, const std::function<void(int, int)> &progress = nullptr);
    // The same into the main database of another open connection, which stays open.
    void backup(Database &destination, const std::function<void(int, int)> &progress = nullptr);
    // (current, highwater). Throws SQLiteError "Error retrieving database status".
    std::pair<std::int64_t, std::int64_t> status(StatusParameter parameter, bool resetHighwater = false);

    // The connection's switches. Reading never changes a switch; SQLite's answer to a change is ignored.
    bool enforcesForeignKeyConstraints() const;
    void setEnforcesForeignKeyConstraints(bool on);
    bool triggersAreEnabled() const;
    void setTriggersAreEnabled(bool on);
    bool extensionLoadingIsEnabled() const;
    void setExtensionLoadingIsEnabled(bool on);
    bool checkpointOnCloseIsDisabled() const;
    void setCheckpointOnCloseIsDisabled(bool on);
    bool queryPlannerStabilityGuarantee() const;
    void setQueryPlannerStabilityGuarantee(bool on);
    bool defensive() const;
    void setDefensive(bool on);
    bool writableSchema() const;
    void setWritableSchema(bool on);
    bool legacyAlterTableBehavior() const;
    void setLegacyAlterTableBehavior(bool on);
    bool doubleQuotedStringsInDMLAreEnabled() const;
    void setDoubleQuotedStringsInDMLAreEnabled(bool on);
    bool doubleQuotedStringsInDDLAreEnabled() const;
    void setDoubleQuotedStringsInDDLAreEnabled(bool on);
    bool viewsAreEnabled() const;
    void setViewsAreEnabled(bool on);
    bool trustedSchema() const;
    void setTrustedSchema(bool on);

    // Read transactions (DatabaseReadTransactions.cpp): a deferred transaction that always ends with a
    // rollback and holds one view of the database while it is open. Throw SQLiteError
    // "Error beginning transaction" and "Error rolling back".
    void beginReadTransaction();
    void endReadTransaction();
    // Ends an open read transaction and begins a new one, which sees every commit made before its first read.
    void updateReadTransaction();

    // Runs block(Database &) inside a read transaction and rolls it back. When the block or the rollback
    // throws while a transaction is still open, it is rolled back again and the error rethrown; an error of
    // that rollback wins over the first.
    template <typename Block>
    void readTransaction(Block &&block) {
        beginReadTransaction();
        try {
            std::invoke(block, *this);
            endReadTransaction();
        } catch (...) {
            rollbackAfterError(std::current_exception());
        }
    }

    // Snapshots (Snapshot.h). Both throw SQLiteError "Error opening database snapshot" with SQLite's answer as
    // the code when SQLite refuses: no read transaction, not in WAL mode, the state no longer available.
    std::shared_ptr<Snapshot> takeSnapshot(const std::string &schema = "main");
    // Inside a read transaction, right after beginReadTransaction() or while no statement is stepping. A
    // connection that has not read the file since it went into WAL mode does not know it can.
    void openSnapshot(const Snapshot &snapshot, const std::string &schema = "main");

    // Hooks and the busy handler (DatabaseHooks.cpp). Each callable is boxed and the box handed to SQLite;
    // the connection frees a box when it is replaced or removed, or after the connection has closed.
    // Callables run inside the SQLite call that triggers them, on the connection's queue, and must not
    // change the connection. An error a callable throws is logged and answered as noted; it never reaches
    // SQLite. An empty callable removes the hook.
    enum class RowChangeType { insert, delete_, update };
    // true lets the commit go ahead; false (or an error) turns it into a rollback.
    using CommitHook = std::function<bool()>;
    using RollbackHook = std::function<void()>;
    // (database name, pages in the log) after a commit reached the log; a result other than SQLITE_OK (an
    // error answers SQLITE_ERROR) becomes the error of the statement that committed, which stays committed.
    using WALCommitHook = std::function<std::int32_t(const std::string &database, std::int64_t pageCount)>;
    // Once per row changed, inside the step that changes it.
    using UpdateHook = std::function<void(RowChangeType change, const std::string &database, const std::string &table,
                                          std::int64_t rowid)>;
    // (calls so far for this lock event); true stops waiting and the statement fails busy, false retries.
    // An error stops waiting.
    using BusyHandler = std::function<bool(int priorCalls)>;

    void setCommitHook(CommitHook hook);
    void removeCommitHook() noexcept;
    void setRollbackHook(RollbackHook hook);
    void removeRollbackHook() noexcept;
    // Takes the slot of SQLite's automatic checkpoints: the hook's owner checkpoints (walCheckpoint()). Setting
    // the pragma wal_autocheckpoint afterwards replaces the hook.
    void setWALCommitHook(WALCommitHook hook);
    void removeWALCommitHook() noexcept;
    void setUpdateHook(UpdateHook hook);
    void removeUpdateHook() noexcept;
    // The handler and the busy timeout share SQLite's one busy-handler slot: each replaces the other.
    // Throws DatabaseError "Error setting busy handler".
    void setBusyHandler(BusyHandler handler);
    // Throws SQLiteError "Error removing busy handler".
    void removeBusyHandler();
    // SQLite's own waiting for up to the milliseconds; 0 or less switches busy handling off. Throws
    // DatabaseError "Error setting busy timeout".
    void setBusyTimeout(int milliseconds);

    // SQL functions (DatabaseFunctions.cpp). The arity is the exact number of arguments, or -1 for any.
    // Registering a function of the same name and arity replaces the earlier one, which is released then;
    // SQLite releases every registration when the connection closes. Errors thrown by the function fail the
    // statement that calls it, with the error's description as message.
    using SQLFunctionFlags = vantordb::SQLFunctionFlags;
    // Throws SQLiteError "Error adding SQL scalar function \"<name>\"".
    void addFunction(const std::string &name, int arity, SQLFunctionFlags flags, SQLScalarFunction function);
    // Every group, and every use of the function in one statement, works on its own copy of the aggregate.
    // Throws SQLiteError "Error adding SQL aggregate function \"<name>\"".
    template <SQLAggregateFunction Aggregate>
    void addAggregateFunction(const std::string &name, int arity, SQLFunctionFlags flags, Aggregate aggregate) {
        registerAggregate(name, arity, flags, std::make_unique<detail::AggregateOf<Aggregate>>(std::move(aggregate)));
    }
    // Throws SQLiteError "Error adding SQL aggregate window function \"<name>\"".
    template <SQLAggregateWindowFunction Aggregate>
    void addAggregateWindowFunction(const std::string &name, int arity, SQLFunctionFlags flags, Aggregate aggregate) {
        registerWindowAggregate(name, arity, flags,
                                std::make_unique<detail::WindowAggregateOf<Aggregate>>(std::move(aggregate)));
    }
    // Whatever flags it was registered with. Throws SQLiteError "Error removing SQL function \"<name>\"".
    void removeFunction(const std::string &name, int arity);

    // Collating sequences (DatabaseCollations.cpp). The comparator receives SQLite's own bytes, valid only
    // during the call and not checked for valid UTF-8. A comparator that throws is logged and the texts
    // compare as the same. Registering under a name again replaces the earlier comparator, which is released.
    using Collation = std::function<foundation::NSComparisonResult(std::string_view, std::string_view)>;
    // Throws SQLiteError "Error adding collation sequence \"<name>\"".
    void addCollation(const std::string &name, Collation comparator);
    // Succeeds for a name that was never registered. Throws SQLiteError
    // "Error removing collation sequence \"<name>\"".
    void removeCollation(const std::string &name);

    // FTS5 tokenizers (DatabaseTokenizers.cpp): a full-text table whose tokenize option names the tokenizer
    // splits its documents and queries with a Tokenizer made from the option's further arguments. A
    // registration lasts until the connection closes. Throws SQLiteError ("Error preparing SQL
    // \"SELECT fts5(?1);\"", "Error binding FTS5 API pointer", "Error retrieving FTS5 API pointer", "Error creating
    // FTS5 tokenizer") or DatabaseError "FTS5 not available".
    using FTS5TokenizationReason = vantordb::FTS5TokenizationReason;
    using FTS5TokenizerCreator = vantordb::FTS5TokenizerCreator;
    template <FTS5TokenizerClass Tokenizer>
    void addTokenizer(const std::string &name) {
        addTokenizer(name, std::make_shared<FTS5TokenizerCreator>(
                               [](const std::vector<std::string> &arguments) -> std::shared_ptr<FTS5Tokenizer> {
                                   return std::make_shared<Tokenizer>(arguments);
                               }));
    }
    // The same with a creator of one's own, for tokenizers that need more than the option's arguments.
    void addTokenizer(const std::string &name, std::shared_ptr<FTS5TokenizerCreator> creator);
    // FTS5 auxiliary functions (DatabaseTokenizers.cpp), for the full-text queries of this connection. A
    // registration lasts until the connection closes; registering a name again hides the earlier function.
    // Throws as addTokenizer does, the last failure being SQLiteError "Error creating FTS5 auxiliary function".
    using FTS5MatchContext = vantordb::FTS5MatchContext;
    void addFTS5AuxiliaryFunction(const std::string &name, FTS5AuxiliaryFunction function);

    // Virtual-table modules (DatabaseVirtualTables.cpp); their tables are read-only. A registration lasts until
    // it is removed or replaced and no table uses it any more, or until the connection closes. A module object
    // made after this Database is gone (statements keep the connection open) fails with DatabaseError
    // "Database instance missing (weak reference was set to nil)".
    using VirtualTableModuleOptions = vantordb::VirtualTableModuleOptions;
    using VirtualTableModuleClientData = vantordb::VirtualTableModuleClientData;
    // Throws SQLiteError "Error adding module \"<name>\"".
    template <VirtualTableModuleClass Module>
    void addModule(const std::string &name) {
        addModule(name, moduleConstructor<Module>());
    }
    template <VirtualTableModuleClass Module>
    requires std::derived_from<Module, EponymousVirtualTableModule>
    void addEponymousOnlyModule(const std::string &name) { addModule(name, moduleConstructor<Module>(), true); }
    // The same with a construction of one's own, for modules that need more than the Database and the
    // arguments; an eponymous-only module's construction is always asked with `create` false.
    void addModule(const std::string &name, VirtualTableModuleClientData::Construct construct,
                   bool eponymousOnly = false);
    // Throws SQLiteError "Error removing module \"<name>\"".
    void removeModule(const std::string &name);
    // Removes every module of the connection, SQLite's own included, except those named. Throws SQLiteError
    // "Error removing all modules" or "Error removing all modules except \"[\"a\", \"b\"]\"".
    void removeAllModules(const std::vector<std::string> &except = {});

    // Incremental BLOB I/O (BLOB.cpp): the value in the column of the row with the rowid. Throws SQLiteError
    // "Error opening BLOB for schema \"<schema>\"".
    std::shared_ptr<BLOB> openBLOB(const std::string &schema, const std::string &table, const std::string &column,
                                   std::int64_t row, bool readOny);

private:
    using Switch = int (*)(sqlite3 *, int, int *);
    bool readSwitch(Switch shim) const;
    void writeSwitch(Switch shim, bool on);

    void executeTransactionStatement(const char *sql, const char *message);
    [[noreturn]] void rollbackAfterError(std::exception_ptr error);
    [[noreturn]] void abandonSavepoint(const std::string &name, std::exception_ptr error);
    static void run(Statement &statement, const std::function<void(const Row &)> &block);

    void registerAggregate(const std::string &name, int arity, SQLFunctionFlags flags,
                           std::unique_ptr<detail::AnyAggregate> prototype);
    void registerWindowAggregate(const std::string &name, int arity, SQLFunctionFlags flags,
                                 std::unique_ptr<detail::AnyWindowAggregate> prototype);

    // The Database a module is made for, while it exists; throws DatabaseError when it is gone.
    static Database &liveDatabase(const std::weak_ptr<Database *> &reference);

    template <typename Module>
    VirtualTableModuleClientData::Construct moduleConstructor() const {
        return [reference = std::weak_ptr<Database *>(selfReference_)](const std::vector<std::string> &arguments,
                                                                       bool create) {
            return std::shared_ptr<VirtualTableModule>(
                std::make_shared<Module>(liveDatabase(reference), arguments, create));
        };
    }

    template <typename Key>
    std::shared_ptr<Statement> cachedStatement(const Key &key) const {
        const auto found = preparedStatements_.find(key);
        if (found == preparedStatements_.end()) {
            throw DatabaseError("No prepared statement for key \"" + StatementKey(key).description() + "\"");
        }
        return found->second;
    }

    std::shared_ptr<Connection> connection_;
    std::unordered_map<StatementKey, std::shared_ptr<Statement>, StatementKey::Hash, StatementKey::Equal>
        preparedStatements_;
    std::optional<bool> isReadOnly_;
    // What the virtual-table modules hold weakly: it goes with this Database, while statements may keep the
    // connection, and so the modules' registrations, alive longer.
    const std::shared_ptr<Database *> selfReference_ = std::make_shared<Database *>(this);
};

} // namespace vantordb
