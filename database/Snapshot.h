#pragma once

#include <compare>
#include <memory>

struct sqlite3_snapshot;

namespace vantordb {

class Connection;
class Database;

// The state of a database in write-ahead-log mode at one moment, taken with Database::takeSnapshot inside a
// read transaction. Opened with Database::openSnapshot right after a new read transaction has begun (and
// before it has read anything), it makes that transaction read exactly the recorded state. An earlier
// snapshot compares less than a later one; only snapshots of the same database file compare meaningfully.
// A snapshot keeps the connection it was taken on open. Held by std::shared_ptr.
class Snapshot final {
public:
    ~Snapshot();
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    sqlite3_snapshot *handle() const noexcept { return snapshot_; }
    const std::shared_ptr<Connection> &connection() const noexcept { return connection_; }

    friend bool operator==(const Snapshot &lhs, const Snapshot &rhs) noexcept;
    friend std::weak_ordering operator<=>(const Snapshot &lhs, const Snapshot &rhs) noexcept;

private:
    friend class Database;
    Snapshot(std::shared_ptr<Connection> connection, sqlite3_snapshot *snapshot) noexcept;

    std::shared_ptr<Connection> connection_;
    sqlite3_snapshot *snapshot_;
};

} // namespace vantordb
