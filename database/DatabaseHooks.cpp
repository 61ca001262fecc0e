#include "database/Database.h"

#include "database/HookBoxes.h"
#include "platform/foundation/UTF8.h"

#include "platform/log/Logger.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <type_traits>

namespace vantordb {

namespace {

// No exception may unwind through SQLite's frames: a callable's error is logged where it is caught, and the
// trampoline answers SQLite as the failure path of its hook says.
void logCallbackFailure(const char *hook) noexcept {
    try {
        oslog::Logger::defaultLog().info("Error running %{public}s: %{public}@", hook, std::current_exception());
    } catch (...) {
        // Logging itself failed (out of memory): nothing is left to report it with.
    }
}

template <typename Callable>
Callable &callableIn(void *box) noexcept {
    return static_cast<CallableBox<Callable> *>(box)->callable;
}

Database::RowChangeType rowChangeType(int operation) noexcept {
    switch (operation) {
    case SQLITE_INSERT: return Database::RowChangeType::insert;
    case SQLITE_DELETE: return Database::RowChangeType::delete_;
    case SQLITE_UPDATE: return Database::RowChangeType::update;
    default:
        // SQLite's update hook passes no other code.
        std::fprintf(stderr, "Fatal error: Unexpected row change type %d\n", operation);
        std::abort();
    }
}

// A true answer lets the commit go ahead; false, or an error, turns it into a rollback.
int commitTrampoline(void *box) noexcept {
    try {
        return callableIn<Database::CommitHook>(box)() ? 0 : 1;
    } catch (...) {
        logCallbackFailure("commit hook");
        return 1;
    }
}

void rollbackTrampoline(void *box) noexcept {
    try {
        callableIn<Database::RollbackHook>(box)();
    } catch (...) {
        logCallbackFailure("rollback hook");
    }
}

// The answer becomes the error of the statement that committed; an error answers SQLITE_ERROR.
int walCommitTrampoline(void *box, sqlite3 *, const char *database, int pageCount) noexcept {
    try {
        return callableIn<Database::WALCommitHook>(box)(foundation::repairingUTF8(database), std::int64_t{pageCount});
    } catch (...) {
        logCallbackFailure("WAL commit hook");
        return SQLITE_ERROR;
    }
}

// A name as SQLite passed it and as the hook receives it.
struct RepairedName {
    std::string raw;
    std::string repaired;
};

// SQLite names the same database and table for every row that a statement changes: the last names seen on
// this thread are kept repaired, so that a statement of many rows does not check and copy them for each.
const std::string &repairedName(const char *raw, RepairedName &last) {
    if (last.raw != raw) {
        last.repaired = foundation::repairingUTF8(raw);
        last.raw = raw;
    }
    return last.repaired;
}

void updateTrampoline(void *box, int operation, const char *database, const char *table, sqlite3_int64 rowid) noexcept {
    const Database::RowChangeType change = rowChangeType(operation);
    thread_local RepairedName lastDatabase;
    thread_local RepairedName lastTable;
    try {
        callableIn<Database::UpdateHook>(box)(change, repairedName(database, lastDatabase),
                                              repairedName(table, lastTable), rowid);
    } catch (...) {
        logCallbackFailure("update hook");
    }
}

// SQLite's sense is inverted: true stops waiting (0, the statement fails busy), false retries (1). An error
// stops waiting.
int busyTrampoline(void *box, int priorCalls) noexcept {
    try {
        return callableIn<Database::BusyHandler>(box)(priorCalls) ? 0 : 1;
    } catch (...) {
        logCallbackFailure("busy handler");
        return 0;
    }
}

// One routine for all four hooks: hands SQLite the trampoline and a new box (or nulls, to remove the
// hook), then frees the box SQLite held before. An empty callable removes the hook.
template <typename Callable, typename Trampoline>
void installHook(Connection &connection, HookBoxes::Slot slot, void *(*setter)(sqlite3 *, Trampoline, void *),
                 std::type_identity_t<Trampoline> trampoline, Callable callable) {
    std::unique_ptr<HookBox> box;
    if (callable) {
        box = std::make_unique<CallableBox<Callable>>(std::move(callable));
    } else {
        trampoline = nullptr;
    }
    // What the setter answers is not always a box of ours (see HookBoxes), so the slot decides what to free.
    setter(connection.handle(), trampoline, box.get());
    connection.hookBoxes().replace(slot, std::move(box));
}

} // namespace

void Database::setCommitHook(CommitHook hook) {
    installHook(*connection_, HookBoxes::commit, sqlite3_commit_hook, commitTrampoline, std::move(hook));
}

void Database::removeCommitHook() noexcept {
    installHook(*connection_, HookBoxes::commit, sqlite3_commit_hook, commitTrampoline, CommitHook());
}

void Database::setRollbackHook(RollbackHook hook) {
    installHook(*connection_, HookBoxes::rollback, sqlite3_rollback_hook, rollbackTrampoline, std::move(hook));
}

void Database::removeRollbackHook() noexcept {
    installHook(*connection_, HookBoxes::rollback, sqlite3_rollback_hook, rollbackTrampoline, RollbackHook());
}

void Database::setWALCommitHook(WALCommitHook hook) {
    installHook(*connection_, HookBoxes::walCommit, sqlite3_wal_hook, walCommitTrampoline, std::move(hook));
}

void Database::removeWALCommitHook() noexcept {
    installHook(*connection_, HookBoxes::walCommit, sqlite3_wal_hook, walCommitTrampoline, WALCommitHook());
}

void Database::setUpdateHook(UpdateHook hook) {
    installHook(*connection_, HookBoxes::update, sqlite3_update_hook, updateTrampoline, std::move(hook));
}

void Database::removeUpdateHook() noexcept {
    installHook(*connection_, HookBoxes::update, sqlite3_update_hook, updateTrampoline, UpdateHook());
}

// SQLite keeps one busy handler per connection, and its call does not hand back the one it replaces: the
// slot holds the box until SQLite has let go of it. A refusal leaves SQLite's handler, and its box, as they
// were.
void Database::setBusyHandler(BusyHandler handler) {
    if (!handler) {
        removeBusyHandler();
        return;
    }
    auto box = std::make_unique<CallableBox<BusyHandler>>(std::move(handler));
    if (sqlite3_busy_handler(handle(), busyTrampoline, box.get()) != SQLITE_OK) {
        throw DatabaseError("Error setting busy handler");
    }
    connection_->hookBoxes().replace(HookBoxes::busyHandler, std::move(box));
}

void Database::removeBusyHandler() {
    if (sqlite3_busy_handler(handle(), nullptr, nullptr) != SQLITE_OK) {
        throw SQLiteError::takingDescriptionFromDatabase("Error removing busy handler", handle());
    }
    connection_->hookBoxes().replace(HookBoxes::busyHandler, nullptr);
}

// SQLite's own waiting takes the busy-handler slot, so the handler installed before is dropped.
void Database::setBusyTimeout(int milliseconds) {
    if (sqlite3_busy_timeout(handle(), milliseconds) != SQLITE_OK) {
        throw DatabaseError("Error setting busy timeout");
    }
    connection_->hookBoxes().replace(HookBoxes::busyHandler, nullptr);
}

} // namespace vantordb
