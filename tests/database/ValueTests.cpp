/*
 * Checks DatabaseValue and the Row and statement helpers that produce it: building values from C++
 * literals, equality, descriptions, reading each SQLite storage class, replacing invalid UTF-8,
 * lookups by index and name, and the front and column readers. Most tests run one-row queries on a
 * fresh Database through rowOf, which steps the statement once and throws when there is no row.
 */
#include "database/Database.h"
#include "database/DatabaseValue.h"

#include "Thrown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::DatabaseValue;
using vantordb::Row;
using Kind = DatabaseValue::Kind;

namespace {

// The row of a one-row query, kept with its statement.
Row rowOf(const Database &db, const std::string &sql) {
    auto row = db.prepare(sql)->nextRow();
    if (!row) {
        throw std::runtime_error("no row for " + sql);
    }
    return *row;
}

} // namespace

TEST(DatabaseValue, LiteralForms) {
    EXPECT_EQ(DatabaseValue(nullptr).kind(), Kind::null);
    EXPECT_EQ(DatabaseValue().kind(), Kind::null);
    EXPECT_EQ(DatabaseValue(42).integer(), 42);
    // Booleans are stored as integers 1 and 0, and a char becomes one-character text.
    EXPECT_EQ(DatabaseValue(true).integer(), 1);
    EXPECT_EQ(DatabaseValue(false).integer(), 0);
    EXPECT_EQ(DatabaseValue(0.25).float_(), 0.25);
    EXPECT_EQ(*DatabaseValue("text").text(), "text");
    EXPECT_EQ(*DatabaseValue('c').text(), "c");
    EXPECT_EQ(DatabaseValue(foundation::Data{1, 2, 3}).blob()->size(), 3u);
    EXPECT_FALSE(DatabaseValue(42).text());
}

TEST(DatabaseValue, Equality) {
    EXPECT_EQ(DatabaseValue(1), DatabaseValue(1));
    // Equality compares the kind first, so integer 1 and float 1.0 differ, while true and 1 are
    // both integers.
    EXPECT_NE(DatabaseValue(1), DatabaseValue(1.0));
    EXPECT_EQ(DatabaseValue(true), DatabaseValue(1));
    // NULL never equals NULL and NaN never equals NaN, while 0.0 and -0.0 compare equal as
    // doubles.
    EXPECT_NE(DatabaseValue(nullptr), DatabaseValue(nullptr));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(DatabaseValue(nan), DatabaseValue(nan));
    EXPECT_EQ(DatabaseValue(0.0), DatabaseValue(-0.0));
    EXPECT_EQ(DatabaseValue("a"), DatabaseValue(std::string("a")));
    // Texts compare by canonical equivalence: a precomposed letter equals the base letter followed
    // by a combining mark.
    EXPECT_EQ(DatabaseValue("Beyonc\xC3\xA9"), DatabaseValue("Beyonce\xCC\x81")) << "canonically equivalent texts";
    EXPECT_NE(DatabaseValue("Beyonce"), DatabaseValue("Beyonc\xC3\xA9"));
    EXPECT_NE(DatabaseValue("a"), DatabaseValue(foundation::Data{'a'}));
    EXPECT_EQ(DatabaseValue(foundation::Data{1, 2}), DatabaseValue(foundation::Data{1, 2}));
}

TEST(DatabaseValue, Description) {
    EXPECT_EQ(DatabaseValue(-3).description(), ".integer(-3)");
    // A whole float prints as 1.0 and a large one in exponent form; quotes inside text stay
    // unescaped, and a blob shows only its byte count.
    EXPECT_EQ(DatabaseValue(1.0).description(), ".float(1.0)");
    EXPECT_EQ(DatabaseValue(0.25).description(), ".float(0.25)");
    EXPECT_EQ(DatabaseValue(0.1).description(), ".float(0.1)");
    EXPECT_EQ(DatabaseValue(1e20).description(), ".float(1e+20)");
    EXPECT_EQ(DatabaseValue("say \"hi\"").description(), ".text(\"say \"hi\"\")");
    EXPECT_EQ(DatabaseValue(foundation::Data(std::vector<std::uint8_t>(8))).description(), ".blob(8 bytes)");
    EXPECT_EQ(DatabaseValue().description(), ".null");
}

TEST(DatabaseValue, ReadFromEveryStorageClass) {
    Database db;
    // Columns 5 to 7 are the edge cases: an empty blob that must not read as NULL, text with an
    // embedded NUL byte, and a blob that is not valid UTF-8.
    const Row row = rowOf(db, "SELECT 7, 2.5, 'é', x'0102', NULL, zeroblob(0), 'a' || char(0) || 'b', x'61ff62';");
    EXPECT_EQ(row.columnCount(), 8);
    EXPECT_EQ(row.databaseValue(0), DatabaseValue(7));
    EXPECT_EQ(row.databaseValue(1), DatabaseValue(2.5));
    EXPECT_EQ(row.databaseValue(2), DatabaseValue("é"));
    EXPECT_EQ(row.databaseValue(3), DatabaseValue(foundation::Data{1, 2}));
    EXPECT_TRUE(row.databaseValue(4).isNull());
    ASSERT_EQ(row.databaseValue(5).kind(), Kind::blob);
    EXPECT_TRUE(row.databaseValue(5).blob()->empty());
    EXPECT_EQ(row.databaseValue(6), DatabaseValue("a")) << "text ends at an embedded NUL";
    EXPECT_EQ(row.databaseValue(7).kind(), Kind::blob);
    // Read as a string, the blob's 0xFF byte becomes the three bytes EF BF BD, while the ASCII
    // bytes around it stay.
    EXPECT_EQ(row.value<std::string>(7), "a\xEF\xBF\xBD"
                                         "b")
        << "invalid UTF-8 becomes U+FFFD";
}

// Each case casts a blob literal to TEXT; an invalid sequence gets one U+FFFD per maximal subpart,
// so E282 is one truncated subpart, while C0 can start no valid sequence and each of its bytes is
// replaced alone.
TEST(DatabaseValue, InvalidUTF8IsRepairedSubpartBySubpart) {
    Database db;
    struct Case {
        const char *hex;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"C3A9", "\xC3\xA9"},             // é, valid
        {"E282AC", "\xE2\x82\xAC"},       // €, valid
        {"F09F8EB5", "\xF0\x9F\x8E\xB5"}, // a 4-byte sequence, valid
        {"E282", "\xEF\xBF\xBD"},         // truncated: one replacement
        {"E28241", "\xEF\xBF\xBD"
                   "A"},                                                  // truncated before an ASCII byte
        {"C0AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                             // overlong: each byte replaced
        {"EDA080", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},               // a surrogate
        {"F4908080", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
        {"FF41", "\xEF\xBF\xBD"
                 "A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(rowOf(db, std::string("SELECT CAST(x'") + c.hex + "' AS TEXT);").value<std::string>(0), c.expected);
    }
}

TEST(Row, IndexAndNameErrors) {
    Database db;
    const Row row = rowOf(db, "SELECT 1 AS a, 2 AS b, 3 AS c;");
    // Below zero, one past the last column and far beyond 32 bits: databaseValue throws, while
    // operator[] answers NULL.
    for (std::int64_t index : {std::int64_t{-1}, std::int64_t{3}, std::int64_t{1} << 40}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.databaseValue(index); }),
                  "Column index " + std::to_string(index) + " out of bounds");
        EXPECT_TRUE(row[index].isNull());
    }
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.databaseValue("d"); }), "Unknown column \"d\"");
    EXPECT_FALSE(row["d"]);
    EXPECT_EQ(row["b"], DatabaseValue(2));
    EXPECT_EQ(row.databaseValue("c"), DatabaseValue(3));
    EXPECT_EQ(row.leftmostValue(), DatabaseValue(1));
    EXPECT_EQ(row.name(1), "b");
    EXPECT_EQ(row.index("c"), 2);
}

TEST(Row, ValuesAndDescription) {
    Database db;
    // The second column is also named a, and the identifier "q""" is the name q" once its doubled
    // quote is undone.
    const Row row = rowOf(db, "SELECT 1 AS a, 'x' AS a, NULL AS \"q\"\"\";");
    const auto values = row.values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at("a"), DatabaseValue("x")) << "the later column of a repeated name";
    EXPECT_TRUE(values.at("q\"").isNull());
    EXPECT_EQ(row.databaseValue("a"), DatabaseValue("x"));
    const std::string description = row.description();
    // values() is keyed by name, so both key orders are accepted.
    EXPECT_TRUE(description == "[\"a\": .text(\"x\"), \"q\\\"\": .null]" ||
                description == "[\"q\\\"\": .null, \"a\": .text(\"x\")]")
        << description;
}

TEST(Row, DescriptionEscapesColumnNames) {
    Database db;
    const Row row = rowOf(db, "SELECT 1 AS \"it's a\\b\t\x01\x1f\";");
    EXPECT_EQ(row.description(), "[\"it\\'s a\\\\b\\t\\u{1}\\u{1f}\": .integer(1)]");
}

TEST(Row, IsACollectionOfValues) {
    Database db;
    const Row row = rowOf(db, "SELECT 1, 'two', NULL;");
    std::vector<DatabaseValue> values(row.begin(), row.end());
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], DatabaseValue(1));
    EXPECT_EQ(values[1], DatabaseValue("two"));
    EXPECT_TRUE(values[2].isNull());
    EXPECT_EQ(row.size(), 3u);
}

TEST(StatementValues, FrontAndColumns) {
    Database db;
    db.batch("CREATE TABLE t (a, b, c); INSERT INTO t VALUES (1, 'x', 1.5), (2, NULL, 2.5), (3, 'z', 3.5);");

    // front throws on no rows, optionalFront returns nothing, and a NULL row gives a present NULL
    // value, which keeps no row apart from a NULL value.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.prepare("SELECT a FROM t WHERE 0;")->front(); }),
              "Statement returned no rows");
    EXPECT_FALSE(db.prepare("SELECT a FROM t WHERE 0;")->optionalFront());
    EXPECT_TRUE(db.prepare("SELECT NULL;")->front().isNull());
    const auto nullFront = db.prepare("SELECT NULL;")->optionalFront();
    ASSERT_TRUE(nullFront);
    EXPECT_TRUE(nullFront->isNull());

    // Each steps from wherever the statement stands.
    auto statement = db.prepare("SELECT a FROM t ORDER BY a;");
    EXPECT_EQ(statement->front(), DatabaseValue(1));
    EXPECT_EQ(statement->front(), DatabaseValue(2));

    EXPECT_EQ(db.prepare("SELECT b FROM t ORDER BY a;")->leftmostColumn().size(), 3u);
    EXPECT_TRUE(db.prepare("SELECT b FROM t ORDER BY a;")->column(0)[1].isNull());
    EXPECT_TRUE(db.prepare("SELECT b FROM t WHERE 0;")->column(0).empty());
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.prepare("SELECT b FROM t;")->column(1); }),
              "Column index 1 out of bounds");

    // One vector per requested index, in request order with repeats allowed, so columns[0] and
    // columns[2] both hold c.
    const auto columns = db.prepare("SELECT a, b, c FROM t ORDER BY a;")->columns({2, 0, 2});
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[1], (std::vector<DatabaseValue>{1, 2, 3}));
    ASSERT_EQ(columns[0].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(columns[0][i], columns[2][i]);
    }
    // With no rows the result still has one empty vector per requested index.
    EXPECT_EQ(db.prepare("SELECT a, b FROM t WHERE 0;")->columns({0, 1}), (std::vector<std::vector<DatabaseValue>>(2)));
}
