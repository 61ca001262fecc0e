/*
 * Tests custom collations on a Database: a comparator is registered by name with addCollation, and
 * SQL reaches it through COLLATE in ORDER BY clauses and comparisons. The fixture fills a
 * one-column table with mixed-case and empty texts, and sorted() reads that column back under a
 * named collation, so case-insensitive and binary orders can be told apart. Comparators capture
 * LiveCount tokens so the tests can check that replacing, removing, refusing or closing releases
 * each callable exactly once. A comparator that throws is logged, and the sort still finishes.
 */
#include "database/Database.h"

#include "LiveCount.h"
#include "tests/database/Thrown.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using foundation::NSComparisonResult;
using vantordb::Database;
using vantordb::SQLiteError;

namespace {

// Lowercases both sides one byte at a time, then maps the sign of std::string::compare to an
// NSComparisonResult. Example: "b" against "A" becomes "b" against "a", compare is positive, and
// the result is orderedDescending.
NSComparisonResult compareIgnoringCase(std::string_view lhs, std::string_view rhs) {
    const auto lower = [](std::string_view text) {
        std::string result(text);
        // Taking the byte as unsigned char keeps bytes of 0x80 and above non-negative, which
        // std::tolower requires.
        std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
        return result;
    };
    const int order = lower(lhs).compare(lower(rhs));
    return order < 0   ? NSComparisonResult::orderedAscending
           : order > 0 ? NSComparisonResult::orderedDescending
                       : NSComparisonResult::orderedSame;
}

class CollationTest : public ::testing::Test {
protected:
    void SetUp() override {
        database.execute("CREATE TABLE t(name)");
        // The mixed case makes the case-insensitive order differ from the binary one, and the
        // empty string makes the comparator receive an empty operand.
        database.execute("INSERT INTO t VALUES ('b'), ('A'), ('C'), ('')");
    }

    std::vector<std::string> sorted(const std::string &collation) {
        // The collation name is pasted into the SQL, so it must be a usable identifier;
        // column<std::string>(0) gathers column 0 of every row in order.
        return database.prepare("SELECT name FROM t ORDER BY name COLLATE " + collation)->column<std::string>(0);
    }

    Database database;
};

TEST_F(CollationTest, OrdersAndComparesWithTheComparator) {
    std::vector<std::pair<std::string, std::string>> seen;
    // Records every pair the comparator is given, so the test can check afterwards that empty
    // texts arrived.
    database.addCollation("nocase_test", [&](std::string_view lhs, std::string_view rhs) {
        seen.emplace_back(lhs, rhs);
        return compareIgnoringCase(lhs, rhs);
    });
    EXPECT_EQ(sorted("nocase_test"), (std::vector<std::string>{"", "A", "b", "C"}));
    // In binary order the uppercase bytes 'A' (0x41) and 'C' (0x43) come before lowercase 'b'
    // (0x62), unlike the case-insensitive order above.
    EXPECT_EQ(sorted("binary"), (std::vector<std::string>{"", "A", "C", "b"}));
    // Empty texts reach the comparator as empty texts.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const auto &pair) { return pair.first.empty() || pair.second.empty(); }));
    // front<bool> reads the first column of the first row; COLLATE on the right operand makes the
    // custom comparator decide the equality.
    EXPECT_EQ(database.prepare("SELECT 'abc' = 'ABC' COLLATE nocase_test")->front<bool>(), true);
    EXPECT_EQ(database.prepare("SELECT 'abc' < 'ABD' COLLATE nocase_test")->front<bool>(), true);
}

TEST_F(CollationTest, ReplacingAndRemovingReleaseTheComparatorOnce) {
    LiveCount first, second;
    database.addCollation("flip", [token = first.token()](std::string_view lhs, std::string_view rhs) {
        return compareIgnoringCase(lhs, rhs);
    });
    // Reversed: the replacement is the one that sorts.
    database.addCollation("flip", [token = second.token()](std::string_view lhs, std::string_view rhs) {
        return compareIgnoringCase(rhs, lhs);
    });
    // The replacement has already released the only copy of the first comparator.
    EXPECT_EQ(first.live(), 0);
    EXPECT_EQ(sorted("flip"), (std::vector<std::string>{"C", "b", "A", ""}));

    database.removeCollation("flip");
    EXPECT_EQ(second.live(), 0);
    // Once the collation is removed, preparing a statement that names it fails with SQLite's
    // message.
    EXPECT_NE(thrownDescription<SQLiteError>([&] { sorted("flip"); }).find("no such collation sequence: flip"),
              std::string::npos);

    // Removing a name that was never registered must not throw, or the test would fail.
    database.removeCollation("never_registered");
}

TEST_F(CollationTest, ComparatorsGoWithTheConnection) {
    LiveCount count;
    {
        Database other;
        other.addCollation("c", [token = count.token()](std::string_view, std::string_view) {
            return NSComparisonResult::orderedSame;
        });
        EXPECT_EQ(count.live(), 1);
    }
    EXPECT_EQ(count.live(), 0);
}

TEST_F(CollationTest, RefusedRegistrationReleasesTheComparator) {
    LiveCount count;
    database.addCollation("c", compareIgnoringCase);
    const auto statement = database.prepare("SELECT name FROM t ORDER BY name COLLATE c");
    // After one row the statement is still running and using collation "c".
    ASSERT_TRUE(statement->nextRow());
    // A collation in use cannot be replaced while a statement runs.
    const std::string message = thrownDescription<SQLiteError>([&] {
        database.addCollation("c", [token = count.token()](std::string_view, std::string_view) {
            return NSComparisonResult::orderedSame;
        });
    });
    // rfind with position 0 succeeds only at the start, so this checks that the message begins
    // with the given text.
    EXPECT_EQ(message.rfind("Error adding collation sequence \"c\"", 0), 0u) << message;
    // The comparator of the refused registration has been released, not kept.
    EXPECT_EQ(count.live(), 0);
}

TEST_F(CollationTest, ThrowingComparatorIsLoggedAndCountsAsSame) {
    oslog::CaptureSink log;
    database.addCollation("broken", [](std::string_view, std::string_view) -> NSComparisonResult {
        throw std::runtime_error("cannot compare");
    });
    // All four rows still come back, because every comparison that throws counts as orderedSame.
    EXPECT_EQ(sorted("broken").size(), 4u);
    EXPECT_TRUE(log.contains(oslog::Level::info, "Error running collation sequence: cannot compare"));
}

} // namespace
