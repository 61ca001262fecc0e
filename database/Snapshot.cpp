#include "database/Snapshot.h"

#include "database/Connection.h"
#include "database/Database.h"
#include "database/SQLiteError.h"

#include <sqlite3.h>

#include <memory>
#include <utility>

namespace vantordb {

namespace {

// SQLite's snapshot calls answer their result without recording it on the connection, whose code and message
// would still be those of an earlier call (often "not an error"): the error carries the answered code.
SQLiteError snapshotError(int result) {
    return SQLiteError("Error opening database snapshot", result);
}

} // namespace

Snapshot::Snapshot(std::shared_ptr<Connection> connection, sqlite3_snapshot *snapshot) noexcept
    : connection_(std::move(connection)), snapshot_(snapshot) {}

Snapshot::~Snapshot() {
    sqlite3_snapshot_free(snapshot_);
}

bool operator==(const Snapshot &lhs, const Snapshot &rhs) noexcept {
    return sqlite3_snapshot_cmp(lhs.snapshot_, rhs.snapshot_) == 0;
}

std::weak_ordering operator<=>(const Snapshot &lhs, const Snapshot &rhs) noexcept {
    return sqlite3_snapshot_cmp(lhs.snapshot_, rhs.snapshot_) <=> 0;
}

std::shared_ptr<Snapshot> Database::takeSnapshot(const std::string &schema) {
    sqlite3_snapshot *record = nullptr;
    if (const int result = sqlite3_snapshot_get(handle(), schema.c_str(), &record); result != SQLITE_OK) {
        throw snapshotError(result);
    }
    // Owned at every step, so that running out of memory here frees the record.
    std::unique_ptr<sqlite3_snapshot, void (*)(sqlite3_snapshot *)> owned(record, sqlite3_snapshot_free);
    std::unique_ptr<Snapshot> snapshot(new Snapshot(connection(), record));
    owned.release();
    return snapshot;
}

void Database::openSnapshot(const Snapshot &snapshot, const std::string &schema) {
    if (const int result = sqlite3_snapshot_open(handle(), schema.c_str(), snapshot.handle()); result != SQLITE_OK) {
        throw snapshotError(result);
    }
}

} // namespace vantordb
