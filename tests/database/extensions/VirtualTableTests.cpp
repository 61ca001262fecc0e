/*
 * Tests virtual table modules. ThreeRowModule declares a two-column table, plans queries in
 * bestIndex and opens ThreeRowCursor objects, which SQLite drives through filter, eof, column,
 * rowid and next. Modules and cursors are built inside SQLite, so they write to the global
 * journal, which the fixture sets in SetUp and clears in TearDown. The Journal records constructor
 * arguments, filter arguments and lifetimes, and lets each test choose which cursor call throws
 * and which plans bestIndex refuses. The tests cover creating versus connecting, read-only tables,
 * eponymous-only modules, error reporting, constraint answers, registration lifetimes, a statement
 * outliving its Database, and removeAllModules.
 */
#include "database/Database.h"

#include "LiveCount.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/database/Thrown.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseValue;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;
using vantordb::VirtualTableCursor;
using vantordb::VirtualTableModule;
using vantordb::VirtualTableModuleBestIndexResult;
using vantordb::VirtualTableModuleOptions;

namespace {

// What the modules of one test saw.
struct Journal {
    // Each constructor's arguments, paired with true for a CREATE and false for a connection to an
    // existing table.
    std::vector<std::pair<std::vector<std::string>, bool>> constructions;
    std::vector<std::vector<DatabaseValue>> filterArguments;
    int liveModules = 0;
    int destroyed = 0;
    // Which cursor call throws, and what.
    std::string failIn;
    bool failWithSQLiteError = false;
    // Plans without a usable equality constraint on column a are refused when set (a table that cannot be
    // scanned whole); every plan when `refuseAll`.
    bool requireConstraint = false;
    bool refuseAll = false;
};

Journal *journal = nullptr;

// Does nothing unless failIn names this call. Otherwise it throws either an SQLiteError with the
// constraint code and the message "m", or a plain std::runtime_error.
void maybeFail(const std::string &call) {
    if (journal->failIn != call) {
        return;
    }
    if (journal->failWithSQLiteError) {
        throw SQLiteError("m", SQLiteResult(SQLITE_CONSTRAINT), std::nullopt);
    }
    throw std::runtime_error("Error in the cursor");
}

// Three rows (a, b) = (10, "x"), (20, "y"), (30, "z") with rowids 100, 200, 300; an equality constraint on a,
// when the plan uses it, reaches filter() as its argument.
class ThreeRowCursor : public VirtualTableCursor {
public:
    DatabaseValue column(std::int32_t index) override {
        maybeFail("column");
        if (index == 0) {
            // Row 0, 1, 2 gives a = 10, 20, 30 and b = "x", "y", "z" ('x' + row).
            return DatabaseValue((row_ + 1) * 10);
        }
        return DatabaseValue(std::string(1, static_cast<char>('x' + row_)));
    }
    void next() override {
        maybeFail("next");
        ++row_;
        skipUnwanted();
    }
    std::int64_t rowid() override {
        maybeFail("rowid");
        return (row_ + 1) * 100;
    }
    void filter(const std::vector<DatabaseValue> &arguments, std::int32_t indexNumber,
                const std::optional<std::string> &indexName) override {
        maybeFail("filter");
        journal->filterArguments.push_back(arguments);
        // The constraint value is used only under the plan that bestIndex marks with idxNum 1 and
        // idxStr "by a"; any other plan scans all rows.
        wanted_ = indexNumber == 1 && indexName == "by a" ? arguments.at(0).integer() : std::nullopt;
        row_ = 0;
        // Skips ahead at once so the cursor starts on the wanted row. Example wanted 20: row 0
        // holds 10, so the cursor moves to row 1, which holds 20. With no such row it ends at 3,
        // and eof is true.
        skipUnwanted();
    }
    bool eof() const noexcept override { return row_ >= 3; }

private:
    void skipUnwanted() {
        // Without a wanted value nothing is skipped.
        while (wanted_ && row_ < 3 && (row_ + 1) * 10 != *wanted_) {
            ++row_;
        }
    }

    std::int64_t row_ = 0;
    std::optional<std::int64_t> wanted_;
};

class ThreeRowModule : public VirtualTableModule {
public:
    // Arguments arrive as the module name, schema name and table name, followed by the module's
    // own arguments. create is true for CREATE VIRTUAL TABLE and false when an existing table is
    // connected.
    ThreeRowModule(Database &database, const std::vector<std::string> &arguments, bool create) {
        EXPECT_NE(database.handle(), nullptr);
        // "refuse" as the first module argument makes construction fail.
        if (arguments.size() > 3 && arguments[3] == "refuse") {
            throw SQLiteError("Refusing the arguments", SQLiteResult(SQLITE_ERROR), std::nullopt);
        }
        journal->constructions.emplace_back(arguments, create);
        ++journal->liveModules;
    }
    ~ThreeRowModule() override { --journal->liveModules; }

    VirtualTableModuleOptions options() const override { return {VirtualTableModuleOptions::innocuous}; }
    std::string declaration() const override { return "CREATE TABLE x(a, b)"; }
    // Counts drops of the table, as distinct from the destructor, which also runs when the table
    // only disconnects.
    void destroy() override { ++journal->destroyed; }

    VirtualTableModuleBestIndexResult bestIndex(sqlite3_index_info &info) override {
        if (journal->refuseAll) {
            return VirtualTableModuleBestIndexResult::constraint;
        }
        for (int i = 0; i < info.nConstraint; ++i) {
            const auto &constraint = info.aConstraint[i];
            // The first usable equality on column a wins. argvIndex 1 makes its value filter's
            // first argument, omit spares SQLite from checking it again, and the low cost makes
            // SQLite prefer this plan.
            if (constraint.iColumn == 0 && constraint.op == SQLITE_INDEX_CONSTRAINT_EQ && constraint.usable) {
                info.aConstraintUsage[i].argvIndex = 1;
                info.aConstraintUsage[i].omit = 1;
                info.idxNum = 1;
                // idxStr points at a string literal that SQLite is never asked to free; filter
                // compares it as indexName.
                info.idxStr = const_cast<char *>("by a");
                info.estimatedCost = 1;
                return VirtualTableModuleBestIndexResult::ok;
            }
        }
        if (journal->requireConstraint) {
            // Answering constraint rejects this plan, so SQLite must find one that supplies the
            // equality.
            return VirtualTableModuleBestIndexResult::constraint;
        }
        // A whole scan costs far more than the lookup, so any plan that offers the constraint
        // wins.
        info.estimatedCost = 1000;
        return VirtualTableModuleBestIndexResult::ok;
    }

    std::unique_ptr<VirtualTableCursor> openCursor() override { return std::make_unique<ThreeRowCursor>(); }
};

// An eponymous module that passes declaration, planning and cursors to a ThreeRowModule built with
// the same arguments, so the journal still records the construction. Its own options are empty and
// destroy does nothing.
class SeriesModule : public vantordb::EponymousVirtualTableModule {
public:
    SeriesModule(Database &database, const std::vector<std::string> &arguments, bool create)
        : delegate_(database, arguments, create) {}
    VirtualTableModuleOptions options() const override { return {}; }
    std::string declaration() const override { return delegate_.declaration(); }
    void destroy() override {}
    VirtualTableModuleBestIndexResult bestIndex(sqlite3_index_info &info) override { return delegate_.bestIndex(info); }
    std::unique_ptr<VirtualTableCursor> openCursor() override { return delegate_.openCursor(); }

private:
    ThreeRowModule delegate_;
};

class VirtualTableTest : public ::testing::Test {
protected:
    void SetUp() override { journal = &seen; }
    void TearDown() override { journal = nullptr; }

    struct Rows {
        std::vector<std::int64_t> rowids;
        std::vector<std::int64_t> a;
        std::vector<std::string> b;
    };

    // Expects the SQL to select rowid, a and b, in that order.
    static Rows rows(Database &database, const std::string &sql) {
        Rows rows;
        database.results(sql, [&](const vantordb::Row &row) {
            rows.rowids.push_back(row.value<std::int64_t>(0));
            rows.a.push_back(row.value<std::int64_t>(1));
            rows.b.push_back(row.value<std::string>(2));
        });
        return rows;
    }

    Journal seen;
};

TEST_F(VirtualTableTest, CursorYieldsItsRowsInOrderWithArguments) {
    Database database;
    database.addModule<ThreeRowModule>("m");
    database.execute("CREATE VIRTUAL TABLE t USING m(p, q)");
    ASSERT_EQ(seen.constructions.size(), 1u);
    // The module name, schema and table name come before the two module arguments.
    EXPECT_EQ(seen.constructions[0].first, (std::vector<std::string>{"m", "main", "t", "p", "q"}));
    EXPECT_TRUE(seen.constructions[0].second);

    const Rows all = rows(database, "SELECT rowid, a, b FROM t");
    EXPECT_EQ(all.rowids, (std::vector<std::int64_t>{100, 200, 300}));
    EXPECT_EQ(all.a, (std::vector<std::int64_t>{10, 20, 30}));
    EXPECT_EQ(all.b, (std::vector<std::string>{"x", "y", "z"}));

    // The plan chosen by bestIndex reaches filter with the constraint's value.
    seen.filterArguments.clear();
    const Rows one = rows(database, "SELECT rowid, a, b FROM t WHERE a = 20");
    EXPECT_EQ(one.rowids, (std::vector<std::int64_t>{200}));
    ASSERT_EQ(seen.filterArguments.size(), 1u);
    // The equality's value reached filter as its only argument.
    EXPECT_EQ(seen.filterArguments[0], (std::vector<DatabaseValue>{DatabaseValue(20)}));
}

TEST_F(VirtualTableTest, ReopeningConnectsWithTheSameArguments) {
    TemporaryDirectory directory;
    const foundation::URL url = directory.url("modules.sqlite");
    {
        // A file database, so the table's definition survives closing the connection.
        Database database(url);
        database.addModule<ThreeRowModule>("m");
        database.execute("CREATE VIRTUAL TABLE t USING m(p, q)");
    }
    // Closing disconnected the module without destroying the table.
    EXPECT_EQ(seen.liveModules, 0);
    Database database(url);
    database.addModule<ThreeRowModule>("m");
    EXPECT_EQ(rows(database, "SELECT rowid, a, b FROM t").a.size(), 3u);
    ASSERT_EQ(seen.constructions.size(), 2u);
    EXPECT_EQ(seen.constructions[1].first, (std::vector<std::string>{"m", "main", "t", "p", "q"}));
    // On reopening, the table is connected (false) with the arguments stored at creation.
    EXPECT_FALSE(seen.constructions[1].second);

    // Dropping the table destroys it once and releases its module object.
    database.execute("DROP TABLE t");
    EXPECT_EQ(seen.destroyed, 1);
    EXPECT_EQ(seen.liveModules, 0);
}

TEST_F(VirtualTableTest, TablesAreReadOnly) {
    Database database;
    database.addModule<ThreeRowModule>("m");
    database.execute("CREATE VIRTUAL TABLE t USING m");
    for (const char *sql : {"INSERT INTO t VALUES (1, 2)", "UPDATE t SET a = 1", "DELETE FROM t"}) {
        // Insert, update and delete are each expected to fail with SQLite's read-only message.
        EXPECT_NE(thrownDescription<SQLiteError>([&] { database.execute(sql); }).find("may not be modified"),
                  std::string::npos)
            << sql;
    }
}

TEST_F(VirtualTableTest, EponymousOnlyModuleNeedsNoCreate) {
    Database database;
    database.addEponymousOnlyModule<SeriesModule>("three");
    // No CREATE is needed; the table takes the module's name.
    EXPECT_EQ(rows(database, "SELECT rowid, a, b FROM three").rowids, (std::vector<std::int64_t>{100, 200, 300}));
    ASSERT_FALSE(seen.constructions.empty());
    // The eponymous table is connected, not created.
    EXPECT_FALSE(seen.constructions[0].second);
    // An eponymous-only module cannot back a table created by name.
    EXPECT_THROW(database.execute("CREATE VIRTUAL TABLE t USING three"), SQLiteError);
}

TEST_F(VirtualTableTest, CursorErrorsFailTheStatement) {
    Database database;
    database.addModule<ThreeRowModule>("m");
    database.execute("CREATE VIRTUAL TABLE t USING m");
    struct Case {
        std::string call;
        bool sqliteError;
        SQLiteResult::Kind kind;
        std::string text;
        std::string logged;
    };
    // An SQLiteError keeps its own code and message; any other exception becomes a generic error
    // carrying its what(). The log line names the failing call, with the column index for
    // column().
    const std::vector<Case> cases = {
        {"next", true, SQLiteResult::Kind::constraint, "m", "Error in next(): m"},
        {"next", false, SQLiteResult::Kind::error, "Error in the cursor", "Error in next(): Error in the cursor"},
        {"filter", false, SQLiteResult::Kind::error, "Error in the cursor", "Error in filter(): Error in the cursor"},
        {"column", true, SQLiteResult::Kind::constraint, "m", "Error in column(0): m"},
        {"rowid", false, SQLiteResult::Kind::error, "Error in the cursor", "Error in rowid(): Error in the cursor"},
    };
    for (const Case &c : cases) {
        // A fresh capture for each case, so each check sees only that case's log lines.
        oslog::CaptureSink log;
        seen.failIn = c.call;
        seen.failWithSQLiteError = c.sqliteError;
        const std::optional<SQLiteError> error =
            thrownBy<SQLiteError>([&] { rows(database, "SELECT rowid, a, b FROM t"); });
        // The case is named in every failure message to show which one broke.
        ASSERT_TRUE(error) << c.call;
        EXPECT_EQ(error->code().kind(), c.kind) << c.call;
        EXPECT_EQ(error->details(), c.text) << c.call;
        EXPECT_TRUE(log.contains(oslog::Level::info, c.logged)) << c.call;
    }
}

TEST_F(VirtualTableTest, ConstructorErrorsFailTheCreation) {
    Database database;
    database.addModule<ThreeRowModule>("m");
    oslog::CaptureSink log;
    const std::string message =
        thrownDescription<SQLiteError>([&] { database.execute("CREATE VIRTUAL TABLE t USING m(refuse)"); });
    // The constructor's message reaches the failed CREATE.
    EXPECT_NE(message.find("Refusing the arguments"), std::string::npos) << message;
    EXPECT_TRUE(log.contains(oslog::Level::info, "Error connecting to virtual table module: Refusing the arguments"));
}

TEST_F(VirtualTableTest, BestIndexConstraintAnswers) {
    Database database;
    database.addModule<ThreeRowModule>("m");
    database.execute("CREATE VIRTUAL TABLE t USING m");
    database.execute("CREATE TABLE other(x)");
    database.execute("INSERT INTO other VALUES (30), (10)");
    // other holds 30 and 10, so the join looks t up by t.a once for each row of other.
    const std::string join = "SELECT t.rowid, t.a, t.b FROM other JOIN t ON t.a = other.x ORDER BY t.a";
    // Refusing the plans that scan the whole table leaves those that look rows up by the join's constraint.
    seen.requireConstraint = true;
    seen.filterArguments.clear();
    // The rows with a = 10 and a = 30 come back in t.a order. filter ran once per row of other,
    // which makes 2 calls.
    EXPECT_EQ(rows(database, join).rowids, (std::vector<std::int64_t>{100, 300}));
    EXPECT_EQ(seen.filterArguments.size(), 2u);
    EXPECT_NE(
        thrownDescription<SQLiteError>([&] { rows(database, "SELECT rowid, a, b FROM t"); }).find("no query solution"),
        std::string::npos);
    seen.refuseAll = true;
    // Once every plan is refused, even the join fails.
    EXPECT_THROW(rows(database, join), SQLiteError);
}

TEST_F(VirtualTableTest, ReplacedOrRemovedModuleStaysUntilItsTableDisconnects) {
    {
        Database database;
        database.addModule<ThreeRowModule>("m");
        database.execute("CREATE VIRTUAL TABLE t USING m");
        EXPECT_EQ(rows(database, "SELECT rowid, a, b FROM t").rowids.size(), 3u);
        EXPECT_EQ(seen.liveModules, 1);
        // The connected table keeps the old registration (and its module record) alive; AddressSanitizer
        // would see a use after free here if the removal had released it.
        database.removeModule("m");
        EXPECT_EQ(rows(database, "SELECT rowid, a, b FROM t").rowids.size(), 3u);
        database.addModule<ThreeRowModule>("m");
        database.addModule<ThreeRowModule>("m");
        // Re-registering builds no module object; only the table's existing one is alive.
        EXPECT_EQ(seen.liveModules, 1);
    }
    EXPECT_EQ(seen.liveModules, 0);
    // Closing only disconnects; the table is never destroyed.
    EXPECT_EQ(seen.destroyed, 0);
}

TEST_F(VirtualTableTest, RegistrationIsReleasedOnceNoTableUsesIt) {
    LiveCount registrations;
    {
        Database database;
        const auto registration = [&] {
            // Each call makes a fresh creator that holds one counted token and refers to database,
            // which it uses to build modules.
            return [&database, token = registrations.token()](const std::vector<std::string> &arguments,
                                                              bool create) -> std::shared_ptr<VirtualTableModule> {
                return std::make_shared<ThreeRowModule>(database, arguments, create);
            };
        };
        database.addModule("m", registration());
        database.addModule("m", registration());
        // The second registration replaced the first, which no table used, so only one token is
        // alive.
        EXPECT_EQ(registrations.live(), 1);

        database.execute("CREATE VIRTUAL TABLE t USING m");
        database.removeModule("m");
        // The connected table keeps the removed registration alive.
        EXPECT_EQ(registrations.live(), 1);
        EXPECT_EQ(rows(database, "SELECT rowid, a, b FROM t").rowids.size(), 3u);
        database.execute("DROP TABLE t");
        // Dropping the table releases the last hold on the removed registration.
        EXPECT_EQ(registrations.live(), 0);
        EXPECT_EQ(seen.destroyed, 1);

        database.addModule("m", registration());
        database.execute("CREATE VIRTUAL TABLE t USING m");
        database.addModule("m", registration());
        // Table t holds the registration it was created from, and the replacement holds the other.
        EXPECT_EQ(registrations.live(), 2);
    }
    EXPECT_EQ(registrations.live(), 0);
    // Closing the connection releases both registrations and every module object.
    EXPECT_EQ(seen.liveModules, 0);
}

TEST_F(VirtualTableTest, ModuleOutlivingItsDatabaseRefusesToConnect) {
    TemporaryDirectory directory;
    const foundation::URL url = directory.url("modules.sqlite");
    std::shared_ptr<vantordb::Statement> statement;
    {
        Database database(url);
        database.addModule<ThreeRowModule>("m");
        database.execute("CREATE VIRTUAL TABLE t USING m");
        // The statement is kept past the end of this scope, after its Database has been destroyed.
        statement = database.prepare("SELECT count(*) FROM t");
    }
    // Another connection's schema change makes the statement reload the schema, and connect the table again,
    // when it next runs: the connection lives on in the statement, its Database does not.
    Database(url).execute("CREATE TABLE other(x)");
    const std::string message = thrownDescription<SQLiteError>([&] { statement->front(); });
    // Connecting the table again needs the Database, which is gone, so the statement fails with
    // this message.
    EXPECT_NE(message.find("Database instance missing (weak reference was set to nil)"), std::string::npos) << message;
}

TEST_F(VirtualTableTest, RemovingAllModules) {
    Database database;
    database.addModule<ThreeRowModule>("m");
    // The names listed are kept; every other module goes, fts5vocab among them.
    database.removeAllModules({"fts5", "m", "generate_series"});
    database.execute("CREATE VIRTUAL TABLE f USING fts5(body)");
    database.execute("CREATE VIRTUAL TABLE t USING m");
    // generate_series was kept and still works.
    EXPECT_EQ(database.prepare("SELECT count(*) FROM generate_series(1, 3)")->front<int>(), 3);
    EXPECT_NE(thrownDescription<SQLiteError>([&] {
                  database.execute("CREATE VIRTUAL TABLE v USING fts5vocab(f, row)");
              }).find("no such module: fts5vocab"),
              std::string::npos);

    // SQLite's own modules and those of its extensions go too (SQLite makes carray again when it is named).
    database.removeAllModules();
    EXPECT_NE(thrownDescription<SQLiteError>([&] {
                  database.execute("CREATE VIRTUAL TABLE g USING fts5(body)");
              }).find("no such module: fts5"),
              std::string::npos);
    EXPECT_NE(thrownDescription<SQLiteError>([&] {
                  // With its module gone, generate_series is no longer an eponymous table, so
                  // SQLite looks for an ordinary table by that name.
                  database.prepare("SELECT * FROM generate_series(1, 3)");
              }).find("no such table: generate_series"),
              std::string::npos);
}

TEST(VirtualTableModuleOptionsTest, Members) {
    const VirtualTableModuleOptions options{VirtualTableModuleOptions::constraintSupport,
                                            VirtualTableModuleOptions::directOnly};
    // constraintSupport and directOnly together give the raw value 9.
    EXPECT_EQ(options.rawValue(), 9);
    EXPECT_FALSE(options.contains(VirtualTableModuleOptions::innocuous));
    // A raw value is taken as given, and 2 holds no innocuous bit.
    EXPECT_FALSE(VirtualTableModuleOptions(2).contains(VirtualTableModuleOptions::innocuous));
}

} // namespace
