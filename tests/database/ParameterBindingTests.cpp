/*
 * Tests of binding parameters to prepared statements. They check how each C++ and foundation type
 * is stored by SQLite, and that bound values read back unchanged. They cover the error text for
 * out-of-range indexes, overlong lengths and unknown names, and binding by name or by position.
 * Binding several values at once goes through values, vectors, maps and the `Database::execute`
 * shortcuts. `Stored::of` binds one value into a fresh in-memory database and reads back SQLite's
 * type name and a text form of the value.
 */
#include "database/Database.h"

#include "Thrown.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::DatabaseValue;
using vantordb::Row;
using vantordb::SQLiteError;
using vantordb::SQLiteResult;

namespace {

// What SQLite stored for one bound value: its storage class and its text (hex for blobs, the shortest text
// that reads back as the same double for reals).
class Stored {
public:
    // Binds `value` to ?1 and selects its storage class and value. Blobs are turned to hex inside
    // SQL, reals are printed with `to_chars` (shortest text that round-trips), and NULL becomes
    // "NULL".
    template <typename T>
    static std::pair<std::string, std::string> of(const T &value) {
        Database db;
        auto statement = db.prepare("SELECT typeof(?1), CASE typeof(?1) WHEN 'blob' THEN hex(?1) ELSE ?1 END;");
        statement->bind(value, 1);
        // The SELECT has no FROM clause, so it always yields exactly one row.
        const Row row = *statement->nextRow();
        const std::string type = row.value<std::string>(0);
        if (type == "real") {
            char text[32];
            const auto end = std::to_chars(text, text + sizeof text, row.value<double>(1)).ptr;
            return {type, std::string(text, end)};
        }
        return {type, row.optionalValue<std::string>(1).value_or("NULL")};
    }
};

using Form = std::pair<std::string, std::string>;

} // namespace

TEST(ParameterBinding, StorageForms) {
    EXPECT_EQ(Stored::of(std::string("abc")), (Form{"text", "abc"}));
    // The empty-string case shows that an empty string is still bound as text of length zero.
    EXPECT_EQ(Stored::of(std::string()), (Form{"text", ""})) << "an empty string is TEXT, not NULL";
    EXPECT_EQ(Stored::of(std::string_view()), (Form{"text", ""}));
    EXPECT_EQ(Stored::of("literal"), (Form{"text", "literal"}));
    EXPECT_EQ(Stored::of(std::string("a\0b", 3)), (Form{"text", "a"})) << "text ends at an embedded NUL";
    EXPECT_EQ(Stored::of(foundation::Data{1, 0, 255}), (Form{"blob", "0100FF"}));
    EXPECT_EQ(Stored::of(foundation::Data()), (Form{"blob", ""})) << "an empty buffer is a zero-length BLOB";
    EXPECT_EQ(Stored::of(std::int64_t{-5}), (Form{"integer", "-5"}));
    // The largest unsigned 64-bit value keeps its bits and is stored as the signed integer -1;
    // `ValuesReadBackAsBound` reads it back as the same unsigned value.
    EXPECT_EQ(Stored::of(std::uint64_t{18446744073709551615u}), (Form{"integer", "-1"}));
    // An unsigned 32-bit value fits in a signed 64-bit integer, so it stays positive.
    EXPECT_EQ(Stored::of(std::uint32_t{4294967295u}), (Form{"integer", "4294967295"}));
    EXPECT_EQ(Stored::of(std::int8_t{-128}), (Form{"integer", "-128"}));
    EXPECT_EQ(Stored::of(true), (Form{"integer", "1"}));
    EXPECT_EQ(Stored::of(false), (Form{"integer", "0"}));
    EXPECT_EQ(Stored::of(0.1), (Form{"real", "0.1"}));
    // 0.1f is not exactly 0.1; widened to double it prints as 0.10000000149011612.
    EXPECT_EQ(Stored::of(0.1f), (Form{"real", "0.10000000149011612"})) << "the single-precision value, widened";
    // A `Date` is stored as the real number it holds: `Date(1)` gives 1.
    EXPECT_EQ(Stored::of(foundation::Date(1)), (Form{"real", "1"}));
    EXPECT_EQ(Stored::of(foundation::Date::fromUnix(0)), (Form{"real", "-978307200"}));
    const auto uuid = *foundation::UUID::fromString("0123ABCD-4567-89EF-0123-456789ABCDEF");
    EXPECT_EQ(Stored::of(uuid), (Form{"text", "0123abcd-4567-89ef-0123-456789abcdef"}));
    EXPECT_EQ(Stored::of(foundation::URL::fileURL("/Music/a b.flac")), (Form{"text", "file:///Music/a%20b.flac"}));
    EXPECT_EQ(Stored::of(DatabaseValue(7)), (Form{"integer", "7"}));
    EXPECT_EQ(Stored::of(DatabaseValue(2.5)), (Form{"real", "2.5"}));
    EXPECT_EQ(Stored::of(DatabaseValue("t")), (Form{"text", "t"}));
    EXPECT_EQ(Stored::of(DatabaseValue(foundation::Data{0xAB})), (Form{"blob", "AB"}));
    EXPECT_EQ(Stored::of(DatabaseValue()), (Form{"null", "NULL"}));
    EXPECT_EQ(Stored::of(std::optional<int>()), (Form{"null", "NULL"}));
    EXPECT_EQ(Stored::of(std::optional<int>(3)), (Form{"integer", "3"}));
}

TEST(ParameterBinding, ValuesReadBackAsBound) {
    Database db;
    auto statement = db.prepare("SELECT ?1, ?2, ?3, ?4;");
    const auto uuid = foundation::UUID();
    const auto date = foundation::Date(123456.789);
    const auto url = foundation::URL::fileURL("/Music/Ünïcode #1.flac");
    // Four kinds of value bound positionally to ?1 through ?4 in one call.
    statement->bindParameterValues(std::uint64_t{18446744073709551615u}, uuid, date, url);
    const Row row = *statement->nextRow();
    EXPECT_EQ(row.value<std::uint64_t>(0), 18446744073709551615u);
    EXPECT_EQ(row.value<foundation::UUID>(1), uuid);
    EXPECT_EQ(row.value<foundation::Date>(2), date);
    EXPECT_EQ(row.value<foundation::URL>(3), url);
}

TEST(ParameterBinding, RefusedBindsNameTheValue) {
    Database db;
    // The statement has only ?1, so every bind below to index 2 is out of range.
    auto statement = db.prepare("SELECT ?1;");
    const auto uuid = *foundation::UUID::fromString("0123abcd-4567-89ef-0123-456789abcdef");
    struct Case {
        std::function<void()> bind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { statement->bind(std::string("abc"), 2); }, "Error binding String \"abc\" to parameter 2"},
        {[&] { statement->bind(foundation::Data{1}, 2); }, "Error binding Data to parameter 2"},
        {[&] { statement->bind(std::int64_t{7}, 2); }, "Error binding Int64 7 to parameter 2"},
        {[&] { statement->bind(7LL, 2); }, "Error binding Int 7 to parameter 2"},
        {[&] { statement->bind(7ULL, 2); }, "Error binding UInt 7 to parameter 2"},
        {[&] { statement->bind(std::uint64_t{7}, 2); }, "Error binding UInt64 7 to parameter 2"},
        {[&] { statement->bind(std::int32_t{-7}, 2); }, "Error binding Int32 -7 to parameter 2"},
        {[&] { statement->bind(std::uint32_t{7}, 2); }, "Error binding UInt32 7 to parameter 2"},
        {[&] { statement->bind(std::int16_t{7}, 2); }, "Error binding Int16 7 to parameter 2"},
        {[&] { statement->bind(std::uint8_t{7}, 2); }, "Error binding UInt8 7 to parameter 2"},
        {[&] { statement->bind(true, 2); }, "Error binding Bool true to parameter 2"},
        {[&] { statement->bind(1.0, 2); }, "Error binding Double 1.0 to parameter 2"},
        {[&] { statement->bind(0.1f, 2); }, "Error binding Float 0.1 to parameter 2"},
        {[&] { statement->bind(uuid, 2); },
         "Error binding UUID \"0123ABCD-4567-89EF-0123-456789ABCDEF\" to parameter 2"},
        {[&] { statement->bind(foundation::URL::fileURL("/a b"), 2); },
         "Error binding URL \"file:///a%20b\" to parameter 2"},
        {[&] { statement->bind(foundation::Date(0), 2); },
         "Error binding Date \"2001-01-01 00:00:00 +0000\" to parameter 2"},
        {[&] { statement->bind(DatabaseValue(5), 2); }, "Error binding Int64 5 to parameter 2"},
        {[&] { statement->bind(DatabaseValue(0.5), 2); }, "Error binding Double 0.5 to parameter 2"},
        {[&] { statement->bind(DatabaseValue("v"), 2); }, "Error binding String \"v\" to parameter 2"},
        {[&] { statement->bind(DatabaseValue(foundation::Data()), 2); }, "Error binding Data to parameter 2"},
        {[&] { statement->bind(DatabaseValue(), 2); }, "Error binding null to parameter 2"},
        {[&] { statement->bind(std::optional<int>(), 2); }, "Error binding null to parameter 2"},
        {[&] { statement->bindNull(0); }, "Error binding null to parameter 0"},
        {[&] { statement->bindZeroBLOB(2, 4); }, "Error binding zeroblob of length 4 to parameter 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const auto error = thrownBy<SQLiteError>(c.bind);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::range);
        EXPECT_EQ(error->details(), "column index out of range");
    }
}

TEST(ParameterBinding, IndexesAndLengthsAreNeverNarrowed) {
    Database db;
    auto statement = db.prepare("SELECT ?1;");
    // INT_MAX + 2 = 2147483649, which does not fit in an `int`; the error reports it in full with
    // `tooBig` rather than as a wrapped index.
    const std::int64_t huge = std::int64_t{INT_MAX} + 2;
    const auto error = thrownBy<SQLiteError>([&] { statement->bind(std::int64_t{5}, huge); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Error binding Int64 5 to parameter 2147483649");
    EXPECT_EQ(error->code().kind(), SQLiteResult::Kind::tooBig);
    EXPECT_EQ(thrownBy<SQLiteError>([&] { statement->bindNull(huge); })->code().kind(), SQLiteResult::Kind::tooBig);
    EXPECT_EQ(thrownBy<SQLiteError>([&] { statement->bindZeroBLOB(huge, 1); })->code().kind(),
              SQLiteResult::Kind::tooBig);
    // Larger than SQLite's length limit: refused by SQLite, not cut to 32 bits. SQLite does not record this
    // refusal on the connection, so the error must not come out as "not an error".
    const auto zeroBLOB = thrownBy<SQLiteError>([&] { statement->bindZeroBLOB(1, std::uint64_t{1} << 32); });
    ASSERT_TRUE(zeroBLOB);
    EXPECT_EQ(zeroBLOB->description(),
              "Error binding zeroblob of length 4294967296 to parameter 1 [tooBig]: string or blob too big");
    // SQLite answers 1 for that index after a failed bind; the parameter still holds NULL.
    EXPECT_TRUE(statement->front().isNull());
    statement->reset();

    // Texts and bytes beyond the connection's length limit are refused whole, never cut.
    ASSERT_GE(sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 30), 30); // 30 is SQLite's smallest length limit
    const std::string text(31, 'x');
    // 31 characters exceed the new limit of 30 and are refused whole, with the text shown in the
    // message.
    EXPECT_EQ(thrownDescription<SQLiteError>([&] { statement->bind(text, 1); }),
              "Error binding String \"" + text + "\" to parameter 1 [tooBig]: string or blob too big");
    EXPECT_EQ(
        thrownDescription<SQLiteError>([&] { statement->bind(foundation::Data(std::vector<std::uint8_t>(31)), 1); }),
        "Error binding Data to parameter 1 [tooBig]: string or blob too big");
    // Exactly 30 characters is within the limit and reads back unchanged.
    statement->bind(std::string(30, 'x'), 1);
    EXPECT_EQ(statement->front<std::string>(), std::string(30, 'x'));
}

TEST(ParameterBinding, ZeroBLOBs) {
    Database db;
    auto statement = db.prepare("SELECT typeof(?1), length(?1);");
    // A zero-length zeroblob is still a blob, not NULL.
    statement->bindZeroBLOB(1, 0);
    EXPECT_EQ(statement->nextRow()->value<std::string>(0), "blob");
    statement->reset();
    statement->bindZeroBLOB(1, 16);
    EXPECT_EQ(statement->nextRow()->value<int>(1), 16);
}

TEST(ParameterBinding, ByName) {
    Database db;
    auto statement = db.prepare("SELECT :title, @artist, $year, ?5;");
    // Names are given with their prefix character, as in the SQL; `bind` returns the statement, so
    // calls can be chained.
    statement->bind(std::string("Song"), ":title").bind(std::string("Band"), "@artist").bind(1999, "$year");
    // "?5" is looked up by name as well; it is the fourth column in the SELECT.
    statement->bind(std::optional<std::string>(), "?5");
    const Row row = *statement->nextRow();
    EXPECT_EQ(row.value<std::string>(0), "Song");
    EXPECT_EQ(row.value<std::string>(1), "Band");
    EXPECT_EQ(row.value<int>(2), 1999);
    EXPECT_TRUE(row.databaseValue(3).isNull());

    statement->reset();
    // Without its ":" prefix, "title" matches no parameter, so it is reported as unknown.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { statement->bind(std::string("x"), "title"); }),
              "Unknown parameter \"title\"");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { statement->bindNull(":nope"); }), "Unknown parameter \":nope\"");
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { statement->bindZeroBLOB(":nope", 1); }),
              "Unknown parameter \":nope\"");
}

TEST(ParameterBinding, SeveralAtOnce) {
    Database db;
    auto statement = db.prepare("SELECT ?1, ?2;");
    // Three values for two parameters: the first two are bound, the third fails with its own message.
    EXPECT_EQ(thrownBy<SQLiteError>([&] { statement->bindParameterValues(1, std::string("two"), 3.0); })->message(),
              "Error binding Double 3.0 to parameter 3");
    Row row = *statement->nextRow();
    EXPECT_EQ(row.value<int>(0), 1);
    EXPECT_EQ(row.value<std::string>(1), "two");

    statement->reset();
    // Each element of a vector is bound in order, with an empty optional bound as NULL.
    statement->bindParameterValues(std::vector<std::optional<int>>{std::nullopt, 4});
    row = *statement->nextRow();
    EXPECT_TRUE(row.databaseValue(0).isNull());
    EXPECT_EQ(row.value<int>(1), 4);

    statement->reset();
    // The braced list holds `DatabaseValue`s, so a text and a real can be mixed.
    statement->bindParameterValues({DatabaseValue("a"), 2.5});
    row = *statement->nextRow();
    EXPECT_EQ(row.value<std::string>(0), "a");

    auto named = db.prepare("SELECT :a, :b;");
    // Map keys are full parameter names, prefix included; an empty optional binds NULL.
    named->bindParameters(std::map<std::string, std::optional<std::int64_t>>{{":a", 1}, {":b", std::nullopt}});
    row = *named->nextRow();
    EXPECT_EQ(row.value<int>(0), 1);
    EXPECT_TRUE(row.databaseValue(1).isNull());
    named->reset();
    named->bindParameters({{":a", "x"}, {":b", 2}});
    EXPECT_EQ(named->nextRow()->value<std::string>(0), "x");
    named->reset();
    EXPECT_EQ(thrownDescription<DatabaseError>([&] {
                  // The key "b" has no prefix and matches nothing, so the whole call throws before
                  // the statement runs.
                  named->bindParameters({{":a", 1}, {"b", 2}});
              }),
              "Unknown parameter \"b\"");
}

TEST(ParameterBinding, DatabaseShortcuts) {
    Database db;
    db.execute("CREATE TABLE t (a, b);");
    db.execute("INSERT INTO t VALUES (?1, ?2);", {1, "one"});
    db.execute("INSERT INTO t VALUES (:a, :b);", {{":a", 2}, {":b", "two"}});
    db.execute("INSERT INTO t VALUES (?1, ?2);", std::vector<std::int64_t>{3, 33});
    std::vector<std::string> seen;
    // The block is called for each result row: a >= 2 keeps rows 2 and 3. The integer 33 reads
    // back as the text "33".
    db.execute("SELECT b FROM t WHERE a >= ?1 ORDER BY a;", {2},
               [&](const Row &row) { seen.push_back(row.value<std::string>(0)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"two", "33"}));
    // A statement that returns rows, run with no row block, is refused rather than stepped and
    // discarded.
    EXPECT_EQ(thrownDescription<DatabaseError>([&] { db.execute("SELECT ?1;", {1}); }),
              "Result rows may not be discarded");
}
