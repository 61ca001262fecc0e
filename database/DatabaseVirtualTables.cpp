/*
 * Registers read-only SQLite virtual-table modules and forwards SQLite's C callbacks to C++ module
 * and cursor objects. addModule gives SQLite a heap VirtualTableModuleClientData that holds the
 * construct function and an sqlite3_module pointing at these callbacks. xCreate and xConnect build
 * the module object, declare its schema and keep it in a Table record in sqlite3_malloc memory,
 * and xOpen keeps each cursor object in a Cursor record the same way. Every callback is noexcept
 * and turns an exception into a result code and zErrMsg text through reportError.
 */
#include "database/Database.h"

#include "database/ErrorDescriptions.h"
#include "database/SQLValueConversion.h"
#include "database/SQLiteShims.h"

#include "platform/log/Logger.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace vantordb {

namespace {

// The table and cursor records live in SQLite's memory, SQLite's own header first, followed by the one
// reference to the module or cursor object that each holds.
struct Table : sqlite3_vtab {
    // The record's only link to the module object; destroying the record in freeRecord drops this
    // reference.
    std::shared_ptr<VirtualTableModule> module;
};

struct Cursor : sqlite3_vtab_cursor {
    // The cursor object belongs to the record alone, so xClose destroys it with the record.
    std::unique_ptr<VirtualTableCursor> cursor;
};

// tableOf and cursorOf downcast SQLite's header pointer to this record. That is valid only because
// every header SQLite passes back was made here with SQLite's header as the base.
template <typename Record>
Record *allocateRecord() noexcept {
    void *memory = sqlite3_malloc(static_cast<int>(sizeof(Record)));
    // Value-initialized: SQLite's header starts zeroed, with no error message.
    return memory != nullptr ? new (memory) Record() : nullptr;
}

template <typename Record>
void freeRecord(Record *record) noexcept {
    // The destructor runs explicitly so the smart-pointer member is released; sqlite3_free alone
    // would return the memory without destroying the module or cursor object.
    record->~Record();
    sqlite3_free(record);
}

// Precondition: the header must have been created by connectTable (or by xOpen, for cursorOf).
Table &tableOf(sqlite3_vtab *table) noexcept {
    return *static_cast<Table *>(table);
}
Cursor &cursorOf(sqlite3_vtab_cursor *cursor) noexcept {
    return *static_cast<Cursor *>(cursor);
}

// Called from a catch block: logs the error with the callback's message, stores its text in the error place
// (freeing what was there) and answers the result code for SQLite. An SQLiteError is logged with its
// description and gives its message and code; any other error gives its localized description and
// SQLITE_ERROR. No exception may unwind through SQLite's frames.
template <typename Log>
int reportError(char **errorPlace, Log &&log) noexcept {
    // Building the text or duplicating it may itself throw. Any such failure becomes SQLITE_NOMEM,
    // so nothing escapes.
    try {
        std::string text;
        int code = SQLITE_ERROR;
        try {
            // Rethrows the exception currently being handled. Called outside a catch block, this
            // throw has no active exception and ends the program.
            throw;
        } catch (const std::bad_alloc &) {
            // Out of memory answers at once, without logging, and leaves the previous message in
            // place.
            return SQLITE_NOMEM;
        } catch (const SQLiteError &error) {
            // The log gets the full description, while SQLite's message place gets only the
            // message.
            log(error.description());
            text = error.message();
            // An error that carries the code of success must not pass for one.
            code = error.code().resultCode() != SQLITE_OK ? error.code().resultCode() : SQLITE_ERROR;
        } catch (...) {
            text = localizedErrorDescription(std::current_exception());
            log(text);
        }
        // The previous message is freed before being replaced; sqlite3_free on null does nothing.
        sqlite3_free(*errorPlace);
        *errorPlace = vantordb_sqlite3_strdup(text.c_str());
        return code;
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

// The closure keeps only the format pointer, so the format must outlive it; every caller here
// passes a literal.
auto logging(const char *format) {
    return [format](const std::string &description) { oslog::Logger::defaultLog().info(format, description); };
}

// create is true for CREATE VIRTUAL TABLE (xCreate) and false for reconnecting (xConnect), and it
// is passed on to construct.
int connectTable(sqlite3 *db, void *userData, int argumentCount, const char *const *argumentTexts, sqlite3_vtab **table,
                 char **errorMessage, bool create) noexcept {
    try {
        std::vector<std::string> arguments;
        // A negative count reserves nothing.
        arguments.reserve(static_cast<std::size_t>(argumentCount > 0 ? argumentCount : 0));
        for (int i = 0; i < argumentCount; ++i) {
            arguments.emplace_back(argumentTexts[i]);
        }
        const auto &clientData = *static_cast<const VirtualTableModuleClientData *>(userData);
        std::shared_ptr<VirtualTableModule> module = clientData.construct(arguments, create);
        // The schema must be declared inside this callback. A failing declaration returns its code
        // with no message, and the local shared_ptr releases the module.
        if (const int result = sqlite3_declare_vtab(db, module->declaration().c_str()); result != SQLITE_OK) {
            return result;
        }
        const VirtualTableModuleOptions options = module->options();
        // Constraint support is set to 1 or 0 every time, whereas innocuous and direct-only are
        // set only when requested; all of these configuration calls must also happen within this
        // callback.
        vantordb_sqlite3_vtab_config_constraint_support(
            db, options.contains(VirtualTableModuleOptions::constraintSupport) ? 1 : 0);
        if (options.contains(VirtualTableModuleOptions::innocuous)) {
            vantordb_sqlite3_vtab_config_innocuous(db);
        }
        if (options.contains(VirtualTableModuleOptions::directOnly)) {
            vantordb_sqlite3_vtab_config_directonly(db);
        }
        // The record is allocated last, so an earlier failure leaves nothing to free.
        Table *record = allocateRecord<Table>();
        if (record == nullptr) {
            return SQLITE_NOMEM;
        }
        // *table is written only on success.
        record->module = std::move(module);
        *table = record;
        return SQLITE_OK;
    } catch (...) {
        return reportError(errorMessage, logging("Error connecting to virtual table module: %{public}@"));
    }
}

int xCreate(sqlite3 *db, void *userData, int argumentCount, const char *const *argumentTexts, sqlite3_vtab **table,
            char **errorMessage) noexcept {
    return connectTable(db, userData, argumentCount, argumentTexts, table, errorMessage, true);
}

int xConnect(sqlite3 *db, void *userData, int argumentCount, const char *const *argumentTexts, sqlite3_vtab **table,
             char **errorMessage) noexcept {
    return connectTable(db, userData, argumentCount, argumentTexts, table, errorMessage, false);
}

int xBestIndex(sqlite3_vtab *table, sqlite3_index_info *indexInfo) noexcept {
    try {
        // SQLITE_CONSTRAINT tells SQLite that this combination of constraints is unusable, so it
        // tries another plan.
        return tableOf(table).module->bestIndex(*indexInfo) == VirtualTableModuleBestIndexResult::ok
                   ? SQLITE_OK
                   : SQLITE_CONSTRAINT;
    } catch (...) {
        return reportError(&table->zErrMsg, logging("Error in bestIndex(): %{public}@"));
    }
}

int xDisconnect(sqlite3_vtab *table) noexcept {
    // Disconnecting frees only the record and calls no destroy() on the module.
    freeRecord(&tableOf(table));
    return SQLITE_OK;
}

// A table whose destroy() fails stays as it was.
int xDestroy(sqlite3_vtab *table) noexcept {
    // destroy() runs before the record is freed. If it throws, the record stays and the table
    // remains usable.
    try {
        tableOf(table).module->destroy();
    } catch (...) {
        return reportError(&table->zErrMsg, logging("Error in destroy(): %{public}@"));
    }
    freeRecord(&tableOf(table));
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab *table, sqlite3_vtab_cursor **cursor) noexcept {
    try {
        // The cursor object is made before the record. If the allocation fails, the unique_ptr
        // destroys the object.
        std::unique_ptr<VirtualTableCursor> object = tableOf(table).module->openCursor();
        Cursor *record = allocateRecord<Cursor>();
        if (record == nullptr) {
            return SQLITE_NOMEM;
        }
        record->cursor = std::move(object);
        *cursor = record;
        return SQLITE_OK;
    } catch (...) {
        return reportError(&table->zErrMsg, logging("Error in openCursor(): %{public}@"));
    }
}

int xClose(sqlite3_vtab_cursor *cursor) noexcept {
    freeRecord(&cursorOf(cursor));
    return SQLITE_OK;
}

int xFilter(sqlite3_vtab_cursor *cursor, int indexNumber, const char *indexName, int argumentCount,
            sqlite3_value **arguments) noexcept {
    try {
        // The index number and name are those that bestIndex chose; a null name arrives as
        // nullopt.
        cursorOf(cursor).cursor->filter(databaseValues(argumentCount, arguments), indexNumber,
                                        indexName != nullptr ? std::optional<std::string>(indexName) : std::nullopt);
        return SQLITE_OK;
    } catch (...) {
        return reportError(&cursor->pVtab->zErrMsg, logging("Error in filter(): %{public}@"));
    }
}

int xNext(sqlite3_vtab_cursor *cursor) noexcept {
    try {
        cursorOf(cursor).cursor->next();
        return SQLITE_OK;
    } catch (...) {
        return reportError(&cursor->pVtab->zErrMsg, logging("Error in next(): %{public}@"));
    }
}

int xEof(sqlite3_vtab_cursor *cursor) noexcept {
    // There is no error path here: because the function is noexcept, an exception from eof() ends
    // the program.
    return cursorOf(cursor).cursor->eof() ? 1 : 0;
}

int xColumn(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column) noexcept {
    try {
        setResult(context, cursorOf(cursor).cursor->column(column));
        return SQLITE_OK;
    } catch (...) {
        // The column index is part of the log message, so this lambda is written out instead of
        // using logging().
        return reportError(&cursor->pVtab->zErrMsg, [column](const std::string &description) {
            oslog::Logger::defaultLog().info("Error in column(%i): %{public}@", column, description);
        });
    }
}

int xRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid) noexcept {
    try {
        *rowid = cursorOf(cursor).cursor->rowid();
        return SQLITE_OK;
    } catch (...) {
        return reportError(&cursor->pVtab->zErrMsg, logging("Error in rowid(): %{public}@"));
    }
}

void releaseClientData(void *clientData) noexcept {
    // SQLite calls this when the registration is replaced or dropped, or when the connection
    // closes. Deleting the client data also frees its sqlite3_module.
    delete static_cast<VirtualTableModuleClientData *>(clientData);
}

// Used for error messages only; the name is wrapped as is, so "t" becomes "\"t\"".
std::string quoted(const std::string &name) {
    return "\"" + name + "\"";
}

} // namespace

// make_unique value-initializes the sqlite3_module, so every slot not set below stays null. The
// module lives as long as the client data that SQLite holds.
VirtualTableModuleClientData::VirtualTableModuleClientData(Construct construct, bool eponymousOnly)
    : construct(std::move(construct)), module(std::make_unique<sqlite3_module>()) {
    // Version 0, read-only: nothing for writing, transactions, renaming or savepoints.
    module->iVersion = 0;
    // A null xCreate makes the module eponymous-only: it is usable only under its own name and is
    // never created with CREATE VIRTUAL TABLE.
    module->xCreate = eponymousOnly ? nullptr : xCreate;
    module->xConnect = xConnect;
    module->xBestIndex = xBestIndex;
    module->xDisconnect = xDisconnect;
    module->xDestroy = eponymousOnly ? nullptr : xDestroy;
    module->xOpen = xOpen;
    module->xClose = xClose;
    module->xFilter = xFilter;
    module->xNext = xNext;
    module->xEof = xEof;
    module->xColumn = xColumn;
    module->xRowid = xRowid;
}

// Locks the weak reference to a pointer to the Database and throws once that shared pointer has
// expired.
Database &Database::liveDatabase(const std::weak_ptr<Database *> &reference) {
    const std::shared_ptr<Database *> database = reference.lock();
    if (database == nullptr) {
        throw DatabaseError("Database instance missing (weak reference was set to nil)");
    }
    return **database;
}

void Database::addModule(const std::string &name, VirtualTableModuleClientData::Construct construct,
                         bool eponymousOnly) {
    // A raw new, because ownership passes to SQLite with the call below; for that reason the
    // failure path deletes nothing.
    auto *clientData = new VirtualTableModuleClientData(std::move(construct), eponymousOnly);
    // From here on SQLite owns the client data: it releases it also when the registration fails.
    if (sqlite3_create_module_v2(handle(), name.c_str(), clientData->module.get(), clientData, releaseClientData) !=
        SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error adding module " + quoted(name), handle());
    }
}

void Database::removeModule(const std::string &name) {
    // A null module drops any module registered under this name.
    if (sqlite3_create_module(handle(), name.c_str(), nullptr, nullptr) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error removing module " + quoted(name), handle());
    }
}

void Database::removeAllModules(const std::vector<std::string> &except) {
    // A null list drops every module registered on the connection.
    if (except.empty()) {
        if (sqlite3_drop_modules(handle(), nullptr) != SQLITE_OK) {
            throw SQLiteError::takingDescriptionFromDatabase("Error removing all modules", handle());
        }
        return;
    }
    // The names point into except's strings, which outlive the call; sqlite3_drop_modules needs
    // the trailing null.
    std::vector<const char *> names;
    names.reserve(except.size() + 1);
    for (const std::string &name : except) {
        names.push_back(name.c_str());
    }
    names.push_back(nullptr);
    if (sqlite3_drop_modules(handle(), names.data()) != SQLITE_OK) {
        // For except {"a", "b"}, list becomes "a", "b" and the message reads: Error removing all
        // modules except "["a", "b"]".
        std::string list;
        for (const std::string &name : except) {
            list += (list.empty() ? "" : ", ") + quoted(name);
        }
        throw SQLiteError::takingDescriptionFromDatabase("Error removing all modules except \"[" + list + "]\"",
                                                         handle());
    }
}

} // namespace vantordb
