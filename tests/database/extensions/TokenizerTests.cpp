/*
 * Tests custom FTS5 tokenizers. SpaceTokenizer derives from FTS5Tokenizer and is registered by
 * type under a name; each fts5 table using that name builds its own instance from the arguments
 * that follow the name in tokenize=. For each text, FTS5 calls setText with a reason, then advance
 * for each token, and copies the token with copyCurrentToken. The tests expect currentToken to be
 * asked for when that copy fails or reports too many bytes. Tokenizers are built inside SQLite, so
 * they record what they see through the global observations pointer, which each test points at its
 * own Observations.
 */
#include "database/Database.h"

#include "LiveCount.h"
#include "tests/database/Thrown.h"

#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using vantordb::Database;
using vantordb::DatabaseError;
using vantordb::FTS5TokenizationReason;
using vantordb::FTS5Tokenizer;
using vantordb::SQLiteError;

namespace {

// What the tokenizers of one test saw, shared by every tokenizer object.
struct Observations {
    std::vector<FTS5TokenizationReason> reasons;
    std::vector<std::vector<std::string>> constructions;
    int live = 0;
};

// Must point at a live Observations before any SpaceTokenizer is built or destroyed; the tokenizer
// dereferences it without a check.
Observations *observations = nullptr;

// Splits on spaces; a word "skip" yields no token at all (copying fails and there is no current token), and
// a word "liar" claims to have copied more bytes than the buffer holds.
class SpaceTokenizer : public FTS5Tokenizer {
public:
    explicit SpaceTokenizer(const std::vector<std::string> &arguments) {
        // The first tokenize argument "fail" makes construction throw, which the tests expect to
        // fail the CREATE VIRTUAL TABLE.
        if (!arguments.empty() && arguments[0] == "fail") {
            throw DatabaseError("Refusing the arguments");
        }
        // Records only the arguments after the tokenizer's name, an empty list when there are
        // none.
        observations->constructions.push_back(arguments);
        ++observations->live;
    }
    ~SpaceTokenizer() override { --observations->live; }

    void setText(std::string_view text, FTS5TokenizationReason reason) override {
        observations->reasons.push_back(reason);
        // Keeps a view, not a copy, so the tokens it hands out point into the caller's text.
        text_ = text;
        next_ = 0;
    }

    bool advance() override {
        // Only the space character separates tokens, and any run of spaces counts as one
        // separator.
        while (next_ < text_.size() && text_[next_] == ' ') {
            ++next_;
        }
        if (next_ >= text_.size()) {
            return false;
        }
        // find gives npos after the last word, which min clamps to the text's end. Example "alpha
        // beta": the first call takes [0,5) "alpha"; the second skips to 6, finds no space, and
        // takes [6,10) "beta".
        const std::size_t end = std::min(text_.find(' ', next_), text_.size());
        current_ = text_.substr(next_, end - next_);
        next_ = end;
        return true;
    }

    std::optional<std::string> currentToken() override {
        if (current_ == "skip") {
            return std::nullopt;
        }
        // "liar" comes back as "honest", so a match on "honest" proves the token came through this
        // string path and not through the copy.
        return current_ == "liar" ? std::string("honest") : std::string(current_);
    }

    std::size_t copyCurrentToken(std::uint8_t *buffer, std::size_t capacity) override {
        if (current_ == "liar") {
            // Claims more bytes than the buffer holds.
            return capacity + 100;
        }
        // "skip" always fails here, and currentToken gives nullopt for it, so that word yields no
        // token at all.
        if (current_.size() > capacity || current_ == "skip") {
            throw std::length_error("The token does not fit");
        }
        std::memcpy(buffer, current_.data(), current_.size());
        return current_.size();
    }

private:
    std::string_view text_;
    std::size_t next_ = 0;
    std::string_view current_;
};

class TokenizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        observations = &seen;
        database.addTokenizer<SpaceTokenizer>("spaces");
        database.execute("CREATE VIRTUAL TABLE documents USING fts5(body, tokenize = 'spaces')");
    }
    std::vector<std::int64_t> matching(const std::string &query) {
        const auto statement = database.prepare("SELECT rowid FROM documents WHERE documents MATCH ?1 ORDER BY rowid");
        // Binds the query text to parameter ?1.
        statement->bind(query, 1);
        return statement->column<std::int64_t>(0);
    }

    // Declared first so that it outlives the tokenizers that the connection deletes when it closes.
    Observations seen;
    Database database;
};

TEST_F(TokenizerTest, MatchFindsTokensWithTheReasonOfEachSplit) {
    database.execute("INSERT INTO documents(rowid, body) VALUES (1, 'alpha beta'), (2, 'gamma')");
    // Each inserted row is tokenized once, with the document reason.
    EXPECT_EQ(seen.reasons, (std::vector<FTS5TokenizationReason>{FTS5TokenizationReason::document,
                                                                 FTS5TokenizationReason::document}));
    seen.reasons.clear();
    EXPECT_EQ(matching("beta"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(seen.reasons, (std::vector<FTS5TokenizationReason>{FTS5TokenizationReason::query}));
    seen.reasons.clear();
    EXPECT_EQ(matching("gam*"), (std::vector<std::int64_t>{2}));
    // A prefix query hands the tokenizer its text with the prefix reason rather than the query
    // reason.
    EXPECT_EQ(seen.reasons, (std::vector<FTS5TokenizationReason>{FTS5TokenizationReason::prefix}));
    EXPECT_TRUE(matching("delta").empty());
}

TEST_F(TokenizerTest, TokensThatDoNotFitTravelAsStrings) {
    // A 700-byte word that this test expects not to fit the copy buffer, so it must travel as a
    // string.
    const std::string longWord(700, 'x');
    database.execute("INSERT INTO documents(rowid, body) VALUES (1, 'short " + longWord + "')");
    EXPECT_EQ(matching(longWord), (std::vector<std::int64_t>{1}));
    // A shorter run of the same letter is a different token; no match shows the long token was
    // stored whole.
    EXPECT_TRUE(matching(std::string(512, 'x')).empty());
}

TEST_F(TokenizerTest, CopiesBeyondTheBufferAreNotRead) {
    // The claimed count is refused, and the token is asked for as a string.
    database.execute("INSERT INTO documents(rowid, body) VALUES (1, 'liar')");
    EXPECT_EQ(matching("honest"), (std::vector<std::int64_t>{1}));
}

TEST_F(TokenizerTest, TokenWithoutStringIsSkippedWithoutError) {
    database.execute("INSERT INTO documents(rowid, body) VALUES (1, 'keep skip this')");
    EXPECT_EQ(matching("keep"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(matching("this"), (std::vector<std::int64_t>{1}));
    // Positions count tokens: "skip" took none.
    EXPECT_EQ(matching("\"keep this\""), (std::vector<std::int64_t>{1}));
}

TEST_F(TokenizerTest, EachTableGetsItsOwnTokenizerWithItsArguments) {
    database.execute("CREATE VIRTUAL TABLE other USING fts5(body, tokenize = 'spaces first second')");
    // The first construction belongs to documents from SetUp, with no arguments; the second is the
    // new table's, with its two arguments.
    ASSERT_EQ(seen.constructions.size(), 2u);
    EXPECT_TRUE(seen.constructions[0].empty());
    EXPECT_EQ(seen.constructions[1], (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(seen.live, 2);
    database.execute("DROP TABLE other");
    // Dropping the table deletes its tokenizer.
    EXPECT_EQ(seen.live, 1);
}

TEST_F(TokenizerTest, ThrowingInitializerFailsTheTableAndIsLogged) {
    oslog::CaptureSink log;
    // Registering builds no tokenizer; only a table that uses the name does.
    EXPECT_NO_THROW(database.addTokenizer<SpaceTokenizer>("picky"));
    EXPECT_THROW(database.execute("CREATE VIRTUAL TABLE refused USING fts5(body, tokenize = 'picky fail')"),
                 SQLiteError);
    std::size_t lines = 0;
    for (const std::string &message : log.messages()) {
        // Counts exact matches, so the error must be logged once and only once.
        lines += message == "Error constructing FTS5 tokenizer: Refusing the arguments";
    }
    EXPECT_EQ(lines, 1u);
}

TEST(TokenizerCreatorTest, CreatorsAreReleasedOnceWhenTheConnectionCloses) {
    Observations seen;
    observations = &seen;
    LiveCount count;
    // The weak pointers observe each creator's lifetime without keeping it alive.
    std::weak_ptr<Database::FTS5TokenizerCreator> first, second;
    {
        Database database;
        auto creator = [](const LiveCount::Token &token) {
            return std::make_shared<Database::FTS5TokenizerCreator>(
                [token](const std::vector<std::string> &arguments) -> std::shared_ptr<FTS5Tokenizer> {
                    return std::make_shared<SpaceTokenizer>(arguments);
                });
        };
        auto made = creator(count.token());
        first = made;
        database.addTokenizer("t", std::move(made));
        // A second registration under the same name shadows the first; FTS5 keeps both until it closes.
        made = creator(count.token());
        second = made;
        database.addTokenizer("t", std::move(made));
        database.execute("CREATE VIRTUAL TABLE d USING fts5(body, tokenize = 't')");
        // Both creators are alive: the shadowed first one is kept, and the table's tokenizer came
        // from the second.
        EXPECT_EQ(count.live(), 2);
        EXPECT_FALSE(first.expired());
    }
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(count.live(), 0);
    EXPECT_EQ(seen.live, 0);
    // Leaves the global pointer unset, since seen goes away when the test ends.
    observations = nullptr;
}

} // namespace
