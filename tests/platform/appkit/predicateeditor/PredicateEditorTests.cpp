/*
 * Tests PredicateEditor, which shows an NSPredicate tree as rows made from row templates, and
 * PredicateEditorRowTemplate's matching and parsing of typed values. The fixture installs one
 * compound template for and, or and not and four comparison templates over string, integer, date
 * and double keys, then shows the editor with a Target that counts its actions. The root compound
 * is itself a row, so an and over one comparison shows two rows. Tests set predicates with set,
 * which asserts they are accepted, press the rows' add and remove buttons or change their pop-ups,
 * then check row counts, nesting levels, the action count and the predicate read back with
 * objectValue.
 */
#include "platform/appkit/PredicateEditor.h"
#include "platform/appkit/PredicateEditorRowTemplate.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "tests/support/UITest.h"

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using appkit::PredicateEditor;
using appkit::PredicateEditorRowTemplate;
using foundation::NSComparisonPredicate;
using foundation::NSComparisonPredicateModifier;
using foundation::NSComparisonPredicateOptions;
using foundation::NSCompoundPredicate;
using foundation::NSCompoundPredicateType;
using foundation::NSExpression;
using foundation::NSPredicate;
using foundation::NSPredicateOperatorType;
using foundation::Value;
using Op = NSPredicateOperatorType;
using Type = PredicateEditorRowTemplate::AttributeType;

// The keys keep the order they are given in, which the key pop-up later lists in.
PredicateEditorRowTemplate::Expressions keys(std::initializer_list<const char *> names) {
    PredicateEditorRowTemplate::Expressions expressions;
    for (const char *name : names)
        expressions.push_back(NSExpression::expressionForKeyPath(name));
    return expressions;
}

// Builds key-path on the left, constant on the right, with the direct modifier; the value may be
// empty.
std::shared_ptr<const NSPredicate> compare(const char *key, Op type, std::optional<Value> value) {
    return NSComparisonPredicate::predicateWithLeftExpression(
        NSExpression::expressionForKeyPath(key), NSExpression::expressionForConstantValue(std::move(value)),
        NSComparisonPredicateModifier::direct, type);
}

std::shared_ptr<PredicateEditorRowTemplate> comparisonTemplate(std::initializer_list<const char *> names, Type type,
                                                               std::vector<Op> operators) {
    // Comparison templates here all use the direct modifier and no options, so they differ only in
    // keys, value type and operators.
    return std::make_shared<PredicateEditorRowTemplate>(keys(names), type, NSComparisonPredicateModifier::direct,
                                                        std::move(operators), NSComparisonPredicateOptions::none);
}

// Counts the editor's actions.
class Target : public appkit::Object {
public:
    Target() {
        // Registered under the same selector the fixture gives the editor as its action, so each
        // action the editor sends adds one.
        setActionHandler("predicateChanged:", [this](appkit::Object *) { ++changes; });
    }
    int changes = 0;
};

// A template that answers every comparison of its keys with a fixed match, to see which one the editor picks.
class FixedMatchTemplate : public PredicateEditorRowTemplate {
public:
    FixedMatchTemplate(double match, std::string name)
        : PredicateEditorRowTemplate(keys({"title"}), Type::string, NSComparisonPredicateModifier::direct,
                                     {Op::equalTo}, NSComparisonPredicateOptions::none),
          match_(match), name_(std::move(name)) {}
    // Gives its fixed match for any comparison predicate and 0 for anything else, compounds
    // included.
    double matchForPredicate(const NSPredicate &predicate) const override {
        return dynamic_cast<const NSComparisonPredicate *>(&predicate) ? match_ : 0;
    }
    // Copies keep match and name, so a row made from a copy still tells which template it came
    // from.
    std::unique_ptr<PredicateEditorRowTemplate> copy() const override {
        return std::make_unique<FixedMatchTemplate>(match_, name_);
    }
    const std::string &name() const { return name_; }

private:
    double match_;
    std::string name_;
};

class PredicateEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor.setRowTemplates({
            std::make_shared<PredicateEditorRowTemplate>(std::vector<NSCompoundPredicateType>{
                NSCompoundPredicateType::andPredicateType, NSCompoundPredicateType::orPredicateType,
                NSCompoundPredicateType::notPredicateType}),
            comparisonTemplate({"title", "artist_name"}, Type::string,
                               {Op::equalTo, Op::notEqualTo, Op::like, Op::contains}),
            comparisonTemplate({"rating", "play_count"}, Type::integer64, {Op::equalTo, Op::greaterThan}),
            comparisonTemplate({"date_added"}, Type::date, {Op::lessThan, Op::greaterThan}),
            comparisonTemplate({"duration"}, Type::doubleType, {Op::greaterThan}),
        });
        // The action and target are set before the editor is shown, so changes counts every action
        // from the first row shown.
        editor.setAction("predicateChanged:");
        editor.setTarget(&target);
        editor.resize(600, 400);
        editor.show();
    }
    void set(const std::shared_ptr<const NSPredicate> &predicate) {
        std::string error;
        // On refusal the editor's error text is shown with the failure.
        ASSERT_TRUE(editor.setObjectValue(predicate, &error)) << error;
    }
    // Takes addButtonOfRow or removeButtonOfRow as a member pointer, clicks that row's button with
    // the given modifiers, and runs the event loop so the rows are rebuilt before the next check.
    void click(int row, QAbstractButton *(PredicateEditor::*button)(int) const,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QAbstractButton *b = (editor.*button)(row);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, modifiers);
        test_support::runUntilIdle();
    }
    // Every compound in the tree has subpredicates.
    static bool noEmptyCompound(const NSPredicate &predicate) {
        const auto *compound = dynamic_cast<const NSCompoundPredicate *>(&predicate);
        if (compound == nullptr)
            return true;
        if (compound->subpredicates().empty())
            return false;
        for (const auto &sub : compound->subpredicates())
            if (!noEmptyCompound(*sub))
                return false;
        return true;
    }

    PredicateEditor editor;
    Target target;
    // Bound to the target's counter, which is declared and built before this reference.
    int &changes = target.changes;
};

TEST_F(PredicateEditorTest, ShowsEveryKindOfRowAndGivesTheSamePredicateBack) {
    const auto predicate = NSCompoundPredicate::andPredicateWithSubpredicates({
        compare("title", Op::contains, Value("Blue")),
        compare("rating", Op::greaterThan, Value(std::int64_t{3})),
        compare("date_added", Op::lessThan, Value(foundation::Date(700000000))),
        compare("duration", Op::greaterThan, Value(90.5)),
        NSCompoundPredicate::predicateWithType(NSCompoundPredicateType::notPredicateType,
                                               {compare("artist_name", Op::equalTo, Value("A")),
                                                compare("play_count", Op::equalTo, Value(std::int64_t{0}))}),
    });
    set(predicate);
    // The root, four comparisons, the not row and its two comparisons make 8 rows, with the not at
    // level 1 and its comparisons at level 2.
    EXPECT_EQ(editor.numberOfRows(), 8);
    EXPECT_EQ(editor.nestingLevelOfRow(0), 0);
    EXPECT_EQ(editor.nestingLevelOfRow(5), 1);
    EXPECT_EQ(editor.nestingLevelOfRow(6), 2);
    EXPECT_EQ(changes, 0) << "a value set by code sends nothing";
    EXPECT_TRUE(editor.objectValue()->isEqual(*predicate)) << editor.objectValue()->predicateFormat();

    // Through an archive and back into another editor's rows.
    std::shared_ptr<foundation::NSError> error;
    // The editor's predicate goes through a keyed archive and back, then is set again and must
    // still give the same predicate and rows.
    const auto data = foundation::NSKeyedArchiver::archivedDataWithRootObject(*editor.objectValue(), &error);
    ASSERT_TRUE(data) << (error ? error->localizedDescription() : "");
    const auto back = foundation::NSKeyedUnarchiver::unarchivedObjectOfClass<NSPredicate>(*data, &error);
    ASSERT_NE(back, nullptr);
    set(back);
    EXPECT_TRUE(editor.objectValue()->isEqual(*predicate));
    EXPECT_EQ(editor.numberOfRows(), 8);
}

TEST_F(PredicateEditorTest, RefusesWhatNoTemplateShowsWholeAndKeepsItsRows) {
    set(NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value(""))}));
    const struct {
        const char *name;
        std::shared_ptr<const NSPredicate> predicate;
    } cases[] = {
        {"unknown key", NSCompoundPredicate::andPredicateWithSubpredicates(
                            {compare("title", Op::equalTo, Value("a")), compare("bpm", Op::equalTo, Value(""))})},
        {"operator of no template", compare("title", Op::beginsWith, Value("a"))},
        {"constant of another kind", compare("rating", Op::equalTo, Value("three"))},
        {"empty compound", NSCompoundPredicate::andPredicateWithSubpredicates({})},
        {"true predicate", NSPredicate::predicateWithValue(true)},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(editor.setObjectValue(c.predicate, &error)) << c.name;
        EXPECT_EQ(error, "No row template matches the predicate") << c.name;
        EXPECT_EQ(editor.numberOfRows(), 2) << c.name;
    }
}

TEST(PredicateEditorMatch, TheHighestMatchAboveZeroWinsAndTheFirstOnATie) {
    const struct {
        std::vector<double> matches;
        int chosen; // -1: refused
    } cases[] = {{{0.5, 0.7}, 1}, {{0.7, 0.5}, 0}, {{0.5, 0.5}, 0}, {{0, 0.1}, 1}, {{0, 0}, -1}};
    for (const auto &c : cases) {
        PredicateEditor editor;
        std::vector<std::shared_ptr<PredicateEditorRowTemplate>> templates;
        for (std::size_t i = 0; i < c.matches.size(); ++i)
            templates.push_back(std::make_shared<FixedMatchTemplate>(c.matches[i], std::to_string(i)));
        editor.setRowTemplates(templates);
        const bool shown = editor.setObjectValue(compare("title", Op::equalTo, Value("x")));
        EXPECT_EQ(shown, c.chosen >= 0);
        if (shown) {
            EXPECT_EQ(dynamic_cast<FixedMatchTemplate *>(editor.templateForRow(0))->name(), std::to_string(c.chosen));
        }
    }
}

TEST_F(PredicateEditorTest, AddingRowsByTheButtonsAndWithAltANestedCompound) {
    set(NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value(""))}));
    // Each press of an add button sends one action; adding under row 1 makes three rows.
    click(1, &PredicateEditor::addButtonOfRow);
    EXPECT_EQ(editor.numberOfRows(), 3);
    EXPECT_EQ(changes, 1);
    click(0, &PredicateEditor::addButtonOfRow);
    EXPECT_EQ(editor.numberOfRows(), 4);
    EXPECT_EQ(editor.nestingLevelOfRow(1), 1);
    // Alt on the add button adds a compound holding one new comparison, two rows at once, so 4
    // becomes 6 with the compound at row 4 and its comparison one level deeper.
    click(3, &PredicateEditor::addButtonOfRow, Qt::AltModifier);
    ASSERT_EQ(editor.numberOfRows(), 6);
    EXPECT_TRUE(editor.templateForRow(4)->isCompound());
    EXPECT_EQ(editor.nestingLevelOfRow(5), 2);
    EXPECT_EQ(changes, 3);
    // New rows take the first comparison template, at its first key and operator with an empty value.
    const auto value = editor.objectValue();
    const auto *root = dynamic_cast<const NSCompoundPredicate *>(value.get());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->subpredicates().size(), 4u);
    // Every comparison here is title equal to the empty string, the starting one and the added
    // ones alike, so only the compound shape of the last subpredicate tells the rows apart.
    EXPECT_TRUE(root->subpredicates()[0]->isEqual(*compare("title", Op::equalTo, Value(""))));
    EXPECT_TRUE(root->subpredicates()[3]->isEqual(
        *NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value(""))})));
}

TEST_F(PredicateEditorTest, RemovingRowsOneByOneNeverLeavesAnEmptyCompound) {
    set(NSCompoundPredicate::andPredicateWithSubpredicates({
        compare("title", Op::equalTo, Value("a")),
        NSCompoundPredicate::orPredicateWithSubpredicates({compare("rating", Op::equalTo, Value(std::int64_t{1})),
                                                           NSCompoundPredicate::notPredicateWithSubpredicate(compare(
                                                               "rating", Op::equalTo, Value(std::int64_t{2})))}),
        compare("title", Op::equalTo, Value("b")),
    }));
    // The root, a, the or, its rating, the not, its rating and b make 7 rows.
    ASSERT_EQ(editor.numberOfRows(), 7);
    // Always the deepest, last row, then whatever is last.
    int expectedChanges = 0;
    // Keeps removing the last row while its remove button is enabled; each removal must send one
    // action and leave no compound without subpredicates.
    while (editor.removeButtonOfRow(editor.numberOfRows() - 1)->isEnabled()) {
        const int before = editor.numberOfRows();
        click(editor.numberOfRows() - 1, &PredicateEditor::removeButtonOfRow);
        ++expectedChanges;
        EXPECT_LT(editor.numberOfRows(), before);
        EXPECT_EQ(changes, expectedChanges);
        EXPECT_TRUE(noEmptyCompound(*editor.objectValue())) << editor.objectValue()->predicateFormat();
    }
    // The root keeps one row: its last row's removal is refused, as is the root's own.
    EXPECT_EQ(editor.numberOfRows(), 2);
    EXPECT_FALSE(editor.removeButtonOfRow(0)->isEnabled());
    // Clicking the disabled button of the last comparison changes nothing.
    editor.removeButtonOfRow(1)->click();
    EXPECT_EQ(editor.numberOfRows(), 2);
    EXPECT_TRUE(editor.objectValue()->isEqual(
        *NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value("a"))})));
}

TEST_F(PredicateEditorTest, RemovingANestedCompoundsLastRowRemovesTheCompound) {
    set(NSCompoundPredicate::andPredicateWithSubpredicates({
        compare("title", Op::equalTo, Value("a")),
        NSCompoundPredicate::orPredicateWithSubpredicates({compare("rating", Op::equalTo, Value(std::int64_t{1}))}),
    }));
    // Row 3 is the or's only comparison; removing it removes the or as well, leaving root and a.
    click(3, &PredicateEditor::removeButtonOfRow);
    EXPECT_EQ(editor.numberOfRows(), 2);
    EXPECT_TRUE(editor.objectValue()->isEqual(
        *NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value("a"))})));
}

TEST_F(PredicateEditorTest, NoneOverSeveralRowsIsOneNotOverAllOfThem) {
    set(NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value("a"))}));
    click(1, &PredicateEditor::addButtonOfRow);
    auto *type = dynamic_cast<appkit::PopUpButton *>(editor.templateForRow(0)->templateViews()[0]);
    ASSERT_NE(type, nullptr);
    // Switching the root to not over two rows gives one not over both, true only when none of them
    // holds: title a fails the first comparison, title b holds neither a nor the empty string of
    // the new row.
    type->selectItemWithTag(static_cast<int>(NSCompoundPredicateType::notPredicateType));
    const auto value = editor.objectValue();
    const auto *none = dynamic_cast<const NSCompoundPredicate *>(value.get());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->compoundPredicateType(), NSCompoundPredicateType::notPredicateType);
    EXPECT_EQ(none->subpredicates().size(), 2u);
    EXPECT_FALSE(none->evaluateWithObject({{"title", Value("a")}}));
    EXPECT_TRUE(none->evaluateWithObject({{"title", Value("b")}}));
}

TEST_F(PredicateEditorTest, ChoosingAKeyOfAnotherTemplateMovesTheRowToIt) {
    set(NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value("a"))}));
    auto *key = dynamic_cast<appkit::PopUpButton *>(editor.templateForRow(1)->templateViews()[0]);
    ASSERT_NE(key, nullptr);
    // Every key of every comparison template, in the templates' order.
    std::vector<std::string> titles;
    for (int i = 0; i < key->numberOfItems(); ++i)
        titles.push_back(key->itemAtIndex(i)->title());
    // The pop-up of one comparison row lists the keys of every comparison template, in template
    // order.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"title", "artist_name", "rating", "play_count", "date_added", "duration"}));
    key->setFocus();
    // Setting the index and emitting activated together stand for a user's choice; index 3 is
    // play_count, so the row moves to the integer template and one action is sent.
    key->setCurrentIndex(3);
    Q_EMIT key->activated(3);
    test_support::runUntilIdle();
    EXPECT_EQ(editor.templateForRow(1)->rightExpressionAttributeType(), Type::integer64);
    EXPECT_EQ(changes, 1);
    auto *value = dynamic_cast<appkit::TextField *>(editor.templateForRow(1)->templateViews()[2]);
    ASSERT_NE(value, nullptr);
    // The value field reads "12 plays" by its leading integer, 12, and the operator is the integer
    // template's first, equal to.
    value->setStringValue("12 plays");
    EXPECT_TRUE(editor.objectValue()->isEqual(*NSCompoundPredicate::andPredicateWithSubpredicates(
        {compare("play_count", Op::equalTo, Value(std::int64_t{12}))})));
}

TEST_F(PredicateEditorTest, TitlesComeFromTheFormattingTableWithTheEnglishFallback) {
    foundation::Bundle::setLocalizedStrings("PredicateEditorTests", {{"artist_name", "Interprète"}, {"is", "est"}});
    editor.setFormattingStringsFilename("PredicateEditorTests", {{"title", "Title"}, {"artist_name", "Artist"}});
    set(NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value("a"))}));
    auto *key = dynamic_cast<appkit::PopUpButton *>(editor.templateForRow(1)->templateViews()[0]);
    auto *op = dynamic_cast<appkit::PopUpButton *>(editor.templateForRow(1)->templateViews()[1]);
    ASSERT_TRUE(key && op);
    // Titles the formatting table gives are used, but for artist_name the localized string beats
    // the table's own; the operator title "is" is localized, while "is not", with no entry, stays
    // English.
    EXPECT_EQ(key->itemAtIndex(0)->title(), "Title");
    EXPECT_EQ(key->itemAtIndex(1)->title(), "Interprète");
    EXPECT_EQ(op->itemAtIndex(0)->title(), "est");
    EXPECT_EQ(op->itemAtIndex(1)->title(), "is not");
    // The localized strings are cleared so later tests see the English titles.
    foundation::Bundle::setLocalizedStrings("PredicateEditorTests", {});
}

TEST_F(PredicateEditorTest, NotEditableDisablesTheRows) {
    set(NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value("a"))}));
    editor.setEditable(false);
    EXPECT_FALSE(editor.rowViewAtIndex(1)->isEnabled());
    // With editing off the add button does nothing, so the row count stays 2; turning it back on
    // enables the rows again.
    click(1, &PredicateEditor::addButtonOfRow);
    EXPECT_EQ(editor.numberOfRows(), 2);
    editor.setEditable(true);
    EXPECT_TRUE(editor.rowViewAtIndex(1)->isEnabled());
}

TEST(PredicateEditorRowTemplateValues, LeadingIntegersAndNumbers) {
    // Leading spaces and a sign are skipped and parsing stops at the first character that does not
    // fit: " -7 tracks" gives -7, integers beyond 64 bits clamp to the nearest limit, and an
    // exponent too large, as in "1e999", gives integer 1 and number 0.
    const struct {
        const char *text;
        std::int64_t integer;
        double number;
    } cases[] = {
        {"", 0, 0},
        {"abc", 0, 0},
        {"42", 42, 42},
        {" -7 tracks", -7, -7},
        {"+3", 3, 3},
        {"1.5", 1, 1.5},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max(), 1e20},
        {"-99999999999999999999", std::numeric_limits<std::int64_t>::min(), -1e20},
        {"-", 0, 0},
        {"nan", 0, 0},
        {"1e999", 1, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PredicateEditorRowTemplate::leadingInteger(c.text), c.integer) << c.text;
        EXPECT_EQ(PredicateEditorRowTemplate::leadingNumber(c.text), c.number) << c.text;
    }
}

TEST(PredicateEditorRowTemplateValues, MatchNeedsTheConstantsKind) {
    const auto text = comparisonTemplate({"title"}, Type::string, {Op::equalTo});
    const auto integer = comparisonTemplate({"rating"}, Type::integer64, {Op::equalTo});
    const auto date = comparisonTemplate({"date_added"}, Type::date, {Op::equalTo});
    // A template matches at 0.5 only when key, operator and the kind of constant all fit; a whole
    // number for a string key, 1.5 for an integer key, a double for a date key or an operator the
    // template lacks give 0.
    EXPECT_EQ(text->matchForPredicate(*compare("title", Op::equalTo, Value("a"))), 0.5);
    EXPECT_EQ(text->matchForPredicate(*compare("title", Op::equalTo, Value(std::int64_t{1}))), 0);
    EXPECT_EQ(text->matchForPredicate(*compare("title", Op::notEqualTo, Value("a"))), 0);
    EXPECT_EQ(integer->matchForPredicate(*compare("rating", Op::equalTo, Value(std::int64_t{1}))), 0.5);
    EXPECT_EQ(integer->matchForPredicate(*compare("rating", Op::equalTo, Value(1.5))), 0);
    EXPECT_EQ(date->matchForPredicate(*compare("date_added", Op::equalTo, Value(foundation::Date(1)))), 0.5);
    EXPECT_EQ(date->matchForPredicate(*compare("date_added", Op::equalTo, Value(1.0))), 0);
    // A date row shows local time and gives the same instant back.
    date->setPredicate(*compare("date_added", Op::equalTo, Value(foundation::Date(700000000))));
    // Shown by the date row and read back with no subpredicates, the predicate must hold the same
    // instant it was given.
    EXPECT_TRUE(date->predicateWithSubpredicates({})->isEqual(
        *compare("date_added", Op::equalTo, Value(foundation::Date(700000000)))));
}

} // namespace
