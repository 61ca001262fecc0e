/*
 * Tests LXSQLiteExpression, which turns an NSPredicate tree into the text of a SQL condition over
 * the track table plus an ordered list of named parameters. The helpers build expressions and
 * predicates. shape() replaces the random parameter names with "@" after checking their form,
 * order and uniqueness, and values() lists the bound values by their descriptions. The fixture
 * creates the collection schema, inserts tracks and runs each translation inside "SELECT id FROM
 * track WHERE …", so selections compare as id lists. The cases cover operator and function shapes,
 * real row selection, archived predicates, key paths checked against the track columns, exact
 * refusal messages and distinct parameter names.
 */
#include "library/LXSQLiteExpression.h"

#include "tests/library/support/LibraryFixture.h"

#include "library/LXCollection.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/foundation/NSComparisonPredicate.h"
#include "platform/foundation/NSCompoundPredicate.h"
#include "platform/foundation/NSExpression.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

using foundation::Array;
using foundation::Date;
using foundation::Dictionary;
using foundation::NSComparisonPredicate;
using foundation::NSComparisonPredicateModifier;
using foundation::NSCompoundPredicate;
using foundation::NSCompoundPredicateType;
using foundation::NSExpression;
using foundation::NSPredicate;
using foundation::NSPredicateOperatorType;
using foundation::Value;
using vantordb::Database;
using vantordb::DatabaseValue;

namespace {

using ExpressionPtr = std::shared_ptr<const NSExpression>;
using PredicatePtr = std::shared_ptr<const NSPredicate>;
using Op = NSPredicateOperatorType;

ExpressionPtr key(std::string keyPath) {
    return NSExpression::expressionForKeyPath(std::move(keyPath));
}
ExpressionPtr constant(std::optional<Value> value) {
    return NSExpression::expressionForConstantValue(std::move(value));
}
ExpressionPtr function(std::string name, NSExpression::Expressions arguments = {}) {
    return NSExpression::expressionForFunction(std::move(name), std::move(arguments));
}
// The modifier defaults to direct; ANY and ALL appear only in the refusal cases, where the
// translator rejects them.
PredicatePtr compare(ExpressionPtr left, Op type, ExpressionPtr right,
                     NSComparisonPredicateModifier modifier = NSComparisonPredicateModifier::direct) {
    return NSComparisonPredicate::predicateWithLeftExpression(std::move(left), std::move(right), modifier, type);
}
// The key path goes on the left and the value on the right; std::nullopt gives a constant with no
// value, which translates to NULL with no parameter.
PredicatePtr compare(std::string keyPath, Op type, std::optional<Value> value) {
    return compare(key(std::move(keyPath)), type, constant(std::move(value)));
}
PredicatePtr compound(NSCompoundPredicateType type, NSCompoundPredicate::Subpredicates subpredicates) {
    return NSCompoundPredicate::predicateWithType(type, std::move(subpredicates));
}

// The right-hand side of the relative-date row: now, as seconds, shifted by the seconds, cast back to a date.
ExpressionPtr relativeDate(const char *shift, double seconds) {
    // The now() result is cast to NSNumber so that the shift function gets plain seconds to add to
    // or subtract from.
    const ExpressionPtr now = function("castObject:toType:", {function("now"), constant("NSNumber")});
    // The translator evaluates this whole tree to one bound float, as the relative-date test
    // shows, rather than emitting SQL for it.
    return function("castObject:toType:", {function(shift, {now, constant(seconds)}), constant("NSDate")});
}

// The text with each parameter name replaced by "@", after checking that every name is "@" and five
// lower-case letters, occurs in the text exactly once, and that the names stand in the text in the order
// of the parameters.
std::string shape(const LXSQLiteExpression &expression) {
    static const std::regex nameForm("@[a-z]{5}");
    std::string text = expression.text;
    std::size_t from = 0;
    // Parameters are (name, value) pairs in the order the translator bound them.
    for (const auto &[name, value] : expression.parameters) {
        EXPECT_TRUE(std::regex_match(name, nameForm)) << name;
        // Uniqueness is checked against the untouched text, because earlier replacements in the
        // copy could hide a second occurrence.
        const std::size_t first = expression.text.find(name);
        EXPECT_NE(first, std::string::npos) << name;
        EXPECT_EQ(expression.text.find(name, first + 1), std::string::npos) << name << " occurs twice";
        // The search starts just past the previous replacement. With the text "@bbbbb = @aaaaa"
        // and the parameters listed as @aaaaa then @bbbbb, @aaaaa is replaced at 9, so from
        // becomes 10 and @bbbbb is no longer found.
        const std::size_t at = text.find(name, from);
        EXPECT_NE(at, std::string::npos) << name << " out of order in " << expression.text;
        // Stops so that replace is never called with npos.
        if (at == std::string::npos)
            break;
        text.replace(at, name.size(), "@");
        // The name has shrunk to the single "@" at at, so the next name can only start after it.
        from = at + 1;
    }
    // After every name is replaced, an '@' count equal to the parameter count means the text holds
    // no '@' that is not a parameter.
    EXPECT_EQ(std::ranges::count(text, '@'), std::ssize(expression.parameters)) << expression.text;
    return text;
}

// Descriptions such as ".integer(3)" or ".text(\"a\")" show the storage class the value was bound
// with, not only its content.
std::vector<std::string> values(const LXSQLiteExpression &expression) {
    std::vector<std::string> result;
    for (const auto &[name, value] : expression.parameters)
        result.push_back(value.description());
    return result;
}

class SQLiteExpressionTest : public ::testing::Test {
protected:
    // Each test starts from a fresh schema, which includes the track table and also a play_count
    // table.
    void SetUp() override { db.transaction(Database::TransactionType::deferred, &LXCollection::createSchema); }

    // A track with the title and the further columns set; returns its id.
    std::int64_t track(std::optional<std::string> title, const std::map<std::string, DatabaseValue> &columns = {}) {
        // The counter gives each track its own URL, track1.flac, track2.flac and so on, so
        // inserted rows never share one.
        const std::int64_t id =
            insertTrack(db, {.url = "file:///track" + std::to_string(++tracks_) + ".flac", .title = std::move(title)});
        for (const auto &[column, value] : columns)
            db.execute("UPDATE track SET " + column + " = ?1 WHERE id = ?2;", {value, DatabaseValue(id)});
        return id;
    }

    // The ids of the tracks that the predicate selects, in id order, as the smart-playlist update queries them.
    std::vector<std::int64_t> select(const LXSQLiteExpression &expression) {
        // ORDER BY id returns rows in insertion order, so expectations can list ids in the order
        // the tracks were created.
        const std::shared_ptr<vantordb::Statement> statement =
            db.prepare("SELECT id FROM track WHERE " + expression.text + " ORDER BY id;");
        statement->bindParameters(expression.parameters);
        // Reads the first column of every result row.
        return statement->column<std::int64_t>(0);
    }
    // The translation happens here, so a refused predicate throws before any statement is
    // prepared.
    std::vector<std::int64_t> select(const NSPredicate &predicate) { return select(LXSQLiteExpression(predicate)); }

    Database db;

private:
    // Counts inserted tracks to number their URLs.
    int tracks_ = 0;
};

// One translation case: the expected text with names shown as "@" and the expected parameter
// values in binding order.
struct ShapeCase {
    const char *name;
    PredicatePtr predicate;
    std::string shape;
    std::vector<std::string> values;
};

TEST_F(SQLiteExpressionTest, TranslatesEachOperatorIntoItsShapeWithBoundValues) {
    const ShapeCase cases[] = {
        {"equal", compare("title", Op::equalTo, "a"), "title IS @", {".text(\"a\")"}},
        {"not equal", compare("title", Op::notEqualTo, "a"), "title IS NOT @", {".text(\"a\")"}},
        {"less", compare("rating", Op::lessThan, 3), "rating < @", {".integer(3)"}},
        {"less or equal", compare("rating", Op::lessThanOrEqualTo, 3), "rating <= @", {".integer(3)"}},
        {"greater", compare("duration", Op::greaterThan, 2.5), "duration > @", {".float(2.5)"}},
        {"greater or equal", compare("bitrate", Op::greaterThanOrEqualTo, 320), "bitrate >= @", {".integer(320)"}},
        {"Boolean", compare("part_of_compilation", Op::equalTo, true), "part_of_compilation IS @", {".integer(1)"}},
        {"date", compare("date_added", Op::lessThan, Date(1000.5)), "date_added < @", {".float(1000.5)"}},
        {"like as typed", compare("title", Op::like, "a%_"), "title LIKE @", {".text(\"a%_\")"}},
        {"begins with", compare("title", Op::beginsWith, "ab"), "title LIKE @ ESCAPE '\\'", {".text(\"ab%\")"}},
        {"ends with", compare("title", Op::endsWith, "ab"), "title LIKE @ ESCAPE '\\'", {".text(\"%ab\")"}},
        {"contains",
         compare("artist_name", Op::contains, "a_b"),
         "artist_name LIKE @ ESCAPE '\\'",
         {".text(\"%a\\_b%\")"}},
        {"contains escapes",
         compare("title", Op::contains, "1\\0%"),
         "title LIKE @ ESCAPE '\\'",
         {".text(\"%1\\\\0\\%%\")"}},
        {"begins with a number", compare("rating", Op::beginsWith, 5), "rating LIKE @ ESCAPE '\\'", {".integer(5)"}},
        {"in",
         compare(key("rating"), Op::in, NSExpression::expressionForAggregate({constant(1), constant(2)})),
         "rating IN (@,@)",
         {".integer(1)", ".integer(2)"}},
        {"in over a column", compare(key("rating"), Op::in, key("play_count")), "rating IN (play_count)", {}},
        {"in over a value", compare("title", Op::in, "a"), "title IN (@)", {".text(\"a\")"}},
        {"between",
         compare("track_number", Op::between, Value(Array{3, 7})),
         "track_number BETWEEN @ AND @",
         {".integer(3)", ".integer(7)"}},
        {"equal to nil", compare("title", Op::equalTo, std::nullopt), "title IS NULL", {}},
        {"not equal to nil", compare("title", Op::notEqualTo, std::nullopt), "title IS NOT NULL", {}},
        {"compound",
         compound(NSCompoundPredicateType::orPredicateType,
                  {compare("title", Op::equalTo, "a"), compare("rating", Op::greaterThan, 1),
                   compare("genre_name", Op::notEqualTo, "b")}),
         "(title IS @ OR rating > @ OR genre_name IS NOT @)",
         {".text(\"a\")", ".integer(1)", ".text(\"b\")"}},
        {"not",
         compound(NSCompoundPredicateType::notPredicateType, {compare("rating", Op::equalTo, 1)}),
         "NOT (rating IS @)",
         {".integer(1)"}},
        {"not over two",
         compound(NSCompoundPredicateType::notPredicateType,
                  {compare("rating", Op::equalTo, 1), compare("title", Op::equalTo, "x")}),
         "NOT (rating IS @ OR title IS @)",
         {".integer(1)", ".text(\"x\")"}},
        {"matches", compare("title", Op::matches, "x"), "title MATCH @", {".text(\"x\")"}},
    };
    for (const ShapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const LXSQLiteExpression expression(*c.predicate);
        EXPECT_EQ(shape(expression), c.shape);
        EXPECT_EQ(values(expression), c.values);
        // MATCH shapes are checked only as text and are not run against the track table.
        if (c.shape.find("MATCH") == std::string::npos) {
            EXPECT_NO_THROW(select(expression)) << "the SQL runs against the track table";
        }
    }
}

TEST_F(SQLiteExpressionTest, TranslatesEachFunctionIntoItsShape) {
    const ExpressionPtr rating = key("rating");
    auto greater = [](ExpressionPtr left) { return compare(std::move(left), Op::greaterThan, constant(3)); };
    // Binary arithmetic is written infix and gets parentheses only when nested. Parameters follow
    // text order, so in "rating + @ > @" the 1 comes before the 3. A cast of a constant to NSDate
    // binds a float, and a cast of no value becomes a literal NULL.
    const ShapeCase cases[] = {
        {"random", greater(function("random")), "random() > @", {".integer(3)"}},
        {"uppercase",
         compare(function("uppercase:", {key("title")}), Op::equalTo, constant("A")),
         "upper(title) IS @",
         {".text(\"A\")"}},
        {"lowercase",
         compare(function("lowercase:", {key("title")}), Op::equalTo, constant("a")),
         "lower(title) IS @",
         {".text(\"a\")"}},
        {"abs", greater(function("abs:", {rating})), "abs(rating) > @", {".integer(3)"}},
        {"add", greater(function("add:to:", {rating, constant(1)})), "rating + @ > @", {".integer(1)", ".integer(3)"}},
        {"subtract",
         greater(function("from:subtract:", {rating, constant(1)})),
         "rating - @ > @",
         {".integer(1)", ".integer(3)"}},
        {"multiply",
         greater(function("multiply:by:", {rating, key("play_count")})),
         "rating * play_count > @",
         {".integer(3)"}},
        {"divide",
         greater(function("divide:by:", {rating, key("play_count")})),
         "rating / play_count > @",
         {".integer(3)"}},
        {"modulus",
         greater(function("modulus:by:", {rating, key("play_count")})),
         "rating % play_count > @",
         {".integer(3)"}},
        {"and",
         greater(function("bitwiseAnd:with:", {rating, key("play_count")})),
         "rating & play_count > @",
         {".integer(3)"}},
        {"or",
         greater(function("bitwiseOr:with:", {rating, key("play_count")})),
         "rating | play_count > @",
         {".integer(3)"}},
        {"left shift",
         greater(function("leftshift:by:", {rating, key("play_count")})),
         "rating << play_count > @",
         {".integer(3)"}},
        {"right shift",
         greater(function("rightshift:by:", {rating, key("play_count")})),
         "rating >> play_count > @",
         {".integer(3)"}},
        {"min",
         greater(function("min", {rating, key("play_count"), constant(9)})),
         "min(rating,play_count,@) > @",
         {".integer(9)", ".integer(3)"}},
        {"max", greater(function("max", {rating, key("skip_count")})), "max(rating,skip_count) > @", {".integer(3)"}},
        {"nested arithmetic keeps its grouping",
         greater(function("multiply:by:", {function("add:to:", {rating, constant(1)}), constant(2)})),
         "(rating + @) * @ > @",
         {".integer(1)", ".integer(2)", ".integer(3)"}},
        {"cast to a date",
         compare(key("date_added"), Op::greaterThan, function("castObject:toType:", {constant(5), constant("NSDate")})),
         "date_added > @",
         {".float(5.0)"}},
        {"cast of nothing",
         compare(key("date_added"), Op::greaterThan,
                 function("castObject:toType:", {constant(std::nullopt), constant("NSDate")})),
         "date_added > NULL",
         {}},
    };
    for (const ShapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const LXSQLiteExpression expression(*c.predicate);
        EXPECT_EQ(shape(expression), c.shape);
        EXPECT_EQ(values(expression), c.values);
        EXPECT_NO_THROW(select(expression)) << "the SQL runs against the track table";
    }
}

TEST_F(SQLiteExpressionTest, NestedArithmeticIsComputedAsTheExpressionGroupsIt) {
    // Track a has rating 2, so (2 + 1) * 2 = 6; for track b's rating 5 the grouped sum gives 12.
    const std::int64_t matching = track("a", {{"rating", 2}});
    track("b", {{"rating", 5}});
    // (rating + 1) * 2 == 6 holds for 2 only; without the parentheses 5 + 1 * 2 would match instead.
    const auto predicate =
        compare(function("multiply:by:", {function("add:to:", {key("rating"), constant(1)}), constant(2)}), Op::equalTo,
                constant(6));
    // Only the track with rating 2 matches.
    EXPECT_EQ(select(*predicate), std::vector<std::int64_t>{matching});
}

TEST_F(SQLiteExpressionTest, InReadsAColumnOnItsRightAsAValueNeverAsATable) {
    const std::int64_t same = track("a", {{"rating", 1}});
    const std::int64_t other = track("b", {{"rating", 1}});
    // A row in the table of the same name, which "IN play_count" would read.
    db.execute("INSERT INTO play_count (track_id) VALUES (?1);", {DatabaseValue(same)});
    db.execute("UPDATE track SET play_count = 1 WHERE id = ?1;", {DatabaseValue(same)});
    db.execute("UPDATE track SET play_count = 0 WHERE id = ?1;", {DatabaseValue(other)});
    // same has 1 IN (1), which is true, and other has 1 IN (0), which is false.
    EXPECT_EQ(select(*compare(key("rating"), Op::in, key("play_count"))), std::vector<std::int64_t>{same});
}

TEST_F(SQLiteExpressionTest, TranslatesArchivedPredicatesAndRefusesCraftedOnes) {
    // Only Hit is both within the last week and numbered 1 to 10; Old Hit is too old and Miss is
    // numbered 12.
    const std::int64_t recent =
        track("Hit", {{"date_added", Date::now().timeIntervalSinceReferenceDate() - 86400}, {"track_number", 2}});
    track("Old Hit", {{"date_added", 0.0}, {"track_number", 2}});
    track("Miss", {{"date_added", Date::now().timeIntervalSinceReferenceDate()}, {"track_number", 12}});
    const auto rule = compound(NSCompoundPredicateType::andPredicateType,
                               {compare(key("date_added"), Op::greaterThan, relativeDate("from:subtract:", 604800)),
                                compare("track_number", Op::between, Value(Array{1, 10}))});
    // Round-trips the rule through a keyed archive so that translation is tested on a decoded
    // predicate.
    const foundation::Data archive = foundation::NSKeyedArchiver::archivedDataWithRootObject(*rule).value();
    const auto decoded = foundation::NSKeyedUnarchiver::unarchivedObjectOfClass<NSPredicate>(archive);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(select(*decoded), std::vector<std::int64_t>{recent});

    // The same archive with its key path rewritten to reach beyond the track's columns.
    foundation::keyedarchive::Fields fields = foundation::keyedarchive::read(archive);
    // Finds a field by name in an object node and throws if it is absent, so a change in the
    // archive layout fails the test instead of editing the wrong node.
    auto fieldOf = [](foundation::keyedarchive::Node &node, std::string_view name) -> foundation::keyedarchive::Node & {
        for (auto &[key, value] : std::get<foundation::keyedarchive::Node::Object>(node.value).fields) {
            if (key == name)
                return value;
        }
        throw std::out_of_range(std::string(name));
    };
    auto &subpredicates =
        std::get<foundation::keyedarchive::Node::Array>(fieldOf(fields[0].second, "NSSubpredicates").value);
    // Rewrites the left key path of the BETWEEN subpredicate to text that would change the WHERE
    // clause if it were inserted as written.
    fieldOf(fieldOf(subpredicates[1], "NSLeftExpression"), "NSKeyPath").value = std::string("1) OR (1");
    const auto crafted =
        foundation::NSKeyedUnarchiver::unarchivedObjectOfClass<NSPredicate>(foundation::keyedarchive::write(fields));
    ASSERT_NE(crafted, nullptr);
    // The decoded predicate is refused at translation, so no SQL text comes out of it.
    EXPECT_THROW(LXSQLiteExpression{*crafted}, LXSQLiteExpressionError);
}

TEST_F(SQLiteExpressionTest, RelativeDatesBindTheInstantOfTranslation) {
    const double now = Date::now().timeIntervalSinceReferenceDate();
    const std::int64_t eightDaysAgo = track("old", {{"date_added", now - 8 * 86400.0}});
    const std::int64_t sixDaysAgo = track("recent", {{"date_added", now - 6 * 86400.0}});
    const std::int64_t inTwoDays = track("future", {{"date_added", now + 2 * 86400.0}});

    // before and after bracket the translation, so the bound instant must fall between them
    // shifted by seven days, which shows now is read while translating.
    const double before = Date::now().timeIntervalSinceReferenceDate();
    const LXSQLiteExpression last(*compare(key("date_added"), Op::greaterThan, relativeDate("from:subtract:", 604800)));
    const double after = Date::now().timeIntervalSinceReferenceDate();
    EXPECT_EQ(shape(last), "date_added > @");
    ASSERT_EQ(last.parameters.size(), 1u);
    ASSERT_TRUE(last.parameters[0].second.float_());
    EXPECT_GE(*last.parameters[0].second.float_(), before - 604800);
    EXPECT_LE(*last.parameters[0].second.float_(), after - 604800);
    // Newer than seven days ago keeps the tracks from six days ago and in two days, and drops the
    // one from eight days ago.
    EXPECT_EQ(select(last), (std::vector<std::int64_t>{sixDaysAgo, inTwoDays}));

    const LXSQLiteExpression next(*compare(key("date_added"), Op::lessThan, relativeDate("add:to:", 3 * 86400.0)));
    EXPECT_EQ(shape(next), "date_added < @");
    ASSERT_TRUE(next.parameters.at(0).second.float_());
    // Only the lower bound is checked for next; all three tracks fall before now plus three days.
    EXPECT_GE(*next.parameters[0].second.float_(), before + 3 * 86400.0);
    EXPECT_EQ(select(next), (std::vector<std::int64_t>{eightDaysAgo, sixDaysAgo, inTwoDays}));
}

TEST_F(SQLiteExpressionTest, NothingAndTheEmptyTextAreDifferentTitles) {
    const std::int64_t untitled = track(std::nullopt);
    const std::int64_t empty = track("");
    const std::int64_t titled = track("x");

    // The editor's initial rule.
    const auto initial = compound(NSCompoundPredicateType::andPredicateType, {compare("title", Op::equalTo, "")});
    const LXSQLiteExpression expression(*initial);
    // A compound with one subpredicate is still parenthesized.
    EXPECT_EQ(shape(expression), "(title IS @)");
    EXPECT_EQ(values(expression), std::vector<std::string>{".text(\"\")"});
    // IS with the empty text matches only the empty title, not the missing one.
    EXPECT_EQ(select(expression), std::vector<std::int64_t>{empty});

    EXPECT_EQ(select(*compare("title", Op::equalTo, std::nullopt)), std::vector<std::int64_t>{untitled});
    EXPECT_EQ(select(*compare("title", Op::notEqualTo, std::nullopt)), (std::vector<std::int64_t>{empty, titled}));
    EXPECT_EQ(select(*compare("title", Op::notEqualTo, "")), (std::vector<std::int64_t>{untitled, titled}))
        << "IS NOT treats a missing title as a value of its own";
}

TEST_F(SQLiteExpressionTest, TextOperatorsMatchWildcardCharactersLiterally) {
    const std::int64_t percent = track("100% Pure");
    track("1000 Miles");
    track("100 Percent");
    const std::int64_t underscore = track("a_b");
    const std::int64_t upperUnderscore = track("A_B");
    track("axb");
    const std::int64_t backslash = track("back\\slash");
    track("backslash");

    // Unescaped, the pattern "%100%%" would also match "1000 Miles" and "100 Percent".
    EXPECT_EQ(select(*compare("title", Op::contains, "100%")), std::vector<std::int64_t>{percent});
    // The underscore is literal, so "axb" is not selected.
    EXPECT_EQ(select(*compare("title", Op::contains, "a_b")), (std::vector<std::int64_t>{underscore, upperUnderscore}))
        << "LIKE ignores the case of ASCII letters";
    // The trailing backslash is escaped, so only the title with a backslash matches, not
    // "backslash".
    EXPECT_EQ(select(*compare("title", Op::beginsWith, "back\\")), std::vector<std::int64_t>{backslash});
    EXPECT_EQ(select(*compare("title", Op::endsWith, "% Pure")), std::vector<std::int64_t>{percent});
    // The percent sign in a prefix is literal too.
    EXPECT_EQ(select(*compare("title", Op::beginsWith, "100%")), std::vector<std::int64_t>{percent});
}

TEST_F(SQLiteExpressionTest, NotOverSeveralRulesExcludesEveryOne) {
    struct Row {
        const char *title;
        const char *artist;
    };
    const Row rows[] = {{"A", "X"}, {"Y", "B"}, {"Y", "X"}, {"A", "B"}};
    std::vector<std::int64_t> ids;
    for (const Row &row : rows)
        ids.push_back(track(row.title, {{"artist_name", row.artist}}));

    const auto predicate = compound(NSCompoundPredicateType::notPredicateType,
                                    {compare("title", Op::equalTo, "A"), compare("artist_name", Op::equalTo, "B")});
    // NOT (title IS A OR artist_name IS B) keeps only the row with neither, ("Y", "X"), which is
    // ids[2].
    EXPECT_EQ(select(*predicate), std::vector<std::int64_t>{ids[2]});

    // The model evaluates it the same way.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Dictionary object{{"title", rows[i].title}, {"artist_name", rows[i].artist}};
        EXPECT_EQ(predicate->evaluateWithObject(object), i == 2) << rows[i].title << " " << rows[i].artist;
    }
}

TEST_F(SQLiteExpressionTest, BetweenAndCompoundRulesSelectTheirTracks) {
    std::vector<std::int64_t> ids;
    for (int number = 1; number <= 9; ++number)
        ids.push_back(track("t" + std::to_string(number), {{"track_number", number}, {"rating", number * 10}}));

    // BETWEEN includes both bounds, so 3, 4 and 5 give ids[2] to ids[4].
    EXPECT_EQ(select(*compare("track_number", Op::between, Value(Array{3, 5}))),
              (std::vector<std::int64_t>{ids[2], ids[3], ids[4]}));
    const auto both =
        compound(NSCompoundPredicateType::andPredicateType,
                 {compare("track_number", Op::between, Value(Array{3, 7})),
                  compound(NSCompoundPredicateType::orPredicateType,
                           {compare("rating", Op::lessThan, 40), compare("rating", Op::greaterThan, 60)})});
    // Among numbers 3 to 7 (ratings 30 to 70), rating < 40 keeps 3 and rating > 60 keeps 7, giving
    // ids[2] and ids[6].
    EXPECT_EQ(select(*both), (std::vector<std::int64_t>{ids[2], ids[6]}));
}

TEST_F(SQLiteExpressionTest, ValuesNeverEnterTheText) {
    // This title holds a quote, a statement separator and a comment marker.
    const std::int64_t hostile = track("x'; DROP TABLE track; --");
    track("x");
    const LXSQLiteExpression expression(*compare("title", Op::equalTo, "x'; DROP TABLE track; --"));
    // The quote appears nowhere in the text because the title is only bound.
    EXPECT_EQ(expression.text.find('\''), std::string::npos);
    EXPECT_EQ(select(expression), std::vector<std::int64_t>{hostile});
    // Both tracks are still there after the statement ran.
    EXPECT_EQ(count(db, "SELECT count(*) FROM track;"), 2);
}

// Counts the statements that SQLite starts on the connection.
int countStatements(unsigned, void *context, void *, void *) {
    ++*static_cast<int *>(context);
    return 0;
}

TEST_F(SQLiteExpressionTest, RefusesKeyPathsThatAreNoTrackColumnWhereverTheyStand) {
    // Each entry differs from every track column name by quoting, case, qualification, emptiness,
    // extra text or being rowid.
    const char *crafted[] = {
        "title) OR (1=1", "title'", "\"title\"", "no_such_column", "Title",
        "track.title",    "",       "rowid",     "title --",       "title IS NULL; DELETE FROM track"};
    int statements = 0;
    // With SQLITE_TRACE_STMT every statement that starts running on this connection is counted.
    sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &countStatements, &statements);
    for (const char *keyPath : crafted) {
        SCOPED_TRACE(keyPath);
        const ExpressionPtr bad = key(keyPath);
        // The same key path is placed on the left, on the right, inside unary, binary and variadic
        // functions, in an aggregate, inside a cast and inside BETWEEN within a compound.
        const PredicatePtr placements[] = {
            compare(bad, Op::equalTo, constant("a")),
            compare(key("title"), Op::equalTo, bad),
            compare(function("uppercase:", {bad}), Op::equalTo, constant("A")),
            compare(function("add:to:", {key("rating"), bad}), Op::greaterThan, constant(1)),
            compare(function("max", {key("rating"), bad}), Op::greaterThan, constant(1)),
            compare(key("rating"), Op::in, NSExpression::expressionForAggregate({constant(1), bad})),
            compare(key("date_added"), Op::greaterThan, function("castObject:toType:", {bad, constant("NSDate")})),
            compound(NSCompoundPredicateType::orPredicateType,
                     {compare("title", Op::equalTo, "a"), compare(bad, Op::between, constant(Value(Array{1, 2})))}),
        };
        for (const PredicatePtr &predicate : placements) {
            try {
                select(*predicate);
                ADD_FAILURE() << "translated " << predicate->description();
            } catch (const LXSQLiteExpressionError &error) {
                // The message repeats the key path exactly as given.
                EXPECT_EQ(error.what(), "Unsupported .keyPath expression: " + std::string(keyPath));
            }
        }
    }
    // The trace is removed before the count is checked so that later statements are not counted.
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    EXPECT_EQ(statements, 0) << "no SQL runs for a refused predicate";
}

TEST_F(SQLiteExpressionTest, AcceptsEveryColumnOfTheTrackTable) {
    std::vector<std::string> columns;
    db.results("SELECT name FROM pragma_table_xinfo('track');",
               [&](const vantordb::Row &row) { columns.push_back(row.value<std::string>(0)); });
    // ElementsAreArray needs the same columns in the same order.
    EXPECT_THAT(LXSQLiteExpression::trackColumns(), ::testing::ElementsAreArray(columns));
    for (std::string_view column : LXSQLiteExpression::trackColumns()) {
        const LXSQLiteExpression expression(*compare(std::string(column), Op::notEqualTo, std::nullopt));
        // The column name goes into the text as is, with no quoting.
        EXPECT_EQ(expression.text, std::string(column) + " IS NOT NULL");
        EXPECT_NO_THROW(select(expression)) << column;
    }
}

struct RefusalCase {
    const char *name;
    PredicatePtr predicate;
    std::string message;
};

TEST_F(SQLiteExpressionTest, RefusesWhatItDoesNotTranslateWithAnError) {
    const ExpressionPtr title = key("title");
    const auto subquery = NSExpression::expressionForSubquery(key("title"), "x", compare("title", Op::equalTo, "a"));
    auto equalTo = [&](ExpressionPtr right) { return compare(title, Op::equalTo, std::move(right)); };
    // Messages are compared exactly. The pattern operators need a constant on the right, BETWEEN
    // needs a two-element array of scalars, and a cast evaluates its argument while translating,
    // so it refuses random(). now is refused when it stands alone but accepted inside a cast, as
    // in relativeDate, and a refusal in any subpredicate fails the whole translation.
    const RefusalCase cases[] = {
        {"true predicate", NSPredicate::predicateWithValue(true), "Unknown NSPredicate type: TRUEPREDICATE"},
        {"false predicate", NSPredicate::predicateWithValue(false), "Unknown NSPredicate type: FALSEPREDICATE"},
        {"empty and", compound(NSCompoundPredicateType::andPredicateType, {}),
         "Compound predicate without subpredicates"},
        {"empty or", compound(NSCompoundPredicateType::orPredicateType, {}),
         "Compound predicate without subpredicates"},
        {"empty not", compound(NSCompoundPredicateType::notPredicateType, {}),
         "Compound predicate without subpredicates"},
        {"any", compare(title, Op::equalTo, constant("a"), NSComparisonPredicateModifier::any),
         "Unsupported comparison predicate modifier: ANY title == \"a\""},
        {"all", compare(title, Op::equalTo, constant("a"), NSComparisonPredicateModifier::all),
         "Unsupported comparison predicate modifier: ALL title == \"a\""},
        {"custom selector", NSComparisonPredicate::predicateWithLeftExpression(title, constant("a"), "isFoo:"),
         ".customSelector comparisons not supported"},
        {"contains without a value", compare(title, Op::contains, key("artist_name")),
         "Missing right-hand value for title CONTAINS artist_name"},
        {"between over a key path", compare(key("rating"), Op::between, key("play_count")),
         "Unsupported .between predicate"},
        {"between over one bound", compare("rating", Op::between, Value(Array{1})),
         "Illegal values for .between predicate"},
        {"between over three bounds", compare("rating", Op::between, Value(Array{1, 2, 3})),
         "Illegal values for .between predicate"},
        {"between over nothing", compare("rating", Op::between, std::nullopt), "Illegal values for .between predicate"},
        {"between over a number", compare("rating", Op::between, 3), "Illegal values for .between predicate"},
        {"between over arrays", compare("rating", Op::between, Value(Array{Value(Array{1}), 2})),
         "Illegal values for .between predicate"},
        {"array constant", compare("rating", Op::equalTo, Value(Array{1, 2})),
         "Unsupported .constantValue type: NSArray"},
        {"null constant", compare("rating", Op::equalTo, Value()), "Unsupported .constantValue type: NSNull"},
        {"data constant", compare("rating", Op::equalTo, Value(foundation::Data())),
         "Unsupported .constantValue type: NSData"},
        {"now", equalTo(function("now")), "Unknown .function expression: now"},
        {"exclusive or", equalTo(function("bitwiseXor:with:", {key("rating"), constant(1)})),
         "Unknown .function expression: bitwiseXor:with:"},
        {"unknown function", equalTo(function("sqlite_version")), "Unknown .function expression: sqlite_version"},
        {"unary without argument", equalTo(function("uppercase:")), "Missing argument for unary function uppercase:"},
        {"binary with one argument", equalTo(function("add:to:", {key("rating")})),
         "Missing arguments for binary function add:to:"},
        {"min without arguments", equalTo(function("min")), "Missing arguments for function min"},
        {"cast to a text", equalTo(function("castObject:toType:", {constant(1), constant("NSString")})),
         "Error evaluating CAST(1, \"NSString\"): the type of a cast must be \"NSNumber\" or \"NSDate\""},
        {"cast over an unevaluated function",
         equalTo(function("castObject:toType:", {function("random"), constant("NSNumber")})),
         "Error evaluating random(): the function \"random\" is not evaluated"},
        {"evaluated object", equalTo(NSExpression::expressionForEvaluatedObject()),
         ".evaluatedObject expressions not supported"},
        {"variable", equalTo(NSExpression::expressionForVariable("v")), ".variable expressions not supported"},
        {"union", equalTo(NSExpression::expressionForUnionSet(title, title)), ".unionSet expressions not supported"},
        {"intersection", equalTo(NSExpression::expressionForIntersectSet(title, title)),
         ".intersectSet expressions not supported"},
        {"difference", equalTo(NSExpression::expressionForMinusSet(title, title)),
         ".minusSet expressions not supported"},
        {"subquery", equalTo(subquery), ".subquery expressions not supported"},
        {"any key", equalTo(NSExpression::expressionForAnyKey()), ".anyKey expressions not supported"},
        {"conditional",
         equalTo(NSExpression::expressionForConditional(compare("title", Op::equalTo, "a"), title, title)),
         ".conditional expressions not supported"},
        {"refusal inside a compound",
         compound(NSCompoundPredicateType::andPredicateType,
                  {compare("title", Op::equalTo, "a"), equalTo(function("now"))}),
         "Unknown .function expression: now"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The constructor is expected to throw; reaching the next line means a predicate was
            // translated that should not have been.
            const LXSQLiteExpression expression(*c.predicate);
            ADD_FAILURE() << "translated into " << expression.text;
        } catch (const LXSQLiteExpressionError &error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST_F(SQLiteExpressionTest, EveryValueGetsAParameterOfItsOwn) {
    const LXSQLiteExpression twice(*compound(NSCompoundPredicateType::orPredicateType,
                                             {compare("title", Op::equalTo, "a"), compare("title", Op::equalTo, "a")}));
    // Two equal comparisons still give two parameters.
    EXPECT_EQ(shape(twice), "(title IS @ OR title IS @)");
    // The same value under two names shows that names are drawn for each value, not reused for
    // equal values.
    EXPECT_NE(twice.parameters[0].first, twice.parameters[1].first);

    const auto predicate = compare("title", Op::contains, "a");
    // Two translations of one predicate agree in shape and values.
    const LXSQLiteExpression first(*predicate), second(*predicate);
    EXPECT_EQ(shape(first), shape(second));
    EXPECT_EQ(values(first), values(second));
    EXPECT_NE(first.text, second.text) << "translations differ in their parameter names";

    // With ten thousand names drawn from 26^5, a clash is all but certain; each must be drawn again.
    std::vector<std::int64_t> selected;
    NSExpression::Expressions ratings;
    // One IN list of 10000 constants needs 10000 parameters.
    for (int rating = 0; rating < 10000; ++rating)
        ratings.push_back(constant(rating));
    // Ratings 5 and 9999 are in the list 0 to 9999, and 10000 is not.
    for (int rating : {5, 9999, 10000})
        selected.push_back(track("r", {{"rating", rating}}));
    const LXSQLiteExpression many(*compare(key("rating"), Op::in, NSExpression::expressionForAggregate(ratings)));
    std::set<std::string> names;
    for (const auto &[name, value] : many.parameters)
        names.insert(name);
    // The set drops duplicates, so a size of 10000 means every name is distinct.
    EXPECT_EQ(names.size(), 10000u);
    // Binding all 10000 values selects the two tracks whose ratings are in the list.
    EXPECT_EQ(select(many), (std::vector<std::int64_t>{selected[0], selected[1]}));
}

} // namespace
