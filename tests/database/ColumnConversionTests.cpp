/*
 * Tests how Row and statement reads turn SQLite values into C++ types. This covers integer and
 * floating conversions that follow SQLite's own casts, range checks for narrow integers, text,
 * blobs, UUIDs, URLs, dates and JSON-encoded types. It also sets the reads that throw on NULL or
 * missing columns against those that return an empty optional, by index and by name. Point gets a
 * JSON binder and converter so it can be stored and read back as JSON text.
 */
#include "database/Database.h"
#include "database/JSONConvertible.h"

#include "Thrown.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::Row;

namespace {

// Takes the first row of a one-off statement, throwing when there is none.
Row rowOf(const Database &db, const std::string &sql) {
    auto row = db.prepare(sql)->nextRow();
    if (!row) {
        throw std::runtime_error("no row for " + sql);
    }
    return *row;
}

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point &) const = default;
};

void to_json(nlohmann::json &json, const Point &point) {
    json = nlohmann::json{{"x", point.x}, {"y", point.y}};
}

void from_json(const nlohmann::json &json, Point &point) {
    json.at("x").get_to(point.x);
    json.at("y").get_to(point.y);
}

} // namespace

// Hooks Point into binding and column reading through the JSON helpers, which rely on the to_json
// and from_json above; typeName gives the binder a name for the type.
template <>
struct vantordb::ParameterBinder<Point> : vantordb::JSONParameterBinder<Point> {
    static constexpr const char *typeName = "Point";
};
template <>
struct vantordb::ColumnConverter<Point> : vantordb::JSONColumnConverter<Point> {};

TEST(ColumnConversion, IntegersFollowSQLitesConversions) {
    Database db;
    const Row row = rowOf(db, "SELECT -1, 2.7, '12abc', 'abc', -2.7, 9223372036854775807;");
    // -1 read as a 64-bit unsigned value wraps to 2^64 - 1 instead of failing.
    EXPECT_EQ(row.value<std::uint64_t>(0), 18446744073709551615u);
    EXPECT_EQ(row.value<unsigned long long>(0), 18446744073709551615u);
    // Columns 1 to 4 follow SQLite's casts: 2.7 truncates to 2, '12abc' keeps its numeric prefix
    // 12, 'abc' gives 0, and -2.7 truncates toward zero to -2.
    EXPECT_EQ(row.value<std::int64_t>(1), 2);
    EXPECT_EQ(row.value<std::int64_t>(2), 12);
    EXPECT_EQ(row.value<std::int64_t>(3), 0);
    EXPECT_EQ(row.value<int>(4), -2);
    EXPECT_EQ(row.value<long long>(5), std::numeric_limits<long long>::max());
    // bool is true for any nonzero converted value, so 2.7 and '12abc' are true while 'abc'
    // converts to 0 and is false.
    EXPECT_TRUE(row.value<bool>(1));
    EXPECT_TRUE(row.value<bool>(2));
    EXPECT_FALSE(row.value<bool>(3));
}

TEST(ColumnConversion, NarrowIntegersRefuseValuesThatDoNotFit) {
    Database db;
    const Row row = rowOf(db, "SELECT 300, -1, 2147483648, 127, 4294967295;");
    // 300 is above 255 and -1 is below zero; 2147483648 is one past the largest int32, so both
    // int32 and int16 refuse it, and each message gives value, column and type name.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.value<std::uint8_t>(0); }),
              "Error converting value 300 at column 0 to UInt8");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.value<std::uint32_t>(1); }),
              "Error converting value -1 at column 1 to UInt32");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.value<std::int32_t>(2); }),
              "Error converting value 2147483648 at column 2 to Int32");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.value<std::int16_t>(2); }),
              "Error converting value 2147483648 at column 2 to Int16");
    // Values exactly at the top of their type's range are accepted.
    EXPECT_EQ(row.value<std::int8_t>(3), 127);
    EXPECT_EQ(row.value<std::uint32_t>(4), 4294967295u);
    // at() reports the same refusal as an empty optional instead of throwing.
    EXPECT_FALSE(row.at<std::uint8_t>(0));
}

TEST(ColumnConversion, FloatingPoint) {
    Database db;
    const Row row = rowOf(db, "SELECT 0.1, 1e300, '2.5';");
    EXPECT_EQ(row.value<double>(0), 0.1);
    EXPECT_EQ(row.value<float>(0), 0.1f);
    // 1e300 exceeds float's range and becomes infinity rather than an error.
    EXPECT_EQ(row.value<float>(1), std::numeric_limits<float>::infinity());
    // Text that reads as a number converts as well.
    EXPECT_EQ(row.value<double>(2), 2.5);
}

TEST(ColumnConversion, TextAndBytes) {
    Database db;
    const Row row = rowOf(db, "SELECT 'héllo', x'', 'ab', 42, 1.5;");
    EXPECT_EQ(row.value<std::string>(0), "héllo");
    EXPECT_TRUE(row.value<foundation::Data>(1).empty());
    EXPECT_EQ(row.value<foundation::Data>(2), (foundation::Data{'a', 'b'}));
    // Numeric columns read as text give SQLite's text form of the number.
    EXPECT_EQ(row.value<std::string>(3), "42");
    EXPECT_EQ(row.value<std::string>(4), "1.5");
}

TEST(ColumnConversion, UUIDsURLsAndDates) {
    Database db;
    const Row row = rowOf(db, "SELECT '0123ABCD-4567-89EF-0123-456789ABCDEF', '0123abcd-4567-89ef-0123-456789abcdef', "
                              "'not-a-uuid', 'file:///Music/a%20b.flac', 'not a url', 0.0, 60, -978307200.0;");
    // UUID parsing ignores case; lowercaseString renders the value back in lower case.
    EXPECT_EQ(row.value<foundation::UUID>(0), row.value<foundation::UUID>(1));
    EXPECT_EQ(row.value<foundation::UUID>(1).lowercaseString(), "0123abcd-4567-89ef-0123-456789abcdef");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.value<foundation::UUID>(2); }),
              "String \"not-a-uuid\" isn't a valid UUID");
    // The URL's path is percent-decoded, so %20 becomes a space.
    EXPECT_EQ(row.value<foundation::URL>(3).path(), "/Music/a b.flac");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.value<foundation::URL>(4); }),
              "String \"not a url\" isn't a valid URL");
    // Dates are read as seconds from their own reference: 0 and 60 map straight to Date(0) and
    // Date(60), and -978307200 lands on the Unix epoch, so that reference lies 978307200 seconds
    // after it.
    EXPECT_EQ(row.value<foundation::Date>(5), foundation::Date(0));
    EXPECT_EQ(row.value<foundation::Date>(6), foundation::Date(60));
    EXPECT_EQ(row.value<foundation::Date>(7), foundation::Date::fromUnix(0));
}

TEST(ColumnConversion, NullAndIndexHandling) {
    Database db;
    const Row row = rowOf(db, "SELECT 1 AS a, 2 AS b, 3 AS c, NULL AS d;");
    // value throws on NULL whether the column is given by index or by name.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.value<int>(3); }), "Database null encountered at column 3");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.value<int>("d"); }), "Database null encountered at column 3");
    EXPECT_FALSE(row.optionalValue<int>(3));
    EXPECT_FALSE(row.optionalValue<int>("d"));
    EXPECT_FALSE(row.at<int>(3));
    // optionalValue returns empty only for NULL, and a bad index still throws, while at returns
    // empty for both.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.optionalValue<int>(9); }), "Column index 9 out of bounds");
    EXPECT_FALSE(row.at<int>(9));
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { row.value<int>("e"); }), "Unknown column \"e\"");
    // named returns empty for an unknown name where value throws.
    EXPECT_FALSE(row.named<int>("e"));
    EXPECT_EQ(row.named<int>("b"), 2);
    EXPECT_EQ(row.value<int>("c"), 3);
    EXPECT_EQ(row.optionalValue<int>("a"), 1);
    EXPECT_EQ(row.leftmostValue<int>(), 1);
    // DatabaseValue reads in typed form too.
    EXPECT_FALSE(row.optionalValue<vantordb::DatabaseValue>(3));
}

TEST(ColumnConversion, StatementForms) {
    Database db;
    db.batch("CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 10), (2, NULL), (3, 30);");
    // front throws both when there is no row and when the first value is NULL; optionalFront
    // returns empty in both cases.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.prepare("SELECT a FROM t WHERE 0;")->front<int>(); }),
              "Statement returned no rows");
    EXPECT_FALSE(db.prepare("SELECT a FROM t WHERE 0;")->optionalFront<int>());
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.prepare("SELECT NULL;")->front<int>(); }),
              "Database null encountered at column 0");
    EXPECT_FALSE(db.prepare("SELECT NULL;")->optionalFront<int>());

    EXPECT_EQ(db.prepare("SELECT a FROM t ORDER BY a;")->leftmostColumn<int>(), (std::vector<int>{1, 2, 3}));
    // Column b holds NULL in its second row, so reading the whole column fails.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.prepare("SELECT b FROM t ORDER BY a;")->column<int>(0); }),
              "Database null encountered at column 0");
    // columns returns one vector per requested index, in the order asked, so {1, 0} gives the
    // doubled values first.
    const auto columns = db.prepare("SELECT a, a * 2 FROM t ORDER BY a;")->columns<std::int64_t>({1, 0});
    EXPECT_EQ(columns, (std::vector<std::vector<std::int64_t>>{{2, 4, 6}, {1, 2, 3}}));
}

TEST(ColumnConversion, JSONTypes) {
    Database db;
    db.execute("CREATE TABLE t (p);");
    auto insert = db.prepare("INSERT INTO t VALUES (?1);");
    // Point is stored as JSON text, which column 1 of the next query reads back as a string.
    insert->bind(Point{3, 4}, 1).execute();
    EXPECT_EQ(db.prepare("SELECT typeof(p), CAST(p AS TEXT) FROM t;")->nextRow()->value<std::string>(1),
              "{\"x\":3,\"y\":4}");
    EXPECT_EQ(db.prepare("SELECT p FROM t;")->front<Point>(), (Point{3, 4}));
    EXPECT_EQ(db.prepare("SELECT '{\"x\":1,\"y\":2}';")->front<Point>(), (Point{1, 2}));
    // An empty string or an empty blob is not valid JSON, so reading a Point from either throws
    // nlohmann's parse_error.
    EXPECT_THROW(db.prepare("SELECT '';")->front<Point>(), nlohmann::json::parse_error);
    EXPECT_THROW(db.prepare("SELECT x'';")->front<Point>(), nlohmann::json::parse_error);
}
