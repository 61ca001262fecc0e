/*
 * Checks, over raw SQLite connections, that start-up has configured the library process-wide: URI
 * file names are accepted, extra SQL functions are present on every new connection, and new
 * database files get the expected defaults. Repeated initialization must not throw, and late
 * global configuration must be refused. The remaining tests compare the SQLite facade's compile
 * options, keywords, version data and randomness with the C API.
 */
#include "database/SQLite.h"
#include "database/SQLiteShims.h"
#include "database/VantorDB.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

using vantordb::SQLite;

namespace {

// A raw connection, so that these tests check start-up without the rest of the layer.
class RawConnection {
public:
    // A constructor cannot use ASSERT, so an open failure is recorded with ADD_FAILURE and the
    // object lives on; the destructor still closes db_, and sqlite3_close accepts a null handle.
    explicit RawConnection(const std::string &path = ":memory:") {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "Error opening " << path;
        }
    }
    ~RawConnection() { sqlite3_close(db_); }

    // The rows of a query, each row's columns joined with '|'.
    std::vector<std::string> query(const std::string &sql) {
        std::vector<std::string> rows;
        sqlite3_stmt *stmt = nullptr;
        // On a prepare error the failure is recorded and no rows come back, so one() then yields
        // "<0 rows>".
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
            return rows;
        }
        int result;
        // Stepping stops at the first non-row code; checking for SQLITE_DONE afterwards turns a
        // step error into a test failure instead of a silently short result.
        while ((result = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char *text = sqlite3_column_text(stmt, i);
                // sqlite3_column_text converts each value to text and returns null for SQL NULL,
                // which is written as "NULL" so it differs from an empty string.
                row += (i > 0 ? "|" : "") + std::string(text ? reinterpret_cast<const char *>(text) : "NULL");
            }
            rows.push_back(row);
        }
        EXPECT_EQ(result, SQLITE_DONE) << sqlite3_errmsg(db_) << " in " << sql;
        sqlite3_finalize(stmt);
        return rows;
    }

    std::string one(const std::string &sql) {
        auto rows = query(sql);
        // Anything but exactly one row comes back as e.g. "<2 rows>", so a wrong row count shows
        // in the failed comparison instead of indexing an empty vector.
        return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
    }

private:
    sqlite3 *db_ = nullptr;
};

// Matches only lowercase UUIDs with version digit 4 and a variant digit of 8, 9, a or b.
const std::regex lowerCaseV4(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

} // namespace

TEST(Startup, SecondInitializeSucceeds) {
    EXPECT_NO_THROW(vantordb::VantorDB::initialize());
    RawConnection db;
    EXPECT_TRUE(std::regex_match(db.one("SELECT uuid();"), lowerCaseV4));
}

TEST(Startup, URIConfigurationAfterInitializationIsMisuse) {
    // Global configuration is accepted only before SQLite initializes, so after start-up the URI
    // setting is refused with SQLITE_MISUSE.
    EXPECT_EQ(vantordb_sqlite3_config_uri(1), SQLITE_MISUSE);
}

TEST(Startup, URIFileNamesWork) {
    // The open flags do not include SQLITE_OPEN_URI, so this name is read as a URI only through
    // the process-wide setting.
    RawConnection db("file::memory:?cache=private");
    EXPECT_EQ(db.one("SELECT 1;"), "1");
}

TEST(Startup, ExtensionsAreRegistered) {
    RawConnection db;
    // Nothing is registered on this connection here; the functions must already be present on
    // every new connection.
    EXPECT_EQ(db.one("SELECT decimal_add('0.1', '0.2');"), "0.3");
    EXPECT_EQ(db.one("SELECT ieee754(2.0);"), "ieee754(2,0)");
    EXPECT_EQ(db.one("SELECT group_concat(value) FROM generate_series(1, 4);"), "1,2,3,4");
    EXPECT_EQ(db.one("SELECT hex(sha3('abc', 256));"),
              "3A985DA74FE225B2045C172D6BD390BD855F086E3E9D525B46BFE24511431532");
}

// The column default calls uuid() once per inserted row; all 100 values must match the pattern,
// and a set of the same size shows no two repeat.
TEST(UUIDExtension, UUIDIsLowerCaseVersion4AndDistinctPerRow) {
    RawConnection db;
    db.query("CREATE TABLE t (n INTEGER, id TEXT NOT NULL DEFAULT (uuid()));");
    db.query("INSERT INTO t (n) SELECT value FROM generate_series(1, 100);");
    auto ids = db.query("SELECT id FROM t;");
    ASSERT_EQ(ids.size(), 100u);
    for (const std::string &id : ids) {
        EXPECT_TRUE(std::regex_match(id, lowerCaseV4)) << id;
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

// Hyphenated, uppercase, bare hex, braced, a hyphen between every byte and a 16-byte blob must all
// normalize to the same lowercase text, and uuid_blob must give the same 16 bytes, which hex()
// prints in uppercase.
TEST(UUIDExtension, StrAndBlobAcceptTheUsualForms) {
    RawConnection db;
    const std::string canonical = "0123abcd-4567-89ef-0123-456789abcdef";
    for (const char *input :
         {"'0123abcd-4567-89ef-0123-456789abcdef'", "'0123ABCD-4567-89EF-0123-456789ABCDEF'",
          "'0123abcd456789ef0123456789abcdef'", "'{0123abcd-4567-89ef-0123-456789abcdef}'",
          "'01-23-ab-cd-45-67-89-ef-01-23-45-67-89-ab-cd-ef'", "x'0123abcd456789ef0123456789abcdef'"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(db.one(std::string("SELECT uuid_str(") + input + ");"), canonical);
        EXPECT_EQ(db.one(std::string("SELECT hex(uuid_blob(") + input + "));"), "0123ABCD456789EF0123456789ABCDEF");
    }
    EXPECT_EQ(db.one("SELECT uuid_str(uuid_blob('" + canonical + "'));"), canonical);
}

// Wrong types, a digit short or too many, a non-hex digit, an unmatched brace, hyphens at the
// ends, doubled or splitting a byte pair, and blobs of 15 or 17 bytes all give NULL rather than an
// error.
TEST(UUIDExtension, AnythingElseGivesNull) {
    RawConnection db;
    for (const char *input : {"NULL", "42", "1.5", "''", "'0123abcd-4567-89ef-0123-456789abcde'",
                              "'0123abcd-4567-89ef-0123-456789abcdef0'", "'0123abcd-4567-89ef-0123-456789abcdeg'",
                              "'{0123abcd-4567-89ef-0123-456789abcdef'", "'0123abcd-4567-89ef-0123-456789abcdef}'",
                              "'-0123abcd456789ef0123456789abcdef'", "'0123abcd456789ef0123456789abcdef-'",
                              "'0123abcd--456789ef0123456789abcdef'", "'0-123abcd456789ef0123456789abcdef'",
                              "x'0123abcd456789ef0123456789abcd'", "x'0123abcd456789ef0123456789abcdef00'"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(db.one(std::string("SELECT uuid_str(") + input + ") IS NULL;"), "1");
        EXPECT_EQ(db.one(std::string("SELECT uuid_blob(") + input + ") IS NULL;"), "1");
    }
}

TEST(Startup, NewFileHasRecursiveTriggersAndAutoVacuumOff) {
    // The process id keeps the file name apart from concurrent test runs; removing it first makes
    // sure the file is new, and the inner scope closes the connection before the final removal.
    const auto path =
        std::filesystem::temp_directory_path() / ("vantordb-startup-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    {
        RawConnection db(path.string());
        EXPECT_EQ(db.one("PRAGMA recursive_triggers;"), "0");
        EXPECT_EQ(db.one("PRAGMA auto_vacuum;"), "0");
    }
    std::filesystem::remove(path);
}

TEST(SQLiteFacts, CompileOptions) {
    // The SQLITE_ prefix is optional when asking, but compileOptions() stores names without it.
    EXPECT_TRUE(SQLite::compileOptionUsed("ENABLE_FTS5"));
    EXPECT_TRUE(SQLite::compileOptionUsed("SQLITE_ENABLE_FTS5"));
    EXPECT_FALSE(SQLite::compileOptionUsed("ENABLE_ICU"));
    const auto &options = SQLite::compileOptions();
    EXPECT_TRUE(options.contains("ENABLE_CARRAY"));
    EXPECT_TRUE(options.contains("THREADSAFE=2"));
    EXPECT_TRUE(options.contains("OMIT_AUTOINIT"));
    EXPECT_FALSE(options.contains("SQLITE_ENABLE_CARRAY"));
}

TEST(SQLiteFacts, Keywords) {
    EXPECT_TRUE(SQLite::isKeyword("SELECT"));
    EXPECT_TRUE(SQLite::isKeyword("select"));
    EXPECT_FALSE(SQLite::isKeyword("track"));
    EXPECT_FALSE(SQLite::isKeyword(""));
    EXPECT_TRUE(SQLite::keywords().contains("SELECT"));
    EXPECT_EQ(SQLite::keywords().size(), static_cast<std::size_t>(sqlite3_keyword_count()));
}

TEST(SQLiteFacts, LibraryFacts) {
    EXPECT_EQ(SQLite::version(), sqlite3_libversion());
    EXPECT_EQ(SQLite::versionNumber(), sqlite3_libversion_number());
    EXPECT_EQ(SQLite::sourceID(), sqlite3_sourceid());
    EXPECT_GE(SQLite::memoryUsed(), 0);
    EXPECT_GE(SQLite::memoryHighwater(false), 0);
}

TEST(SQLiteFacts, Randomness) {
    EXPECT_TRUE(SQLite::randomness(0).empty());
    EXPECT_EQ(SQLite::randomness(16).size(), 16u);
    // Two 32-byte draws match with probability 2^-256, so they differ in practice.
    EXPECT_NE(SQLite::randomness(32), SQLite::randomness(32));
}
