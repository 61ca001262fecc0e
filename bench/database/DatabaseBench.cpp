// The database layer against the same work written directly on the sqlite3 C API, side by side in one run:
// inserting through one cached statement in one transaction, reading every row back with typed conversion,
// and selecting rows by rowid through one carray parameter. Each benchmark times both sides in the same
// iterations, alternating which runs first, and reports ratio = layer time / C API time, the median over the
// iterations (target: at most 1.1). Times are the thread's CPU time.

#include "bench/support/SQLiteStartup.h"
#include "database/Database.h"
#include "database/SQLiteShims.h"
#include "database/Statement.h"
#include "database/VantorDB.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/UUID.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The calling thread's CPU time: the work is single-threaded, and on a shared machine wall time mostly
// measures the neighbours.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() noexcept {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }
};

using vantordb::Database;
using vantordb::Row;
using vantordb::Statement;

constexpr std::int64_t kRows = 1'000'000;
constexpr std::int64_t kSelected = 100'000;
constexpr std::size_t kBlobSize = 16;

// One row's values, made before any timing so that both sides bind the same data.
struct Input {
    std::int64_t integer;
    double real;
    std::string text;
    foundation::Data bytes;
};

const std::vector<Input> &inputs() {
    static const std::vector<Input> rows = [] {
        std::vector<Input> rows;
        rows.reserve(kRows);
        for (std::int64_t k = 0; k < kRows; ++k) {
            std::vector<std::uint8_t> bytes(kBlobSize);
            for (std::size_t j = 0; j < kBlobSize; ++j) {
                bytes[j] = static_cast<std::uint8_t>((k * 31 + static_cast<std::int64_t>(j)) & 0xFF);
            }
            rows.push_back({k * 7919, static_cast<double>(k) * 0.25, "Track title " + std::to_string(k),
                            foundation::Data(std::move(bytes))});
        }
        return rows;
    }();
    return rows;
}

// 100,000 distinct rowids of the table, in a scattered order.
const std::vector<std::int64_t> &selectedRowids() {
    static const std::vector<std::int64_t> rowids = [] {
        std::vector<std::int64_t> rowids;
        rowids.reserve(kSelected);
        // 10,003 is coprime to kRows, so the stride visits distinct rows.
        for (std::int64_t k = 0; k < kSelected; ++k) {
            rowids.push_back((k * 10'003) % kRows + 1);
        }
        return rowids;
    }();
    return rowids;
}

constexpr const char *createTable = "CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB);";
constexpr const char *insertRow = "INSERT INTO t (i, r, s, b) VALUES (?1, ?2, ?3, ?4);";
constexpr const char *selectAll = "SELECT i, r, s, b FROM t;";
constexpr const char *selectByRowid = "SELECT i, r, s, b FROM t WHERE rowid IN carray(?1);";

void check(int result, sqlite3 *db, const char *what) {
    if (result != SQLITE_OK) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

sqlite3_stmt *rawPrepare(sqlite3 *db, const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, sql);
    return stmt;
}

// The C API side's own connection, closed when it goes.
class RawConnection {
public:
    RawConnection() {
        if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("Error opening the in-memory database");
        }
        exec(createTable);
    }
    ~RawConnection() { sqlite3_close(db_); }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    sqlite3 *handle() const noexcept { return db_; }
    void exec(const char *sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_, sql); }

    sqlite3_stmt *prepare(const char *sql) { return rawPrepare(db_, sql); }

private:
    sqlite3 *db_ = nullptr;
};

// What a read keeps of each row, so that no side can skip its copies.
struct Checksum {
    std::int64_t integers = 0;
    double reals = 0;
    std::size_t textBytes = 0;
    std::size_t blobBytes = 0;
    std::int64_t rows = 0;

    void add(std::int64_t integer, double real, const std::string &text, std::size_t blobSize) {
        integers += integer;
        reals += real;
        textBytes += text.size();
        blobBytes += blobSize;
        ++rows;
    }
};

// The raw side's insert of every input row: one statement, one transaction, SQLITE_TRANSIENT binds.
void rawInsert(RawConnection &connection) {
    sqlite3 *db = connection.handle();
    sqlite3_stmt *stmt = connection.prepare(insertRow);
    connection.exec("BEGIN DEFERRED TRANSACTION;");
    for (const Input &row : inputs()) {
        check(sqlite3_bind_int64(stmt, 1, row.integer), db, "bind");
        check(sqlite3_bind_double(stmt, 2, row.real), db, "bind");
        check(sqlite3_bind_text64(stmt, 3, row.text.data(), row.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), db,
              "bind");
        check(sqlite3_bind_blob64(stmt, 4, row.bytes.bytes(), row.bytes.size(), SQLITE_TRANSIENT), db, "bind");
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
        sqlite3_reset(stmt);
    }
    connection.exec("COMMIT;");
    sqlite3_finalize(stmt);
}

// The table of the read benchmarks, filled through the layer outside the timing.
void fillThroughLayer(Database &db) {
    db.execute(createTable);
    const std::shared_ptr<Statement> fill = db.prepare(insertRow);
    db.transaction([&](Database &) {
        for (const Input &row : inputs()) {
            fill->bindParameterValues(row.integer, row.real, row.text, row.bytes).execute();
            fill->reset();
        }
        return Database::TransactionCompletion::commit;
    });
}

// The raw side's reading of one result row: NULL checks, text and blob copied out.
void rawReadRow(sqlite3_stmt *stmt, Checksum &checksum) {
    const std::int64_t integer = sqlite3_column_type(stmt, 0) != SQLITE_NULL ? sqlite3_column_int64(stmt, 0) : 0;
    const double real = sqlite3_column_type(stmt, 1) != SQLITE_NULL ? sqlite3_column_double(stmt, 1) : 0;
    std::string text;
    if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) {
        const auto *characters = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2));
        text.assign(characters, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2)));
    }
    std::vector<std::uint8_t> bytes;
    if (sqlite3_column_type(stmt, 3) != SQLITE_NULL) {
        const auto *blob = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt, 3));
        bytes.assign(blob, blob + sqlite3_column_bytes(stmt, 3));
    }
    checksum.add(integer, real, text, bytes.size());
}

void rawReadAll(sqlite3_stmt *stmt, Checksum &checksum) {
    int result;
    while ((result = sqlite3_step(stmt)) == SQLITE_ROW) {
        rawReadRow(stmt, checksum);
    }
    if (result != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt)));
    }
    sqlite3_reset(stmt);
}

// The layer's reading of every result row through Row and typed conversion.
void readAll(Statement &statement, Checksum &checksum) {
    statement.results([&](const Row &row) {
        checksum.add(row.value<std::int64_t>(0), row.value<double>(1), row.value<std::string>(2),
                     row.value<foundation::Data>(3).size());
    });
    statement.reset();
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs both sides once per iteration, the layer's first on even iterations and the C API's first on odd
// ones; the iteration time is the layer's. `ours` and `reference` each return their own elapsed time, so that
// set-up outside the measured work stays out of it. The ratio is the median of the iterations' ratios: the two
// sides of one iteration run back to back under the same load, and a burst of work elsewhere on the machine
// moves only a few iterations.
template <typename Ours, typename Reference>
void compare(benchmark::State &state, std::int64_t itemsPerIteration, Ours ours, Reference reference) {
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double oursElapsed;
        double referenceElapsed;
        if (oursFirst) {
            oursElapsed = ours();
            referenceElapsed = reference();
        } else {
            referenceElapsed = reference();
            oursElapsed = ours();
        }
        oursFirst = !oursFirst;
        ratios.push_back(referenceElapsed > 0 ? oursElapsed / referenceElapsed : 0);
        state.SetIterationTime(oursElapsed);
    }
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
    state.counters["ratio"] = ratios.empty() ? 0 : median(ratios);
}

// (a) 1,000,000 rows of integer, real, text and blob through one cached statement in one transaction.
void InsertThroughCachedStatement(benchmark::State &state) {
    bench_support::initializeSQLite();
    inputs();
    const foundation::UUID insertKey;
    compare(
        state, kRows,
        [&] {
            Database db(true);
            db.execute(createTable);
            const auto start = Clock::now();
            db.prepareStatement(insertRow, insertKey);
            db.transaction(Database::TransactionType::deferred, [&](Database &connection) {
                for (const Input &row : inputs()) {
                    connection.withPreparedStatement(insertKey, [&](Statement &statement) {
                        statement.bindParameterValues(row.integer, row.real, row.text, row.bytes);
                        statement.execute();
                    });
                }
                return Database::TransactionCompletion::commit;
            });
            const double elapsed = seconds(Clock::now() - start);
            if (db.prepare("SELECT count(*) FROM t;")->front<std::int64_t>() != kRows) {
                throw std::runtime_error("The layer lost rows");
            }
            return elapsed;
        },
        [&] {
            RawConnection connection;
            const auto start = Clock::now();
            rawInsert(connection);
            return seconds(Clock::now() - start);
        });
}
BENCHMARK(InsertThroughCachedStatement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

// (b) every row read back through Row and typed column conversion.
void ReadBackThroughRows(benchmark::State &state) {
    bench_support::initializeSQLite();
    // Both sides read the same table of the same connection, so that neither gains from where its pages lie.
    Database db(true);
    fillThroughLayer(db);
    const std::shared_ptr<Statement> select = db.prepare(selectAll);
    sqlite3_stmt *rawSelect = rawPrepare(db.handle(), selectAll);
    Checksum oursChecksum;
    Checksum referenceChecksum;
    compare(
        state, kRows,
        [&] {
            const auto start = Clock::now();
            readAll(*select, oursChecksum);
            return seconds(Clock::now() - start);
        },
        [&] {
            const auto start = Clock::now();
            rawReadAll(rawSelect, referenceChecksum);
            return seconds(Clock::now() - start);
        });
    sqlite3_finalize(rawSelect);
    if (oursChecksum.rows != referenceChecksum.rows || oursChecksum.textBytes != referenceChecksum.textBytes ||
        oursChecksum.integers != referenceChecksum.integers) {
        state.SkipWithError("The two sides read different rows");
    }
}
BENCHMARK(ReadBackThroughRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// (c) 100,000 rows selected by rowid through one carray parameter, read as in (b).
void SelectByRowidCarray(benchmark::State &state) {
    bench_support::initializeSQLite();
    // Both sides read the same table of the same connection, so that neither gains from where its pages lie.
    Database db(true);
    fillThroughLayer(db);
    const std::vector<std::int64_t> &rowids = selectedRowids();
    const std::shared_ptr<Statement> select = db.prepare(selectByRowid);
    sqlite3_stmt *rawSelect = rawPrepare(db.handle(), selectByRowid);
    Checksum oursChecksum;
    Checksum referenceChecksum;
    compare(
        state, kSelected,
        [&] {
            const auto start = Clock::now();
            select->bindArray(rowids, 1);
            readAll(*select, oursChecksum);
            return seconds(Clock::now() - start);
        },
        [&] {
            const auto start = Clock::now();
            const std::size_t size = rowids.size() * sizeof(std::int64_t);
            void *block = std::malloc(size);
            if (block == nullptr) {
                throw std::bad_alloc();
            }
            std::memcpy(block, rowids.data(), size);
            check(sqlite3_carray_bind(rawSelect, 1, block, static_cast<int>(rowids.size()), SQLITE_CARRAY_INT64,
                                      std::free),
                  db.handle(), "carray bind");
            rawReadAll(rawSelect, referenceChecksum);
            return seconds(Clock::now() - start);
        });
    sqlite3_finalize(rawSelect);
    if (oursChecksum.rows != referenceChecksum.rows || oursChecksum.rows != state.iterations() * kSelected ||
        oursChecksum.integers != referenceChecksum.integers) {
        state.SkipWithError("The two sides selected different rows");
    }
}
BENCHMARK(SelectByRowidCarray)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
