/*
 * Tests the predicates that a smart-playlist editor builds: their predicate format text,
 * evaluation against a Dictionary standing for a track, which expressions and predicates
 * evaluation refuses, and keyed archiving. Small helpers build key paths, constants, functions,
 * comparisons and compounds, and editorPredicates supplies one shared list to both the format test
 * and the archive round trip. For decoding, editedArchive reads a valid archive into a
 * keyedarchive node tree, lets a test rewrite one field or class name, and writes it back, so each
 * malformed archive differs from a good one in exactly one place. The last test cuts and flips
 * bytes of a real archive to check that decoding ends in a predicate or an error.
 */
#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/foundation/NSComparisonPredicate.h"
#include "platform/foundation/NSCompoundPredicate.h"
#include "platform/foundation/NSExpression.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSPredicate.h"
#include "platform/foundation/PredicateEvaluationError.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace foundation;

namespace {

using ExpressionPtr = std::shared_ptr<const NSExpression>;
using PredicatePtr = std::shared_ptr<const NSPredicate>;
using Op = NSPredicateOperatorType;
using keyedarchive::Node;

ExpressionPtr key(std::string keyPath) {
    return NSExpression::expressionForKeyPath(std::move(keyPath));
}
ExpressionPtr constant(std::optional<Value> value) {
    return NSExpression::expressionForConstantValue(std::move(value));
}
ExpressionPtr function(std::string name, NSExpression::Expressions arguments = {}) {
    return NSExpression::expressionForFunction(std::move(name), std::move(arguments));
}
// The helper takes the operator between its two sides, while the factory wants the right side,
// modifier, operator and options in that order; the defaults give a plain comparison without
// options.
PredicatePtr compare(ExpressionPtr left, Op type, ExpressionPtr right,
                     NSComparisonPredicateModifier modifier = NSComparisonPredicateModifier::direct,
                     NSComparisonPredicateOptions options = NSComparisonPredicateOptions::none) {
    return NSComparisonPredicate::predicateWithLeftExpression(std::move(left), std::move(right), modifier, type,
                                                              options);
}
// A std::nullopt constant is nil, while Value() is null; the archive test shows they print as nil
// and <null>.
PredicatePtr compare(std::string keyPath, Op type, std::optional<Value> value) {
    return compare(key(std::move(keyPath)), type, constant(std::move(value)));
}
PredicatePtr andOf(NSCompoundPredicate::Subpredicates subpredicates) {
    return NSCompoundPredicate::andPredicateWithSubpredicates(std::move(subpredicates));
}
PredicatePtr orOf(NSCompoundPredicate::Subpredicates subpredicates) {
    return NSCompoundPredicate::orPredicateWithSubpredicates(std::move(subpredicates));
}
// A NOT over several subpredicates acts as NOT of their OR, as the formats and evaluation cases
// below show.
PredicatePtr notOf(NSCompoundPredicate::Subpredicates subpredicates) {
    return NSCompoundPredicate::predicateWithType(NSCompoundPredicateType::notPredicateType, std::move(subpredicates));
}

// The relative-date row's right-hand side: now as seconds, shifted, cast back to a date.
ExpressionPtr relativeDate(const char *shift, double seconds) {
    // The shift gets now first and the seconds second, so from:subtract: yields now minus seconds
    // and add:to: now plus seconds, as the expected formats "- 1209600" and "+ 259200" show.
    const ExpressionPtr now = function("castObject:toType:", {function("now"), constant("NSNumber")});
    return function("castObject:toType:", {function(shift, {now, constant(seconds)}), constant("NSDate")});
}

// name labels the case in SCOPED_TRACE, and format is the exact text predicateFormat must produce.
struct FormatCase {
    const char *name;
    PredicatePtr predicate;
    std::string format;
};

// Every kind of predicate that the smart-playlist editor builds, with its predicate format.
std::vector<FormatCase> editorPredicates() {
    // An AND of a single comparison prints as that comparison alone, quotes inside a text are
    // escaped with backslashes, a Date constant prints as CAST(seconds, "NSDate"), an Array as {1,
    // 10}, and a nested compound gets parentheses.
    return {
        {"initial rule", andOf({compare("title", Op::equalTo, "")}), "title == \"\""},
        {"text equal", compare("artist_name", Op::equalTo, "Ann \"A\""), "artist_name == \"Ann \\\"A\\\"\""},
        {"text not equal", compare("genre_name", Op::notEqualTo, "Jazz"), "genre_name != \"Jazz\""},
        {"text like", compare("title", Op::like, "a*b?"), "title LIKE \"a*b?\""},
        {"text contains", compare("album_title", Op::contains, "100%"), "album_title CONTAINS \"100%\""},
        {"text begins with", compare("composer_name", Op::beginsWith, "Ba"), "composer_name BEGINSWITH \"Ba\""},
        {"text ends with", compare("file_type", Op::endsWith, "ac"), "file_type ENDSWITH \"ac\""},
        {"integer less", compare("rating", Op::lessThan, 40), "rating < 40"},
        {"integer at most", compare("play_count", Op::lessThanOrEqualTo, 2), "play_count <= 2"},
        {"integer greater", compare("bitrate", Op::greaterThan, 256), "bitrate > 256"},
        {"integer at least", compare("sample_rate", Op::greaterThanOrEqualTo, 44100), "sample_rate >= 44100"},
        {"date", compare("last_played", Op::lessThan, Date(86400.5)), "last_played < CAST(86400.5, \"NSDate\")"},
        {"in the last", compare(key("date_added"), Op::greaterThan, relativeDate("from:subtract:", 1209600)),
         "date_added > CAST(CAST(now(), \"NSNumber\") - 1209600, \"NSDate\")"},
        {"in the next", compare(key("last_skipped"), Op::lessThan, relativeDate("add:to:", 259200)),
         "last_skipped < CAST(CAST(now(), \"NSNumber\") + 259200, \"NSDate\")"},
        {"between", compare("track_number", Op::between, Value(Array{1, 10})), "track_number BETWEEN {1, 10}"},
        {"and over or",
         andOf({compare("rating", Op::greaterThan, 60),
                orOf({compare("title", Op::equalTo, "a"), compare("title", Op::equalTo, "b")})}),
         "rating > 60 AND (title == \"a\" OR title == \"b\")"},
        {"not over one", notOf({compare("title", Op::equalTo, "a")}), "NOT title == \"a\""},
        {"not over two", notOf({compare("title", Op::equalTo, "a"), compare("rating", Op::greaterThan, 1)}),
         "NOT (title == \"a\" OR rating > 1)"},
    };
}

TEST(Predicate, CarriesEveryPredicateOfTheEditorWithItsFormat) {
    for (const FormatCase &c : editorPredicates()) {
        // SCOPED_TRACE puts the case name into any failure message, since all cases share one
        // loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.predicate->predicateFormat(), c.format);
    }
    // What the relative-date template reads back of its predicate.
    const auto relative = std::dynamic_pointer_cast<const NSComparisonPredicate>(
        compare(key("date_added"), Op::greaterThan, relativeDate("from:subtract:", 604800)));
    const NSExpression &outer = *relative->rightExpression();
    ASSERT_EQ(outer.expressionType(), NSExpressionType::function);
    EXPECT_EQ(outer.function(), "castObject:toType:");
    const NSExpression &shift = *outer.arguments().at(0);
    EXPECT_EQ(shift.function(), "from:subtract:");
    // relativeDate takes the seconds as a double, so the constant holds the real 604800.0.
    EXPECT_EQ(shift.arguments().at(1)->constantValue(), Value(604800.0));
    EXPECT_EQ(shift.arguments().at(0)->arguments().at(0)->function(), "now");
    EXPECT_EQ(*outer.arguments().at(1)->constantValue()->asString(), "NSDate");
}

TEST(Predicate, EvaluatesAgainstAnObject) {
    // date_added lies three days before now, genre_name holds null, and composer_name is absent
    // altogether.
    const Date now = Date::now();
    const Dictionary track{
        {"title", "Hello World"},          {"rating", 80},      {"duration", 2.5},
        {"date_added", now - 3 * 86400.0}, {"track_number", 5}, {"genre_name", Value()},
    };
    struct Case {
        const char *name;
        PredicatePtr predicate;
        bool expected;
    };
    const Case cases[] = {
        {"equal text", compare("title", Op::equalTo, "Hello World"), true},
        {"equal is exact", compare("title", Op::equalTo, "hello world"), false},
        {"not equal", compare("title", Op::notEqualTo, "x"), true},
        {"integer equals real", compare("rating", Op::equalTo, 80.0), true},
        {"less", compare("duration", Op::lessThan, 3), true},
        {"at most", compare("rating", Op::lessThanOrEqualTo, 79), false},
        {"greater", compare("rating", Op::greaterThan, 79), true},
        {"at least", compare("rating", Op::greaterThanOrEqualTo, 81), false},
        {"missing key equals nothing", compare("composer_name", Op::equalTo, std::nullopt), true},
        {"missing key is not a text", compare("composer_name", Op::equalTo, ""), false},
        {"missing key orders with nothing", compare("composer_name", Op::lessThan, "z"), false},
        {"like", compare("title", Op::like, "H*o W?rld"), true},
        {"like is anchored", compare("title", Op::like, "ello*"), false},
        {"contains", compare("title", Op::contains, "lo W"), true},
        {"begins with", compare("title", Op::beginsWith, "Hell"), true},
        {"ends with", compare("title", Op::endsWith, "Hell"), false},
        {"in an aggregate",
         compare(key("rating"), Op::in, NSExpression::expressionForAggregate({constant(1), constant(80)})), true},
        {"between", compare("track_number", Op::between, Value(Array{1, 10})), true},
        {"between is inclusive", compare("track_number", Op::between, Value(Array{5, 5})), true},
        {"outside between", compare("track_number", Op::between, Value(Array{6, 10})), false},
        {"in the last week", compare(key("date_added"), Op::greaterThan, relativeDate("from:subtract:", 604800)), true},
        {"in the last two days", compare(key("date_added"), Op::greaterThan, relativeDate("from:subtract:", 172800)),
         false},
        {"before tomorrow", compare(key("date_added"), Op::lessThan, relativeDate("add:to:", 86400)), true},
        {"and", andOf({compare("rating", Op::greaterThan, 60), compare("title", Op::beginsWith, "H")}), true},
        {"or", orOf({compare("rating", Op::greaterThan, 90), compare("title", Op::beginsWith, "x")}), false},
        {"not over one", notOf({compare("rating", Op::greaterThan, 90)}), true},
        {"not over two, second holds",
         notOf({compare("rating", Op::greaterThan, 90), compare("rating", Op::equalTo, 80)}), false},
        {"not over two, none holds", notOf({compare("rating", Op::greaterThan, 90), compare("rating", Op::equalTo, 1)}),
         true},
        {"true", NSPredicate::predicateWithValue(true), true},
        {"false", NSPredicate::predicateWithValue(false), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.predicate->evaluateWithObject(track), c.expected);
    }
}

TEST(Predicate, EvaluatesOnlyTheFunctionsTheTranslationNeeds) {
    // before is taken first, so the evaluated now can be no smaller than it.
    const double before = Date::now().timeIntervalSinceReferenceDate();
    const std::optional<Value> now =
        function("castObject:toType:", {function("now"), constant("NSNumber")})->expressionValueWithObject(nullptr);
    ASSERT_TRUE(now && now->asDouble());
    EXPECT_GE(*now->asDouble(), before);

    EXPECT_EQ(function("castObject:toType:", {constant(60), constant("NSDate")})->expressionValueWithObject(nullptr),
              Value(Date(60)));
    EXPECT_EQ(
        function("castObject:toType:", {constant(Date(2.5)), constant("NSNumber")})->expressionValueWithObject(nullptr),
        Value(2.5));
    // from:subtract: gives its first argument minus its second: 10 - 4 gives the integer 6, while
    // mixing an integer with a real below gives the real 1.5.
    EXPECT_EQ(function("from:subtract:", {constant(10), constant(4)})->expressionValueWithObject(nullptr), Value(6))
        << "integers stay integers";
    EXPECT_EQ(function("add:to:", {constant(1), constant(0.5)})->expressionValueWithObject(nullptr), Value(1.5));
    // Casting nil yields nil rather than an error.
    EXPECT_EQ(function("castObject:toType:", {constant(std::nullopt), constant("NSDate")})
                  ->expressionValueWithObject(nullptr),
              std::nullopt);

    // Refused are other function names, wrong argument counts, integer overflow past INT64_MAX, a
    // text operand, casts to other types or from text, a cast of a refused function, variables,
    // the evaluated object and subqueries.
    const ExpressionPtr refused[] = {
        function("uppercase:", {constant("a")}),
        function("random"),
        function("min", {constant(1), constant(2)}),
        function("multiply:by:", {constant(1), constant(2)}),
        function("now", {constant(1)}),
        function("add:to:", {constant(1)}),
        function("add:to:", {constant(INT64_MAX), constant(1)}),
        function("from:subtract:", {constant("a"), constant(1)}),
        function("castObject:toType:", {constant(1), constant("NSString")}),
        function("castObject:toType:", {constant("12"), constant("NSNumber")}),
        function("castObject:toType:", {function("random"), constant("NSNumber")}),
        NSExpression::expressionForVariable("v"),
        NSExpression::expressionForEvaluatedObject(),
        NSExpression::expressionForSubquery(key("x"), "y", NSPredicate::predicateWithValue(true)),
    };
    for (const ExpressionPtr &expression : refused) {
        SCOPED_TRACE(expression->description());
        // EXPECT_THROW requires exactly a PredicateEvaluationError, so any other exception also
        // fails the case.
        EXPECT_THROW(expression->expressionValueWithObject(nullptr), PredicateEvaluationError);
    }
}

TEST(Predicate, RefusesToEvaluateWhatItDoesNotModel) {
    const Dictionary track{{"title", "a"}, {"rating", 1}};
    // Refused are the ANY modifier, the case-insensitive option, MATCHES, a custom selector,
    // ordering a text against a number, CONTAINS with a number, BETWEEN without an array, a
    // refused function on the right, an empty AND, and a NOT whose refused function sits in its
    // second subpredicate.
    const PredicatePtr refused[] = {
        compare(key("title"), Op::equalTo, constant("a"), NSComparisonPredicateModifier::any),
        compare(key("title"), Op::equalTo, constant("A"), NSComparisonPredicateModifier::direct,
                NSComparisonPredicateOptions::caseInsensitive),
        compare("title", Op::matches, "a"),
        NSComparisonPredicate::predicateWithLeftExpression(key("title"), constant("a"), "isFoo:"),
        compare("title", Op::lessThan, 3),
        compare("title", Op::contains, 1),
        compare("rating", Op::between, 3),
        compare(key("title"), Op::equalTo, function("uppercase:", {key("title")})),
        andOf({}),
        notOf({compare("title", Op::equalTo, "b"), compare(key("title"), Op::equalTo, function("random"))}),
    };
    for (const PredicatePtr &predicate : refused) {
        SCOPED_TRACE(predicate->predicateFormat());
        EXPECT_THROW(predicate->evaluateWithObject(track), PredicateEvaluationError);
    }
}

// On failure archiveOf records a test failure with the error's text and returns empty Data, so the
// caller goes on and its decoding fails instead.
Data archiveOf(const NSPredicate &predicate) {
    NSErrorPtr error;
    std::optional<Data> data = NSKeyedArchiver::archivedDataWithRootObject(predicate, &error);
    EXPECT_TRUE(data) << (error ? error->localizedDescription() : "");
    return data.value_or(Data());
}

// Each case must decode to a predicate that isEqual to the original and prints the same format
// text.
TEST(Predicate, ArchivesRoundTripEveryForm) {
    std::vector<FormatCase> cases = editorPredicates();
    const ExpressionPtr title = key("title");
    cases.push_back(
        {"options and modifier",
         compare(title, Op::like, constant("a"), NSComparisonPredicateModifier::any,
                 NSComparisonPredicateOptions::caseInsensitive | NSComparisonPredicateOptions::diacriticInsensitive),
         "ANY title LIKE[cd] \"a\""});
    cases.push_back({"custom selector",
                     NSComparisonPredicate::predicateWithLeftExpression(title, constant("a"), "isFoo:"),
                     "title isFoo: \"a\""});
    cases.push_back({"nil and null",
                     andOf({compare("title", Op::equalTo, std::nullopt), compare("title", Op::equalTo, Value())}),
                     "title == nil AND title == <null>"});
    // The real 3.0 prints as 3, so only isEqual, checked below, shows that it keeps its kind.
    cases.push_back({"real keeps its kind", compare("rating", Op::equalTo, 3.0), "rating == 3"});
    cases.push_back({"true", NSPredicate::predicateWithValue(true), "TRUEPREDICATE"});
    const ExpressionPtr others[] = {
        NSExpression::expressionForEvaluatedObject(),
        NSExpression::expressionForVariable("v"),
        NSExpression::expressionForUnionSet(title, key("genre_name")),
        NSExpression::expressionForIntersectSet(title, key("genre_name")),
        NSExpression::expressionForMinusSet(title, key("genre_name")),
        NSExpression::expressionForSubquery(key("tracks"), "t", compare("title", Op::equalTo, "a")),
        NSExpression::expressionForAnyKey(),
        NSExpression::expressionForConditional(NSPredicate::predicateWithValue(false), title, constant(1)),
        function("min", {title, constant(Value(Array{1, "b", Date(3)}))}),
    };
    // The expected text is built from the expression's own description, so these cases check only
    // that the expression survives archiving.
    for (const ExpressionPtr &expression : others)
        cases.push_back(
            {"expression", compare(title, Op::equalTo, expression), "title == " + expression->description()});

    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.format);
        NSErrorPtr error;
        const auto decoded = NSKeyedUnarchiver::unarchivedObjectOfClass<NSPredicate>(archiveOf(*c.predicate), &error);
        ASSERT_NE(decoded, nullptr) << (error ? error->localizedDescription() : "");
        EXPECT_TRUE(decoded->isEqual(*c.predicate));
        EXPECT_EQ(decoded->predicateFormat(), c.format);
    }
    // Both sides print "rating == 3", yet isEqual tells the real from the integer.
    EXPECT_FALSE(compare("rating", Op::equalTo, 3.0)->isEqual(*compare("rating", Op::equalTo, 3)))
        << "an archive keeps 3.0 apart from 3, so equality does too";
}

// std::get throws std::bad_variant_access if the node is not an object.
Node::Object &object(Node &node) {
    return std::get<Node::Object>(node.value);
}
// Returns the first field with the given name, scanning the list in order, and throws
// std::out_of_range naming the key when none matches.
Node &field(Node::Object &object, std::string_view key) {
    for (auto &[name, value] : object.fields) {
        if (name == key)
            return value;
    }
    throw std::out_of_range(std::string(key));
}

// The archive of a comparison of the key path title with the text "a", changed by the edit.
Data editedArchive(const std::function<void(Node::Object &comparison)> &edit) {
    // The edit is given the node of the first top-level field, which the edits below treat as the
    // root comparison object; the edited tree is then written back into bytes.
    keyedarchive::Fields fields = keyedarchive::read(archiveOf(*compare("title", Op::equalTo, "a")));
    edit(object(fields.at(0).second));
    return keyedarchive::write(fields);
}

TEST(Predicate, DecodesOnlyPredicateClassesAndWellFormedFields) {
    struct Case {
        const char *name;
        Data archive;
        std::string reason;
    };
    // A valid archive whose root is an expression, so the only fault is the root's class.
    const Data expressionRoot = [] {
        NSErrorPtr error;
        return NSKeyedArchiver::archivedDataWithRootObject(*key("title"), &error).value_or(Data());
    }();
    const Case cases[] = {
        {"an expression at the root", expressionRoot, "the class NSExpression, which is not allowed here"},
        {"a foreign class for an expression",
         editedArchive([](Node::Object &c) { object(field(c, "NSLeftExpression")).className = "NSURL"; }),
         "the class NSURL, which is not allowed here"},
        {"a predicate where an expression stands",
         editedArchive([](Node::Object &c) { object(field(c, "NSLeftExpression")).className = "NSCompoundPredicate"; }),
         "the class NSCompoundPredicate, which is not allowed here"},
        {"the abstract predicate class", editedArchive([](Node::Object &c) { c.className = "NSPredicate"; }),
         "the abstract class NSPredicate cannot be instantiated"},
        {"an unknown operator",
         editedArchive([](Node::Object &c) { field(c, "NSPredicateOperatorType").value = std::int64_t{12}; }),
         "a comparison has the unknown operator 12"},
        {"an unknown modifier",
         editedArchive([](Node::Object &c) { field(c, "NSComparisonPredicateModifier").value = std::int64_t{3}; }),
         "a comparison has the unknown modifier 3"},
        {"unknown options", editedArchive([](Node::Object &c) { field(c, "NSOptions").value = std::int64_t{8}; }),
         "a comparison has the unknown options 8"},
        {"an operator of another kind",
         editedArchive([](Node::Object &c) { field(c, "NSPredicateOperatorType").value = std::string("4"); }),
         "is string, not an integer"},
        {"an unknown expression type", editedArchive([](Node::Object &c) {
             // Emptying a left expression's fields makes its type read as 0, as the next case's
             // expected reason shows.
             field(object(field(c, "NSLeftExpression")), "NSExpressionType").value = std::int64_t{19};
         }),
         "an expression has the unknown type 19"},
        {"a key path expression without its key path",
         editedArchive([](Node::Object &c) { object(field(c, "NSLeftExpression")).fields.clear(); }),
         "an expression has the unknown type 0"},
        {"a comparison without its right side", editedArchive([](Node::Object &c) {
             // erase_if removes the right-hand expression's field, so the comparison is left with
             // one side.
             std::erase_if(c.fields, [](const auto &f) { return f.first == "NSRightExpression"; });
         }),
         "a comparison lacks an expression"},
        {"an object inside a constant", editedArchive([](Node::Object &c) {
             // A constant whose value is an array holding the left expression's object node, so
             // the constant contains an object.
             field(object(field(c, "NSRightExpression")), "NSConstantValue").value =
                 Node::Array{field(c, "NSLeftExpression")};
         }),
         "holds an object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        // Each damaged archive must decode to null and set an error whose description contains the
        // expected reason.
        EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClass<NSPredicate>(c.archive, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos) << error->localizedDescription();
    }

    const Data compound =
        archiveOf(*notOf({compare("title", Op::equalTo, "a"), compare("rating", Op::greaterThan, 2)}));
    keyedarchive::Fields fields = keyedarchive::read(compound);
    // The compound's type field is set to 3, which decoding must reject with its own message.
    field(object(fields.at(0).second), "NSCompoundPredicateType").value = std::int64_t{3};
    NSErrorPtr error;
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClass<NSPredicate>(keyedarchive::write(fields), &error), nullptr);
    EXPECT_NE(error->localizedDescription().find("a compound predicate has the unknown type 3"), std::string::npos);
}

TEST(Predicate, DamagedArchivesGiveAnErrorNeverACrash) {
    const Data archive =
        archiveOf(*andOf({compare(key("date_added"), Op::greaterThan, relativeDate("from:subtract:", 604800)),
                          compare("track_number", Op::between, Value(Array{1, 10})),
                          notOf({compare("title", Op::contains, "a"), compare("rating", Op::equalTo, 3)})}));
    // Every proper prefix, the empty one included, must fail to decode.
    for (std::size_t length = 0; length < archive.size(); ++length) {
        const Data prefix(archive.bytes(), length);
        NSErrorPtr error;
        EXPECT_EQ(NSKeyedUnarchiver::unarchivedObjectOfClass<NSPredicate>(prefix, &error), nullptr) << length;
    }
    // Every byte changed in turn: whatever decodes is a predicate, everything else an error, or nothing at
    // all when the change renamed the root key.
    for (std::size_t at = 0; at < archive.size(); ++at) {
        // Each byte is tried with its lowest bit flipped and with all its bits flipped.
        for (const std::uint8_t change : {0x01, 0xff}) {
            Data damaged = archive;
            damaged[at] ^= change;
            NSErrorPtr error;
            const auto decoded = NSKeyedUnarchiver::unarchivedObjectOfClass<NSPredicate>(damaged, &error);
            // A null result with no error is accepted only when the damaged archive no longer has
            // a root object key.
            if (decoded == nullptr && error == nullptr) {
                EXPECT_EQ(keyedarchive::find(keyedarchive::read(damaged), NSKeyedArchiveRootObjectKey), nullptr) << at;
            }
            if (decoded) {
                try {
                    // A decoded predicate may hold an operator or function that evaluation
                    // refuses, so PredicateEvaluationError is tolerated; any other exception fails
                    // the test.
                    decoded->evaluateWithObject(Dictionary{{"title", "a"}});
                } catch (const PredicateEvaluationError &) {
                }
            }
        }
    }
}

} // namespace
