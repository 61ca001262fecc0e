#pragma once

#include "database/HookBoxes.h"

struct sqlite3;

namespace vantordb {

// Owns one open SQLite connection handle and closes it when the last owner goes. The Database holds it,
// and so does every statement and row made from it: a statement outlives its Database without dangling,
// and the Database's statement cache never keeps the connection open after the Database is gone.
// What SQLite calls back into while the handle is open (hook boxes, the busy handler) belongs here, so that
// it is freed only after the handle is closed.
class Connection {
public:
    // Takes ownership of an open handle.
    explicit Connection(sqlite3 *db) noexcept : db_(db) {}
    ~Connection();

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const noexcept { return db_; }

    // The boxes of the installed hooks and busy handler (DatabaseHooks.cpp); a member, so that they are
    // freed after the destructor has closed the handle (a close that rolls back calls the rollback hook).
    HookBoxes &hookBoxes() noexcept { return hookBoxes_; }

private:
    sqlite3 *db_;
    HookBoxes hookBoxes_;
};

} // namespace vantordb
