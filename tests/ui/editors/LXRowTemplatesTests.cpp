/*
 * Tests the two custom predicate-editor rows and how the smart playlist editor's row set chooses
 * among them. The relative-date row turns a count and a unit into a comparison between a key and
 * now(). now() is cast to a number, shifted by a number of seconds and cast back to a date. When
 * it shows a stored predicate, it picks a unit and a count back from those seconds. The between
 * row turns its two text fields into a constant array of two integers. Helpers build the expected
 * expressions by hand so each stored shape is compared exactly, and matchForPredicate is checked
 * to return either the greatest double or 0.
 */
#include "ui/editors/LXBetweenIntegersPredicateEditorRowTemplate.h"
#include "ui/editors/LXRelativeDatePredicateEditorRowTemplate.h"
#include "ui/editors/LXSmartPlaylistEditorViewController.h"

#include "platform/appkit/MenuItem.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/PredicateEditor.h"
#include "platform/appkit/TextField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using foundation::NSComparisonPredicate;
using foundation::NSComparisonPredicateModifier;
using foundation::NSCompoundPredicate;
using foundation::NSExpression;
using foundation::NSPredicate;
using foundation::Value;
using Op = foundation::NSPredicateOperatorType;

// The score a custom row returns for a predicate it can show; 0 means it refuses the predicate.
constexpr double greatest = std::numeric_limits<double>::max();

std::shared_ptr<const NSExpression> key(const char *name) {
    return NSExpression::expressionForKeyPath(name);
}

std::shared_ptr<const NSExpression> constant(Value value) {
    return NSExpression::expressionForConstantValue(std::move(value));
}

std::shared_ptr<const NSPredicate> compare(const char *name, Op type, std::shared_ptr<const NSExpression> right) {
    return NSComparisonPredicate::predicateWithLeftExpression(key(name), std::move(right),
                                                              NSComparisonPredicateModifier::direct, type);
}

// CAST(CAST(now(), "NSNumber") <function> seconds, "NSDate"), as the relative row stores it.
std::shared_ptr<const NSExpression> relative(const char *function, std::optional<Value> seconds) {
    auto now = NSExpression::expressionForFunction(
        "castObject:toType:", {NSExpression::expressionForFunction("now", {}), constant(Value("NSNumber"))});
    auto shifted =
        NSExpression::expressionForFunction(function, {now, NSExpression::expressionForConstantValue(seconds)});
    return NSExpression::expressionForFunction("castObject:toType:", {shifted, constant(Value("NSDate"))});
}

// The seconds a relative predicate stores, and its function.
std::pair<double, std::string> storedSeconds(const NSPredicate &predicate) {
    // The outer cast's first argument is the add:to: or from:subtract: call, and that call's
    // second argument is the seconds constant. asDouble is dereferenced, so the constant must be
    // numeric.
    const auto &comparison = dynamic_cast<const NSComparisonPredicate &>(predicate);
    const NSExpression &shifted = *comparison.rightExpression()->arguments().at(0);
    return {*shifted.arguments().at(1)->constantValue()->asDouble(), shifted.function()};
}

class RelativeRow {
public:
    RelativeRow() : row(LXRelativeDatePredicateEditorRowTemplate({key("date_added"), key("last_played")})) {
        views = row.templateViews();
    }
    // views[1] is the operator pop-up and views[2] the count field; views[3], the unit pop-up, is
    // checked in TheRowsViewsAndTitles.
    appkit::PopUpButton &operators() { return dynamic_cast<appkit::PopUpButton &>(*views.at(1)); }
    appkit::TextField &count() { return dynamic_cast<appkit::TextField &>(*views.at(2)); }
    std::string unit() { return row.unitPopUpButton()->titleOfSelectedItem(); }
    double shownCount() { return std::stod(count().stringValue()); }
    // Operator index 0 is "in the last" and 1 is "in the next". The unit index follows the table's
    // order, seconds at 0 through years at 6, so build("2", 4) means 2 weeks.
    std::shared_ptr<const NSPredicate> build(const std::string &count, int unit, bool future = false) {
        this->count().setStringValue(count);
        row.unitPopUpButton()->selectItemAtIndex(unit);
        row.selectOperatorAtIndex(future ? 1 : 0);
        return row.predicateWithSubpredicates({});
    }

    LXRelativeDatePredicateEditorRowTemplate row;
    std::vector<QWidget *> views;
};

TEST(LXRelativeDateTimeIntervals, TheUnitTable) {
    const auto &units = relativeDateTimeIntervals();
    const std::pair<const char *, double> expected[] = {{"seconds", 1},     {"minutes", 60},
                                                        {"hours", 3600},    {"days", 86400},
                                                        {"weeks", 604800},  {"months", 2630016.0000000005},
                                                        {"years", 31557600}};
    ASSERT_EQ(units.size(), std::size(expected));
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].name, expected[i].first);
        // Compared exactly, so the month must be that exact double, not a rounded one.
        EXPECT_EQ(units[i].durationInSeconds, expected[i].second) << units[i].name;
    }
    // The month is the double just above 2630016, not 2630016 itself.
    EXPECT_EQ(units[5].durationInSeconds, std::nextafter(2630016.0, 3e6));
}

TEST(LXRelativeDatePredicateEditorRowTemplate, TheRowsViewsAndTitles) {
    RelativeRow r;
    ASSERT_EQ(r.views.size(), 4u);
    EXPECT_EQ(r.views[3], r.row.unitPopUpButton());
    EXPECT_EQ(r.operators().itemAtIndex(0)->title(), "in the last");
    EXPECT_EQ(r.operators().itemAtIndex(1)->title(), "in the next");
    EXPECT_EQ(r.unit(), "days");
    EXPECT_EQ(r.row.unitPopUpButton()->numberOfItems(), 7);
    // Every copy comes by its own views.
    auto copy = r.row.copy();
    // The copy has its own count field and unit pop-up, so two rows in one editor never share
    // widgets; its list of keys is kept.
    auto *other = dynamic_cast<LXRelativeDatePredicateEditorRowTemplate *>(copy.get());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->unitPopUpButton(), r.row.unitPopUpButton());
    EXPECT_NE(other->templateViews().at(2), r.views[2]);
    EXPECT_EQ(other->leftExpressions().size(), 2u);
}

TEST(LXRelativeDatePredicateEditorRowTemplate, RoundTrips) {
    const struct {
        const char *count;
        int unit;
        bool future;
        double seconds;
        double shownCount;
        const char *shownUnit;
    } cases[] = {
        {"2", 4, false, 1209600, 2, "weeks"},
        {"1", 4, false, 604800, 7, "days"},
        {"90", 1, false, 5400, 1.5, "hours"},
        {"12", 5, false, 31560192.000000007, 31560192.000000007 / 31557600, "years"},
        {"3", 3, true, 259200, 3, "days"},
        {"1", 5, false, 2630016.0000000005, 2630016.0000000005 / 604800, "weeks"},
        {"1", 6, false, 31557600, 31557600 / 2630016.0000000005, "months"},
        // Fault 1: an interval of one second or less shows in seconds.
        {"1", 0, false, 1, 1, "seconds"},
        {"0", 2, false, 0, 0, "seconds"},
        {"", 3, false, 0, 0, "seconds"},
        {"-60", 0, false, -60, -60, "seconds"},
        {"-1", 1, true, -60, -60, "seconds"},
        {"0.5", 0, false, 0.5, 0.5, "seconds"},
    };
    // Each case builds in one row and shows in a fresh one, so what the second row shows comes
    // from the predicate alone. The cases show the unit rule: the largest unit strictly shorter
    // than the interval, else seconds. 604800 equals a week and so shows as 7 days, while 1209600
    // exceeds a week and shows as 2 weeks.
    for (const auto &c : cases) {
        RelativeRow made;
        const auto predicate = made.build(c.count, c.unit, c.future);
        const auto &comparison = dynamic_cast<const NSComparisonPredicate &>(*predicate);
        const auto [seconds, function] = storedSeconds(*predicate);
        // The stored seconds keep the count's sign whatever the direction: "-1" minutes in the
        // next stores -60 with add:to:.
        EXPECT_EQ(seconds, c.seconds) << c.count << " " << c.unit;
        EXPECT_EQ(function, c.future ? "add:to:" : "from:subtract:");
        EXPECT_EQ(comparison.predicateOperatorType(), c.future ? Op::lessThan : Op::greaterThan);
        EXPECT_TRUE(comparison.rightExpression()->isEqual(
            *relative(c.future ? "add:to:" : "from:subtract:", Value(c.seconds))));

        RelativeRow shown;
        // The shown row must score the predicate it is handed the greatest, or setPredicate would
        // be meaningless.
        ASSERT_EQ(shown.row.matchForPredicate(*predicate), greatest) << c.count;
        shown.row.setPredicate(*predicate);
        EXPECT_EQ(shown.unit(), c.shownUnit) << c.count << " " << c.unit;
        // A near-equality check because the shown count passes through the field's text.
        EXPECT_DOUBLE_EQ(shown.shownCount(), c.shownCount) << c.count << " " << c.unit;
        EXPECT_EQ(shown.row.indexOfSelectedOperator(), c.future ? 1 : 0);
        // Saved again, the row stores the same seconds (up to the count's rounding through its text).
        EXPECT_DOUBLE_EQ(storedSeconds(*shown.row.predicateWithSubpredicates({})).first, c.seconds);
    }
    // The two figures of the edge cases.
    RelativeRow twelve;
    // 12 months store 12 × 2630016.0000000005 = 31560192.000000007 seconds. That is slightly more
    // than a year's 31557600, so the row shows 1.00008 years.
    twelve.row.setPredicate(*twelve.build("12", 5));
    EXPECT_NEAR(twelve.shownCount(), 1.00008, 1e-5);
}

// A count that makes no finite interval with its unit builds no predicate; the largest that does, builds one.
TEST(LXRelativeDatePredicateEditorRowTemplate, RefusesAnIntervalThatIsNotFinite) {
    // 1e305 years is about 3.2e312 seconds, past the largest double, so that count is refused in
    // both directions and when negated. 1e303 years, about 3.2e310, is refused too. 1e300 months,
    // about 2.6e306, and 1e305 seconds stay finite and are built.
    const struct {
        const char *count;
        int unit;
        bool future;
        bool built;
    } cases[] = {
        {"1e305", 6, false, false}, {"1e305", 6, true, false}, {"-1e305", 6, false, false},
        {"1e300", 5, false, true},  {"1e305", 0, false, true}, {"1e303", 6, true, false},
    };
    for (const auto &c : cases) {
        RelativeRow row;
        const auto predicate = row.build(c.count, c.unit, c.future);
        // A refused interval gives a null predicate instead of one that holds infinity.
        EXPECT_EQ(predicate != nullptr, c.built) << c.count << " " << c.unit;
        if (predicate != nullptr) {
            EXPECT_TRUE(std::isfinite(storedSeconds(*predicate).first)) << c.count;
        }
    }
}

TEST(LXRelativeDatePredicateEditorRowTemplate, Matching) {
    // Only date_added is a key of this row, so the "other key" case on last_played scores 0.
    LXRelativeDatePredicateEditorRowTemplate row({key("date_added")});
    const struct {
        const char *name;
        std::shared_ptr<const NSPredicate> predicate;
        double match;
    } cases[] = {
        {"in the last", compare("date_added", Op::greaterThan, relative("from:subtract:", Value(60.0))), greatest},
        {"in the next", compare("date_added", Op::lessThan, relative("add:to:", Value(60.0))), greatest},
        {"equal to, any operator", compare("date_added", Op::equalTo, relative("from:subtract:", Value(60.0))),
         greatest},
        {"integer seconds", compare("date_added", Op::greaterThan, relative("add:to:", Value(std::int64_t{5}))),
         greatest},
        {"NaN", compare("date_added", Op::greaterThan, relative("from:subtract:", Value(std::nan("")))), 0},
        {"infinity",
         compare("date_added", Op::greaterThan,
                 relative("from:subtract:", Value(std::numeric_limits<double>::infinity()))),
         0},
        {"text seconds", compare("date_added", Op::greaterThan, relative("from:subtract:", Value("60"))), 0},
        {"nil seconds", compare("date_added", Op::greaterThan, relative("from:subtract:", std::nullopt)), 0},
        {"other key", compare("last_played", Op::greaterThan, relative("from:subtract:", Value(60.0))), 0},
        {"plain date", compare("date_added", Op::greaterThan, constant(Value(foundation::Date(1)))), 0},
        {"other function", compare("date_added", Op::greaterThan, relative("multiply:by:", Value(60.0))), 0},
        {"outer cast without arguments",
         compare("date_added", Op::greaterThan, NSExpression::expressionForFunction("castObject:toType:", {})), 0},
        {"inner cast of no call",
         compare(
             "date_added", Op::greaterThan,
             NSExpression::expressionForFunction(
                 "castObject:toType:",
                 {NSExpression::expressionForFunction(
                      "from:subtract:", {NSExpression::expressionForFunction(
                                             "castObject:toType:", {constant(Value(1)), constant(Value("NSNumber"))}),
                                         constant(Value(60.0))}),
                  constant(Value("NSDate"))})),
         0},
        {"compound",
         NSCompoundPredicate::andPredicateWithSubpredicates(
             {compare("date_added", Op::greaterThan, relative("from:subtract:", Value(60.0)))}),
         0},
    };
    // The operator is ignored, and integer seconds count like a double. NaN, infinite, text or nil
    // seconds all score 0. So do a different function, a missing cast argument, an inner cast of a
    // constant instead of now(), and a compound.
    for (const auto &c : cases)
        EXPECT_EQ(row.matchForPredicate(*c.predicate), c.match) << c.name;
}

class BetweenRow {
public:
    // track_number and rating are the only keys of this row, so play_count in MatchingAndShowing
    // scores 0.
    BetweenRow() : row(LXBetweenIntegersPredicateEditorRowTemplate({key("track_number"), key("rating")})) {}
    std::shared_ptr<const NSPredicate> build(const char *minimum, const char *maximum) {
        row.minimumValueTextField()->setStringValue(minimum);
        row.maximumValueTextField()->setStringValue(maximum);
        return row.predicateWithSubpredicates({});
    }
    LXBetweenIntegersPredicateEditorRowTemplate row;
};

// The between row's stored shape: a key compared with one constant, an array of two integers.
std::shared_ptr<const NSPredicate> between(const char *name, Value value, Op type = Op::between) {
    return compare(name, type, constant(std::move(value)));
}

TEST(LXBetweenIntegersPredicateEditorRowTemplate, Views) {
    BetweenRow r;
    const auto views = r.row.templateViews();
    // Key pop-up slot, an operator pop-up, minimum field, the "and" label and maximum field.
    ASSERT_EQ(views.size(), 5u);
    EXPECT_EQ(views[2], r.row.minimumValueTextField());
    EXPECT_EQ(dynamic_cast<appkit::TextField &>(*views[3]).stringValue(), "and");
    EXPECT_EQ(views[4], r.row.maximumValueTextField());
    // templateViews returns the same widgets each time, so the fields that build() fills are the
    // ones the predicate is read from.
    EXPECT_EQ(r.row.templateViews(), views) << "asking again makes nothing new";
    // The operator pop-up holds a single item.
    EXPECT_EQ(dynamic_cast<appkit::PopUpButton &>(*views[1]).numberOfItems(), 1);
}

TEST(LXBetweenIntegersPredicateEditorRowTemplate, Building) {
    const struct {
        const char *minimum;
        const char *maximum;
        std::int64_t low;
        std::int64_t high;
    } cases[] = {{"1", "10", 1, 10},
                 {"10", "1", 10, 1},
                 {"abc", "7", 0, 7},
                 {"", "-3", 0, -3},
                 {"12 tracks", "99999999999999999999", 12, std::numeric_limits<std::int64_t>::max()}};
    // The cases show how text becomes each bound. Leading digits are kept, so "12 tracks" gives
    // 12. Text without digits, or empty text, gives 0. A value past the int64 range is clamped to
    // its maximum. A minimum above the maximum stays as typed, not swapped.
    for (const auto &c : cases) {
        BetweenRow r;
        const auto predicate = r.build(c.minimum, c.maximum);
        EXPECT_TRUE(predicate->isEqual(*between("track_number", Value(foundation::Array{Value(c.low), Value(c.high)}))))
            << predicate->predicateFormat();
    }
}

TEST(LXBetweenIntegersPredicateEditorRowTemplate, MatchingAndShowing) {
    const auto pair = [](Value a, Value b) { return Value(foundation::Array{std::move(a), std::move(b)}); };
    const struct {
        const char *name;
        std::shared_ptr<const NSPredicate> predicate;
        double match;
    } cases[] = {
        {"between", between("track_number", pair(3, 7)), greatest},
        {"any operator", between("rating", pair(3, 7), Op::equalTo), greatest},
        {"three integers", between("rating", Value(foundation::Array{Value(1), Value(2), Value(3)})), 0},
        {"two reals", between("rating", pair(1.5, 2.5)), 0},
        {"one integer", between("rating", Value(foundation::Array{Value(1)})), 0},
        {"an integer", between("rating", Value(3)), 0},
        {"a foreign key", between("play_count", pair(3, 7)), 0},
        {"a key path on the right", compare("rating", Op::between, key("track_number")), 0},
    };
    // Only a constant array of exactly two integers on a key of the row scores; the operator is
    // ignored, as for the relative row.
    for (const auto &c : cases)
        EXPECT_EQ(BetweenRow().row.matchForPredicate(*c.predicate), c.match) << c.name;

    BetweenRow shown;
    // The stored operator is not kept: built again, the row gives between.
    shown.row.setPredicate(*between("rating", pair(3, 7), Op::equalTo));
    EXPECT_EQ(shown.row.minimumValueTextField()->stringValue(), "3");
    EXPECT_EQ(shown.row.maximumValueTextField()->stringValue(), "7");
    EXPECT_TRUE(shown.row.predicateWithSubpredicates({})->isEqual(*between("rating", pair(3, 7))))
        << "built again, the row gives the between operator";
    // Fewer than two integers leave both fields at 0.
    shown.row.setPredicate(*between("rating", Value(foundation::Array{Value(4)})));
    // Both fields are reset, not left at the 3 and 7 shown before.
    EXPECT_EQ(shown.row.minimumValueTextField()->stringValue(), "0");
    EXPECT_EQ(shown.row.maximumValueTextField()->stringValue(), "0");
}

TEST(LXSmartPlaylistEditorTemplates, TheEditorPicksTheCustomRowsOverThePlatformsOnes) {
    appkit::PredicateEditor editor;
    // The cases below expect text at index 1, integer at 2, date at 3, relative date at 4 and
    // between at 5.
    editor.setRowTemplates(LXSmartPlaylistEditorViewController::rowTemplates());
    const struct {
        const char *name;
        std::shared_ptr<const NSPredicate> predicate;
        std::size_t templateIndex;
    } cases[] = {
        {"relative over date", compare("date_added", Op::greaterThan, relative("from:subtract:", Value(60.0))), 4},
        {"plain date", compare("date_added", Op::greaterThan, constant(Value(foundation::Date(5)))), 3},
        {"between over integer", between("track_number", Value(foundation::Array{Value(1), Value(10)})), 5},
        {"integer", compare("track_number", Op::greaterThan, constant(Value(3))), 2},
        {"text", compare("genre_name", Op::beginsWith, constant(Value("Ja"))), 1},
    };
    const auto templates = editor.rowTemplates();
    for (const auto &c : cases) {
        // A relative date and a between must be shown by the custom rows at 4 and 5. A plain date
        // and a plain integer, which those rows score 0, stay with 3 and 2.
        ASSERT_TRUE(editor.setObjectValue(c.predicate)) << c.name;
        const auto *shown = editor.templateForRow(0);
        // typeid alone does not separate templates of one class, so the right expression's
        // attribute type is compared as well.
        EXPECT_EQ(typeid(*shown), typeid(*templates[c.templateIndex])) << c.name;
        EXPECT_EQ(shown->rightExpressionAttributeType(), templates[c.templateIndex]->rightExpressionAttributeType())
            << c.name;
        // Reading back must give an equal predicate, so the chosen row loses nothing of it.
        EXPECT_TRUE(editor.objectValue()->isEqual(*c.predicate))
            << c.name << ": " << editor.objectValue()->predicateFormat();
    }
}

} // namespace
