#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vantordb {

class Connection;

// Direct access to the bytes of one BLOB (or text) value stored in a table, without reading it whole
// (Database::openBLOB). The handle keeps its connection open while it exists, and closes on destruction.
// SQLite's rules apply: the value's size cannot change, and once its row is changed or deleted by any
// statement the handle has expired: reopen() points it at a row again, but the first read or write through an
// expired handle fails with SQLITE_ABORT and gives the handle up for good (reopen() then fails the same way).
// Lengths and offsets travel to SQLite as 32-bit integers: one that does not fit throws the operation's
// error with code tooBig instead of being cut.
class BLOB {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Throws SQLiteError "Error opening BLOB for schema \"<schema>\"" with SQLite's result code.
    static std::shared_ptr<BLOB> open(std::shared_ptr<Connection> connection, const std::string &schema,
                                      const std::string &table, const std::string &column, std::int64_t row,
                                      bool readOny);

    BLOB(Passkey, std::shared_ptr<Connection> connection, sqlite3_blob *blob) noexcept;
    ~BLOB();

    BLOB(const BLOB &) = delete;
    BLOB &operator=(const BLOB &) = delete;

    const std::shared_ptr<Connection> &connection() const noexcept { return connection_; }

    // The value's size in bytes.
    std::int64_t length() const noexcept;
    // Throws SQLiteError "Error reading <length> bytes from BLOB at offset <offset>".
    void read(void *buffer, std::int64_t length, std::int64_t offset);
    // Throws SQLiteError "Error writing <length> bytes to BLOB at offset <offset>".
    void write(const void *buffer, std::int64_t length, std::int64_t offset);
    // The same column of another row. Throws SQLiteError "Error reopening BLOB for row <rowid>" with the
    // connection's extended code and message.
    void reopen(std::int64_t rowid);

private:
    std::shared_ptr<Connection> connection_;
    sqlite3_blob *blob_;
};

} // namespace vantordb
