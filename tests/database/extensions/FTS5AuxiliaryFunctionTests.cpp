/*
 * Tests FTS5 auxiliary functions, callables that receive an FTS5MatchContext for the row being
 * matched together with the SQL arguments that follow the table name. SetUp builds a table with
 * two indexed columns and one UNINDEXED column, and answers() runs a MATCH query with the query
 * text bound as ?1. It formats each answer as "rowid: description" so that whole result lists can
 * be compared. One test reads instance, phrase, row and token counts; the other shows that a
 * thrown error fails the statement.
 */
#include "database/Database.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseValue;
using vantordb::FTS5MatchContext;

namespace {

class FTS5AuxiliaryFunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An UNINDEXED column stores its values but contributes no tokens, so the note column is
        // absent from every count below.
        database.execute("CREATE VIRTUAL TABLE documents USING fts5(title, body, note UNINDEXED)");
        database.execute("INSERT INTO documents(rowid, title, body, note) VALUES "
                         "(1, 'love song', 'a love song of love', 'not counted'), (2, 'night', 'lonely', NULL), "
                         "(3, 'blue', 'nothing', 'x y z')");
    }

    // "rowid: value" for each row the query answers, in rowid order.
    std::vector<std::string> answers(const std::string &call, const std::string &query) {
        std::vector<std::string> rows;
        // The query text is bound rather than pasted into the SQL. ORDER BY rowid keeps the list
        // in a fixed order.
        database.execute("SELECT rowid, " + call + " FROM documents WHERE documents MATCH ?1 ORDER BY rowid",
                         {DatabaseValue(query)}, [&](const vantordb::Row &row) {
                             rows.push_back(std::to_string(row.value<std::int64_t>(0)) + ": " +
                                            row.databaseValue(1).description());
                         });
        return rows;
    }

    Database database;
};

} // namespace

// The row's phrase instances over all its columns, and the table's rows and tokens, whatever the row.
TEST_F(FTS5AuxiliaryFunctionTest, AFunctionReadsTheMatchOfEachRow) {
    database.addFTS5AuxiliaryFunction(
        "statistics", [](const FTS5MatchContext &match, const std::vector<DatabaseValue> &arguments) {
            // arguments.at(0) throws if no argument follows the table name. A non-text argument
            // has a null text(), becomes "", and falls through to the totals branch.
            const std::string which = arguments.at(0).text() != nullptr ? *arguments.at(0).text() : "";
            if (which == "instances")
                return DatabaseValue(static_cast<std::int64_t>(match.instanceCount()));
            if (which == "phrases")
                return DatabaseValue(static_cast<std::int64_t>(match.phraseCount()));
            // The totals are the same for every row: 3 rows, and 4 title tokens plus 7 body tokens
            // make 11.
            return DatabaseValue(std::to_string(match.rowCount()) + " rows, " + std::to_string(match.tokenCount()) +
                                 " tokens");
        });
    // Prefix "lo": row 1 has "love" once in the title and twice in the body, which makes 3; row 2
    // has "lonely", which makes 1. Row 3 has no match.
    EXPECT_EQ(answers("statistics(documents, 'instances')", "\"lo\"*"),
              (std::vector<std::string>{"1: .integer(3)", "2: .integer(1)"}));
    // The phrase occurs once in row 1's title and once in its body, which makes 2.
    EXPECT_EQ(answers("statistics(documents, 'instances')", "\"love song\""),
              (std::vector<std::string>{"1: .integer(2)"}));
    // The query has two phrases, so each matched row reports 2, whichever phrase it matched.
    EXPECT_EQ(answers("statistics(documents, 'phrases')", "love OR blue"),
              (std::vector<std::string>{"1: .integer(2)", "3: .integer(2)"}));
    // Unindexed columns hold no tokens.
    EXPECT_EQ(answers("statistics(documents, 'totals')", "love OR night"),
              (std::vector<std::string>{"1: .text(\"3 rows, 11 tokens\")", "2: .text(\"3 rows, 11 tokens\")"}));
}

TEST_F(FTS5AuxiliaryFunctionTest, AnErrorThrownFailsTheStatementWithItsDescription) {
    database.addFTS5AuxiliaryFunction(
        "failing", [](const FTS5MatchContext &, const std::vector<DatabaseValue> &) -> DatabaseValue {
            throw std::runtime_error("no statistics");
        });
    try {
        answers("failing(documents)", "love");
        // Reached only if the statement finished without throwing.
        FAIL() << "the statement went on";
    } catch (const vantordb::SQLiteError &error) {
        // The message of the std::runtime_error thrown by the function appears in the
        // SQLiteError's description.
        EXPECT_NE(error.description().find("no statistics"), std::string::npos) << error.description();
    }
}
