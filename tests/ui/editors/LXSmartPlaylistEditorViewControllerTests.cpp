/*
 * Tests the smart playlist editor sheet, presented from a view controller that fills an active
 * window. The fixture records each completion handler call in calls. Its helpers click and type
 * through real Qt events, send actions, read heights in rows once the resize animation ends, and
 * save light and dark screenshots. The tests cover a new and a stored playlist, when OK is
 * enabled, what OK hands over, the digits-only maximum field, cancelling, and the scroll view's
 * cap of ten rows. They also cover reporting predicates that cannot be shown, a round trip of
 * every kind of row and the refusal of a relative date too far away. A subclass adds a real
 * collection schema and runs what the sheet hands over through the smart playlist's SQL
 * evaluation.
 */
#include "ui/editors/LXSmartPlaylistEditorViewController.h"

#include "ui/editors/LXEditorInterfaces.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/PredicateEditor.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/log/Logger.h"
#include "tests/support/UITest.h"
#include "ui/editors/LXBetweenIntegersPredicateEditorRowTemplate.h"
#include "ui/editors/LXRelativeDatePredicateEditorRowTemplate.h"

#include "library/LXCollection.h"
#include "library/LXSQLiteExpression.h"
#include "tests/library/support/LibraryFixture.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using appkit::ControlStateValue;
using foundation::NSComparisonPredicate;
using foundation::NSCompoundPredicate;
using foundation::NSExpression;
using foundation::NSPredicate;
using foundation::Value;
using Op = foundation::NSPredicateOperatorType;

// One completion handler call: the five values the sheet hands over on OK.
struct Call {
    std::string title;
    std::shared_ptr<const NSPredicate> predicate;
    std::optional<std::int64_t> maximumResults;
    std::optional<std::int64_t> selectionCriterion;
    std::optional<bool> automaticallyUpdates;
};

std::shared_ptr<const NSPredicate> compare(const char *key, Op type, std::optional<Value> value) {
    return NSComparisonPredicate::predicateWithLeftExpression(
        NSExpression::expressionForKeyPath(key), NSExpression::expressionForConstantValue(std::move(value)),
        foundation::NSComparisonPredicateModifier::direct, type);
}

// A failed archive fails the test and yields empty Data, so the caller still has something to
// load.
foundation::Data archive(const NSPredicate &predicate) {
    foundation::NSErrorPtr error;
    auto data = foundation::NSKeyedArchiver::archivedDataWithRootObject(predicate, &error);
    EXPECT_TRUE(data.has_value());
    return data.value_or(foundation::Data());
}

// An AND over `count` title rows.
std::shared_ptr<const NSPredicate> titleRows(int count) {
    NSCompoundPredicate::Subpredicates rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(compare("title", Op::contains, Value("t" + std::to_string(i))));
    return NSCompoundPredicate::andPredicateWithSubpredicates(rows);
}

// A stored playlist with id 1 and a fresh UUID; only title, predicate data, maximum, criterion and
// automatic updates vary in these tests.
LXSmartPlaylist record(std::string title, std::optional<foundation::Data> predicate,
                       std::optional<std::int64_t> maximum = std::nullopt,
                       std::optional<LXSmartPlaylistSelectionCriteria> criterion = std::nullopt,
                       std::optional<bool> updates = std::nullopt) {
    return LXSmartPlaylist(1, foundation::UUID(), std::move(title), std::nullopt, std::nullopt, std::move(predicate),
                           maximum, criterion, updates, false, std::nullopt);
}

class SmartPlaylistEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TestAnswers holds queued alert answers and the recorded presentations; resetting keeps
        // one test's alerts out of the next.
        appkit::TestAnswers::reset();
        // Makes "LXSmartPlaylistEditor" instantiable by name in open().
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        windowController->setContentViewController(presenter);
        windowController->window()->resize(900, 700);
        // The window must be active for the mouse and key events sent by clickOn and type to
        // arrive.
        ASSERT_TRUE(test_support::activate(windowController->window()));
    }
    void TearDown() override {
        // A sheet still presented when the test ends is dismissed, so the next test starts without
        // one.
        if (sheet && sheet->presentingViewController())
            presenter->dismissViewController(sheet);
        test_support::runUntilIdle();
        appkit::TestAnswers::reset();
    }

    // Opens a sheet on the playlist, or a new one for nullopt, and waits until it is visible and
    // its window is active.
    void open(std::optional<LXSmartPlaylist> playlist = std::nullopt) {
        sheet = appkit::InterfaceRegistry::shared().instantiate<LXSmartPlaylistEditorViewController>(
            "LXSmartPlaylistEditor");
        ASSERT_NE(sheet, nullptr);
        sheet->setSmartPlaylist(std::move(playlist));
        // Captures this, so calls gathers the calls of every sheet opened in a test until the test
        // clears it.
        sheet->setCompletionHandler([this](const std::string &title, std::shared_ptr<const NSPredicate> predicate,
                                           std::optional<std::int64_t> maximum, std::optional<std::int64_t> criterion,
                                           std::optional<bool> updates) {
            calls.push_back({title, std::move(predicate), maximum, criterion, updates});
        });
        presenter->presentViewControllerAsSheet(sheet);
        ASSERT_TRUE(test_support::runUntil([&] { return sheet->view()->isVisible(); }));
        ASSERT_TRUE(test_support::activate(sheet->view()->window()));
    }
    QWindow *sheetWindow() { return sheet->view()->window()->windowHandle(); }
    void clickOn(QWidget *widget) {
        QWidget *top = sheet->view()->window();
        // QTest sends clicks to the window handle, so the widget's centre is first mapped into
        // top-level window coordinates.
        QTest::mouseClick(sheetWindow(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
        test_support::runUntilIdle();
    }
    void type(QWidget *field, const QString &text) {
        // The click gives the field focus. Each character is then sent as a Latin-1 key, so text
        // outside Latin-1 cannot be typed this way.
        clickOn(field);
        for (const QChar character : text)
            QTest::keyClick(sheetWindow(), character.toLatin1());
        test_support::runUntilIdle();
    }
    bool send(const char *action) {
        // No target and the OK button as sender; returns whether some receiver took the action.
        const bool sent = appkit::ActionRouter::sendAction(action, nullptr, sheet->okButton());
        test_support::runUntilIdle();
        return sent;
    }
    // The editor's and the scroll view's heights in rows, once the animation has reached its end.
    std::pair<int, int> heightsInRows() {
        auto *editor = sheet->predicateEditor();
        // The editor animates its resizing, so the counts are read only once its height reaches
        // numberOfRows × rowHeight; runUntil fails the test if it never does.
        const int target = editor->numberOfRows() * editor->rowHeight();
        EXPECT_TRUE(test_support::runUntil([&] { return editor->height() == target; }));
        // The frame is drawn on both sides, hence twice its width comes off first. With 12 rows
        // the editor is 12 rows tall and the scroll view 10.
        const int frame = 2 * sheet->predicateEditorScrollView()->frameWidth();
        return {editor->height() / editor->rowHeight(),
                (sheet->predicateEditorScrollView()->height() - frame) / editor->rowHeight()};
    }
    void shoot(const std::string &name) {
        test_support::runUntilIdle();
        // Saves the window once in each appearance, with a -light or -dark suffix on the name.
        for (const bool dark : {false, true}) {
            appkit::Appearance::setForWidget(sheet->view()->window(),
                                             dark ? appkit::Appearance::darkAqua() : appkit::Appearance::aqua());
            test_support::runUntilIdle();
            test_support::saveTestArtefact(sheet->view()->window()->grab().toImage(),
                                           name + (dark ? "-dark" : "-light"));
        }
    }

    std::shared_ptr<appkit::WindowController> windowController = std::make_shared<appkit::WindowController>();
    std::shared_ptr<appkit::ViewController> presenter = std::make_shared<appkit::ViewController>();
    std::shared_ptr<LXSmartPlaylistEditorViewController> sheet;
    std::vector<Call> calls;
};

TEST_F(SmartPlaylistEditorTest, ANewSmartPlaylist) {
    open();
    auto *editor = sheet->predicateEditor();
    // A new sheet starts with an AND of one title == "" row, which shows as two rows: the compound
    // row and its child.
    EXPECT_TRUE(editor->objectValue()->isEqual(
        *NSCompoundPredicate::andPredicateWithSubpredicates({compare("title", Op::equalTo, Value(""))})));
    EXPECT_EQ(heightsInRows(), std::pair(2, 2));
    EXPECT_EQ(sheet->enablePredicateEditorButton()->state(), ControlStateValue::on);
    EXPECT_TRUE(editor->isEditable());
    EXPECT_EQ(sheet->enableMaxResultsButton()->state(), ControlStateValue::off);
    EXPECT_FALSE(sheet->maxResultsTextField()->isEnabled());
    EXPECT_FALSE(sheet->selectionCriterionPopUpButton()->isEnabled());
    EXPECT_EQ(sheet->selectionCriterionPopUpButton()->titleOfSelectedItem(), "Random");
    EXPECT_EQ(sheet->enableAutomaticUpdatesButton()->state(), ControlStateValue::on);
    // OK stays disabled until a title is typed.
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    // Each criterion tag from 1 to 13 has an item in the pop-up.
    for (int tag = 1; tag <= 13; ++tag)
        EXPECT_GE(sheet->selectionCriterionPopUpButton()->indexOfItemWithTag(tag), 0) << tag;

    type(sheet->titleTextField(), "Jazz");
    EXPECT_TRUE(sheet->okButton()->isEnabled());
    shoot("smart-playlist-editor-2-rows");
    ASSERT_TRUE(send("ok:"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, "Jazz");
    EXPECT_TRUE(calls[0].predicate->isEqual(*editor->objectValue()));
    // With the limit box off, maximum and criterion are handed over as nullopt, while automatic
    // updates is true.
    EXPECT_EQ(calls[0].maximumResults, std::nullopt);
    EXPECT_EQ(calls[0].selectionCriterion, std::nullopt);
    EXPECT_EQ(calls[0].automaticallyUpdates, true);
    EXPECT_TRUE(test_support::runUntil([&] { return sheet->presentingViewController() == nullptr; }));
}

TEST_F(SmartPlaylistEditorTest, TheOKRule) {
    const struct {
        const char *title;
        bool predicate;
        bool limit;
        const char *maximum;
        bool ok;
    } cases[] = {
        {"", true, true, "25", false},  {"A", false, false, "25", false}, {"A", false, true, "0", false},
        {"A", false, true, "25", true}, {"A", false, true, "", false},    {"A", true, false, "", true},
        {"A", true, true, "0", true},   {"A", true, true, "", true},
    };
    // The table shows the rule: OK needs a non-empty title. It also needs either the predicate box
    // on, or the limit box on with a maximum other than empty or "0".
    for (const auto &c : cases) {
        open();
        sheet->titleTextField()->setStringValue(c.title);
        sheet->maxResultsTextField()->setStringValue(c.maximum);
        // The predicate box starts on and the limit box off, so one click puts each in the state
        // the case wants.
        if (!c.predicate)
            clickOn(sheet->enablePredicateEditorButton());
        if (c.limit)
            clickOn(sheet->enableMaxResultsButton());
        EXPECT_EQ(sheet->maxResultsTextField()->isEnabled(), c.limit);
        EXPECT_EQ(sheet->selectionCriterionPopUpButton()->isEnabled(), c.limit);
        EXPECT_EQ(sheet->predicateEditor()->isEditable(), c.predicate);
        // The maximum field's action makes the sheet weigh OK against the values set above.
        sheet->maxResultsTextField()->sendAction();
        EXPECT_EQ(sheet->okButton()->isEnabled(), c.ok) << c.title << " " << c.predicate << c.limit << c.maximum;
        // Dismissed so the next case's sheet is presented onto an empty presenter.
        presenter->dismissViewController(sheet);
        test_support::runUntilIdle();
    }
}

TEST_F(SmartPlaylistEditorTest, WhatOKHandsOverOfTheLimit) {
    const struct {
        bool limit;
        const char *maximum;
        int criterion;
        std::optional<std::int64_t> expectedMaximum;
        std::optional<std::int64_t> expectedCriterion;
    } cases[] = {
        {true, "0", 12, 0, 12},
        {true, "25", 6, 25, 6},
        // A limit without a maximum is no limit: no criterion either.
        {true, "", 12, std::nullopt, std::nullopt},
        {false, "25", 12, std::nullopt, std::nullopt},
    };
    // A maximum of 0 is still handed over, with its criterion, because with the predicate box on
    // OK needs no positive maximum.
    for (const auto &c : cases) {
        calls.clear();
        open();
        type(sheet->titleTextField(), "Mix");
        if (c.limit)
            clickOn(sheet->enableMaxResultsButton());
        // Nothing is typed for the empty maximum.
        if (*c.maximum != '\0')
            type(sheet->maxResultsTextField(), c.maximum);
        // The criterion is chosen even with the limit off, to show that it is dropped then.
        sheet->selectionCriterionPopUpButton()->selectItemWithTag(c.criterion);
        clickOn(sheet->okButton());
        ASSERT_EQ(calls.size(), 1u) << c.maximum;
        EXPECT_EQ(calls[0].maximumResults, c.expectedMaximum) << c.maximum;
        EXPECT_EQ(calls[0].selectionCriterion, c.expectedCriterion) << c.maximum;
        EXPECT_NE(calls[0].predicate, nullptr);
    }
}

TEST_F(SmartPlaylistEditorTest, TheMaximumFieldTakesDigitsOnly) {
    open();
    clickOn(sheet->enableMaxResultsButton());
    type(sheet->maxResultsTextField(), "-1x2");
    // The minus sign and the letter are refused; only the digits arrive.
    EXPECT_EQ(sheet->maxResultsTextField()->stringValue(), "12");
}

TEST_F(SmartPlaylistEditorTest, CancelNeverCallsTheHandler) {
    open();
    type(sheet->titleTextField(), "Jazz");
    // The cancel: action here, and the Cancel button below, each dismiss a sheet; neither calls
    // the handler.
    ASSERT_TRUE(send("cancel:"));
    EXPECT_TRUE(test_support::runUntil([&] { return sheet->presentingViewController() == nullptr; }));
    open();
    type(sheet->titleTextField(), "Jazz");
    clickOn(sheet->cancelButton());
    EXPECT_TRUE(test_support::runUntil([&] { return sheet->presentingViewController() == nullptr; }));
    EXPECT_TRUE(calls.empty());
}

TEST_F(SmartPlaylistEditorTest, TheScrollViewFollowsTheRowsUpToTen) {
    open();
    // Adding after row 1, the only simple row, makes three rows.
    clickOn(sheet->predicateEditor()->addButtonOfRow(1));
    EXPECT_EQ(heightsInRows(), std::pair(3, 3));
    shoot("smart-playlist-editor-3-rows");
    for (int rows = 3; rows < 12; ++rows)
        sheet->predicateEditor()->addButtonOfRow(rows - 1)->click();
    EXPECT_EQ(sheet->predicateEditor()->numberOfRows(), 12);
    // The editor holds all 12 rows, while the scroll view stops at 10.
    EXPECT_EQ(heightsInRows(), std::pair(12, 10));
    shoot("smart-playlist-editor-12-rows");
    // Loading a stored rule set sizes the editor at once.
    open(record("Many", archive(*titleRows(11))));
    // 11 title rows plus the AND row make 12. The editor already has their height, 25 per row,
    // without waiting for an animation.
    EXPECT_EQ(sheet->predicateEditor()->height(), 12 * 25);
    EXPECT_EQ(heightsInRows(), std::pair(12, 10));
}

TEST_F(SmartPlaylistEditorTest, AStoredSmartPlaylist) {
    const auto rules = NSCompoundPredicate::orPredicateWithSubpredicates(
        {compare("rating", Op::greaterThanOrEqualTo, Value(std::int64_t{4})),
         compare("genre_name", Op::equalTo, Value("Jazz"))});
    // The least-recently-added criterion is shown as the item with tag 13.
    open(record("Jazz", archive(*rules), 25, LXSmartPlaylistSelectionCriteria::leastRecentlyAdded, true));
    EXPECT_EQ(sheet->titleTextField()->stringValue(), "Jazz");
    EXPECT_TRUE(sheet->predicateEditor()->objectValue()->isEqual(*rules));
    EXPECT_EQ(sheet->enablePredicateEditorButton()->state(), ControlStateValue::on);
    EXPECT_EQ(sheet->enableMaxResultsButton()->state(), ControlStateValue::on);
    EXPECT_EQ(sheet->maxResultsTextField()->stringValue(), "25");
    EXPECT_TRUE(sheet->selectionCriterionPopUpButton()->isEnabled());
    EXPECT_EQ(sheet->selectionCriterionPopUpButton()->selectedItem()->tag(), 13);
    EXPECT_EQ(sheet->enableAutomaticUpdatesButton()->state(), ControlStateValue::on);
    EXPECT_TRUE(sheet->okButton()->isEnabled());
    // An OR over two rows shows as three rows.
    EXPECT_EQ(heightsInRows(), std::pair(3, 3));

    // Without predicate data: the box off, the editor not editable with its initial row; the criterion
    // absent leaves the pop-up alone; updates absent is off.
    open(record("", std::nullopt, 10));
    EXPECT_EQ(sheet->enablePredicateEditorButton()->state(), ControlStateValue::off);
    EXPECT_FALSE(sheet->predicateEditor()->isEditable());
    EXPECT_EQ(sheet->predicateEditor()->numberOfRows(), 2);
    // With no criterion stored, tag 1 stays selected.
    EXPECT_EQ(sheet->selectionCriterionPopUpButton()->selectedItem()->tag(), 1);
    EXPECT_EQ(sheet->enableAutomaticUpdatesButton()->state(), ControlStateValue::off);
    EXPECT_TRUE(sheet->okButton()->isEnabled()) << "the title is not consulted on loading";
    sheet->maxResultsTextField()->sendAction();
    EXPECT_FALSE(sheet->okButton()->isEnabled()) << "the first use consults it";
    // Neither load presented an alert.
    EXPECT_TRUE(appkit::TestAnswers::presentations().empty());
}

TEST_F(SmartPlaylistEditorTest, APredicateThatCannotBeShownIsReportedOnce) {
    const struct {
        const char *name;
        foundation::Data data;
        std::string description;
    } cases[] = {
        {"corrupt archive", foundation::Data("not an archive", 14), ""},
        {"no template",
         archive(*NSCompoundPredicate::andPredicateWithSubpredicates(
             {compare("title", Op::equalTo, Value("a")), compare("lyrics", Op::equalTo, Value("b"))})),
         "No row template matches the predicate"},
    };
    for (const auto &c : cases) {
        // Clears the previous case's presentations, so the count below is this case's alone.
        appkit::TestAnswers::reset();
        // The alert is application-modal (the sheet is no window of its own): answered at once.
        appkit::TestAnswers::answerNext({});
        // Collects log entries from here on.
        oslog::CaptureSink log;
        open(record("Jazz", c.data));
        // The alert comes after open() returns, so the test waits for it.
        ASSERT_TRUE(test_support::runUntil([] { return !appkit::TestAnswers::presentations().empty(); })) << c.name;
        test_support::runUntilIdle();
        // Exactly one alert per failed load.
        EXPECT_EQ(appkit::TestAnswers::presentations().size(), 1u) << c.name;
        bool logged = false;
        for (const oslog::Entry &entry : log.entries())
            if (entry.message.starts_with("Error unarchiving predicate for smart playlist \"Jazz\": ")) {
                logged = true;
                EXPECT_EQ(entry.level, oslog::Level::info);
                // For the corrupt archive the description is empty, and searching for an empty
                // string always succeeds. Only the length check below then shows that text follows
                // the prefix.
                EXPECT_NE(entry.message.find(c.description), std::string::npos) << entry.message;
                EXPECT_GT(entry.message.size(),
                          std::string("Error unarchiving predicate for smart playlist \"Jazz\": ").size());
            }
        EXPECT_TRUE(logged) << c.name;
        // After a failed load the predicate box is off and the editor is not editable, as for a
        // playlist stored without predicate data.
        EXPECT_EQ(sheet->enablePredicateEditorButton()->state(), ControlStateValue::off) << c.name;
        EXPECT_FALSE(sheet->predicateEditor()->isEditable()) << c.name;
        EXPECT_EQ(sheet->predicateEditor()->numberOfRows(), 2) << "the initial rows stay, never part of the rules";
        presenter->dismissViewController(sheet);
        test_support::runUntilIdle();
    }
}

// Chooses an item of a row's pop-up by its title, as a person does.
void choose(appkit::PredicateEditor &editor, int row, std::size_t view, const std::string &title) {
    auto *popUp = dynamic_cast<appkit::PopUpButton *>(editor.templateForRow(row)->templateViews().at(view));
    ASSERT_NE(popUp, nullptr);
    for (int i = 0; i < popUp->numberOfItems(); ++i)
        if (popUp->itemAtIndex(i)->title() == title) {
            // setCurrentIndex alone is not a person's choice. Emitting activated with the index
            // sends the signal a choice sends, so whatever listens to it runs.
            popUp->setCurrentIndex(i);
            Q_EMIT popUp->activated(i);
            test_support::runUntilIdle();
            return;
        }
    // Reached only when no item has that title.
    FAIL() << "no item " << title;
}

appkit::TextField *field(appkit::PredicateEditor &editor, int row, std::size_t view) {
    // Null when that view is not a text field.
    return dynamic_cast<appkit::TextField *>(editor.templateForRow(row)->templateViews().at(view));
}

TEST_F(SmartPlaylistEditorTest, EveryKindOfRowBuiltInTheSheetComesBackTheSame) {
    open();
    auto &editor = *sheet->predicateEditor();
    type(sheet->titleTextField(), "All kinds");
    // Rows 1-5 at the top level, then a nested None compound with two rows.
    for (int i = 0; i < 4; ++i) {
        // Waiting for the animation before each click keeps the add button where clickOn aims.
        heightsInRows();
        clickOn(editor.addButtonOfRow(editor.numberOfRows() - 1));
    }
    heightsInRows();
    // An Alt-click on add inserts a nested compound with one row of its own, so 6 rows become 8.
    QTest::mouseClick(editor.addButtonOfRow(editor.numberOfRows() - 1), Qt::LeftButton, Qt::AltModifier);
    test_support::runUntilIdle();
    ASSERT_EQ(editor.numberOfRows(), 8);
    heightsInRows();
    // The add button of row 7, inside the compound, adds row 8 to it.
    clickOn(editor.addButtonOfRow(7));
    ASSERT_EQ(editor.numberOfRows(), 9);

    // 1: text.
    choose(editor, 1, 0, "Genre");
    choose(editor, 1, 1, "begins with");
    type(field(editor, 1, 2), "Ja%");
    // 2: integer.
    choose(editor, 2, 0, "Rating");
    choose(editor, 2, 1, "is greater than or equal to");
    type(field(editor, 2, 2), "4");
    // 3: date.
    choose(editor, 3, 0, "Date Added");
    choose(editor, 3, 1, "is after");
    // 4: relative date, in the next 3 days.
    choose(editor, 4, 0, "Last Played");
    choose(editor, 4, 1, "in the next");
    type(field(editor, 4, 2), "3");
    // 5: between.
    choose(editor, 5, 0, "Track Number");
    choose(editor, 5, 1, "is between");
    type(field(editor, 5, 2), "1");
    type(field(editor, 5, 4), "10");
    // 6: the nested compound, None of its two rows.
    choose(editor, 6, 0, "None");
    type(field(editor, 7, 2), "Intro");
    choose(editor, 8, 0, "Artist");
    choose(editor, 8, 1, "is not");
    type(field(editor, 8, 2), "X");

    EXPECT_EQ(heightsInRows(), std::pair(9, 9));
    shoot("smart-playlist-editor-every-row");
    clickOn(sheet->okButton());
    ASSERT_EQ(calls.size(), 1u);
    const auto built = calls[0].predicate;
    ASSERT_NE(built, nullptr);
    const auto *root = dynamic_cast<const NSCompoundPredicate *>(built.get());
    ASSERT_NE(root, nullptr);
    // Six children: the five simple rows and the nested compound.
    ASSERT_EQ(root->subpredicates().size(), 6u) << built->predicateFormat();
    EXPECT_TRUE(root->subpredicates()[0]->isEqual(*compare("genre_name", Op::beginsWith, Value("Ja%"))));
    EXPECT_TRUE(
        root->subpredicates()[1]->isEqual(*compare("rating", Op::greaterThanOrEqualTo, Value(std::int64_t{4}))));
    // "in the next 3 days" stores + 3 × 86400 = 259200 seconds.
    EXPECT_EQ(root->subpredicates()[3]->predicateFormat(),
              "last_played < CAST(CAST(now(), \"NSNumber\") + 259200, \"NSDate\")");
    // None is stored as NOT over an OR of its rows.
    EXPECT_EQ(root->subpredicates()[5]->predicateFormat(), "NOT (title == \"Intro\" OR artist_name != \"X\")");
    EXPECT_TRUE(root->subpredicates()[4]->isEqual(*compare(
        "track_number", Op::between, Value(foundation::Array{Value(std::int64_t{1}), Value(std::int64_t{10})}))));

    // Archived and loaded again, the same predicate and nine rows come back, with the custom rows
    // at 4 and 5.
    open(record("All kinds", archive(*built)));
    EXPECT_TRUE(sheet->predicateEditor()->objectValue()->isEqual(*built))
        << sheet->predicateEditor()->objectValue()->predicateFormat() << "\n"
        << built->predicateFormat();
    EXPECT_EQ(sheet->predicateEditor()->numberOfRows(), 9);
    EXPECT_TRUE(dynamic_cast<LXRelativeDatePredicateEditorRowTemplate *>(sheet->predicateEditor()->templateForRow(4)));
    EXPECT_TRUE(
        dynamic_cast<LXBetweenIntegersPredicateEditorRowTemplate *>(sheet->predicateEditor()->templateForRow(5)));
}

// A relative date too far away for any interval is refused at OK: the sheet stays, nothing is handed over
// and the user is told, instead of a playlist stored without its rules or with rules no sheet can show.
TEST_F(SmartPlaylistEditorTest, ARelativeDateTooFarAwayIsRefusedAtOK) {
    // Queued before open() so the alert at OK is answered.
    appkit::TestAnswers::answerNext({});
    open();
    auto &editor = *sheet->predicateEditor();
    type(sheet->titleTextField(), "Far");
    clickOn(editor.addButtonOfRow(1));
    ASSERT_EQ(editor.numberOfRows(), 3);
    choose(editor, 2, 0, "Date Added");
    choose(editor, 2, 1, "in the last");
    type(field(editor, 2, 2), "1e305");
    auto *unit = dynamic_cast<LXRelativeDatePredicateEditorRowTemplate &>(*editor.templateForRow(2)).unitPopUpButton();
    // Index 6 is years; 1e305 years is past the largest double, so this row builds no predicate.
    unit->selectItemAtIndex(6);

    clickOn(sheet->okButton());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    // The sheet is still presented.
    EXPECT_NE(sheet->presentingViewController(), nullptr);

    // 2 years store 2 × 31557600 = 63115200 seconds, the figure in the format below.
    field(editor, 2, 2)->setStringValue("2");
    clickOn(sheet->okButton());
    ASSERT_EQ(calls.size(), 1u);
    const auto *root = dynamic_cast<const NSCompoundPredicate *>(calls[0].predicate.get());
    ASSERT_NE(root, nullptr);
    // The default title row and the date row.
    ASSERT_EQ(root->subpredicates().size(), 2u);
    EXPECT_EQ(root->subpredicates()[1]->predicateFormat(),
              "date_added > CAST(CAST(now(), \"NSNumber\") - 63115200, \"NSDate\")");
}

TEST_F(SmartPlaylistEditorTest, AHundredStoredRowsShowWhole) {
    open(record("Hundred", archive(*titleRows(100))));
    // 100 rows plus the AND row; the scroll view still stops at 10.
    EXPECT_EQ(sheet->predicateEditor()->numberOfRows(), 101);
    EXPECT_EQ(heightsInRows(), std::pair(101, 10));
}

// The sheet's predicates on a real collection: through the translation into SQL and the evaluation of the
// smart playlist's entries.
class SmartPlaylistEditorCollectionTest : public SmartPlaylistEditorTest {
protected:
    void SetUp() override {
        SmartPlaylistEditorTest::SetUp();
        db.execute("PRAGMA foreign_keys = ON;");
        db.transaction(vantordb::Database::TransactionType::deferred, &LXCollection::createSchema);
    }
    // A track added `daysAgo` days ago, with a track number and an artist.
    std::int64_t track(double daysAgo, std::int64_t number = 0, const std::string &artist = "Someone") {
        const std::int64_t id = insertTrack(db, {.url = "file:///t" + std::to_string(++tracks) + ".flac",
                                                 .title = "T" + std::to_string(tracks),
                                                 .artist = artist});
        // date_added is in seconds since the reference date: now minus daysAgo × 86400, so a
        // negative daysAgo lies in the future.
        db.execute("UPDATE track SET date_added = ?1, track_number = ?2 WHERE id = ?3;",
                   {vantordb::DatabaseValue(foundation::Date::now().timeIntervalSinceReferenceDate() - daysAgo * 86400),
                    vantordb::DatabaseValue(number), vantordb::DatabaseValue(id)});
        return id;
    }
    // Saves what the sheet handed over as the opener does and evaluates the smart playlist: its tracks.
    std::vector<std::int64_t> evaluate(const Call &call) {
        std::optional<foundation::Data> predicate;
        // A null predicate is stored as NULL, as happens with the predicate box off.
        if (call.predicate)
            predicate = archive(*call.predicate);
        const auto insert = db.prepare("INSERT INTO smart_playlist (title, predicate, maximum_results, "
                                       "selection_criterion, automatically_updates) VALUES (?1, ?2, ?3, ?4, ?5);");
        insert->bind(call.title, 1)
            .bind(predicate, 2)
            .bind(call.maximumResults, 3)
            .bind(call.selectionCriterion, 4)
            .bind(call.automaticallyUpdates, 5);
        insert->execute();
        const std::int64_t id = *db.lastInsertRowid();
        // Fills smart_playlist_entry for the new row; the entries are read back ordered by track
        // id, not by date.
        LXSmartPlaylist::updateEntries(id, false, db);
        const auto select =
            db.prepare("SELECT track_id FROM smart_playlist_entry WHERE smart_playlist_id = ?1 ORDER BY track_id;");
        select->bind(id, 1);
        return select->column<std::int64_t>(0);
    }
    // Opens a new sheet with one rule made by `edit` on row 1, and confirms it.
    Call oneRule(const std::function<void(appkit::PredicateEditor &)> &edit) {
        calls.clear();
        open();
        type(sheet->titleTextField(), "Rule");
        edit(*sheet->predicateEditor());
        clickOn(sheet->okButton());
        EXPECT_EQ(calls.size(), 1u);
        // On a missing call an empty Call is returned, so the failed expectation above is reported
        // instead of indexing an empty vector.
        return calls.empty() ? Call{} : calls[0];
    }

    vantordb::Database db;
    int tracks = 0;
};

TEST_F(SmartPlaylistEditorCollectionTest, DateAddedInTheLastTwoWeeks) {
    // 7 days ago lies within two weeks; 21 days ago does not.
    const std::int64_t recent = track(7);
    track(21);
    const Call call = oneRule([this](appkit::PredicateEditor &editor) {
        choose(editor, 1, 0, "Date Added");
        choose(editor, 1, 1, "in the last");
        type(field(editor, 1, 2), "2");
        choose(editor, 1, 3, "weeks");
    });
    EXPECT_EQ(evaluate(call), std::vector<std::int64_t>{recent});
}

TEST_F(SmartPlaylistEditorCollectionTest, InTheNextThreeDays) {
    const Call call = oneRule([this](appkit::PredicateEditor &editor) {
        choose(editor, 1, 0, "Date Added");
        choose(editor, 1, 1, "in the next");
        type(field(editor, 1, 2), "3");
    });
    const auto &root = dynamic_cast<const NSCompoundPredicate &>(*call.predicate);
    // The bound is computed when the SQL is made, so it must lie between the two clock readings
    // plus 259200 seconds.
    const double before = foundation::Date::now().timeIntervalSinceReferenceDate();
    const LXSQLiteExpression sql(*root.subpredicates().at(0));
    const double after = foundation::Date::now().timeIntervalSinceReferenceDate();
    EXPECT_EQ(sql.text.find("date_added < "), 0u) << sql.text;
    ASSERT_EQ(sql.parameters.size(), 1u);
    const auto bound = sql.parameters[0].second.float_();
    ASSERT_TRUE(bound.has_value());
    EXPECT_GE(*bound, before + 259200);
    EXPECT_LE(*bound, after + 259200);
    const std::int64_t old = track(1);
    const std::int64_t coming = track(-1);
    // Both tracks, one day ago and one day ahead, fall before the bound three days ahead; ordered
    // by id, old comes first.
    EXPECT_EQ(evaluate(call), (std::vector<std::int64_t>{old, coming})) << "everything added up to now is before";
}

TEST_F(SmartPlaylistEditorCollectionTest, TrackNumberBetweenOneAndTen) {
    const Call call = oneRule([this](appkit::PredicateEditor &editor) {
        choose(editor, 1, 0, "Track Number");
        choose(editor, 1, 1, "is between");
        type(field(editor, 1, 2), "1");
        type(field(editor, 1, 4), "10");
    });
    const auto &root = dynamic_cast<const NSCompoundPredicate &>(*call.predicate);
    const LXSQLiteExpression sql(*root.subpredicates().at(0));
    EXPECT_NE(sql.text.find("track_number BETWEEN"), std::string::npos) << sql.text;
    ASSERT_EQ(sql.parameters.size(), 2u);
    EXPECT_EQ(sql.parameters[0].second.integer(), 1);
    EXPECT_EQ(sql.parameters[1].second.integer(), 10);
    // BETWEEN includes both bounds: track numbers 1 and 10 are kept, 0 and 11 are not.
    track(1, 0);
    const std::int64_t first = track(1, 1);
    const std::int64_t tenth = track(1, 10);
    track(1, 11);
    EXPECT_EQ(evaluate(call), (std::vector<std::int64_t>{first, tenth}));
}

TEST_F(SmartPlaylistEditorCollectionTest, NoneOfTwoRulesExcludesTheTracksOfBoth) {
    const std::int64_t kept = track(1, 0, "C");
    track(1, 0, "A");
    track(1, 0, "B");
    const Call call = oneRule([this](appkit::PredicateEditor &editor) {
        // Adds row 2 beside row 1; then row 0, the root, becomes None, so tracks by A and by B are
        // excluded.
        clickOn(editor.addButtonOfRow(1));
        choose(editor, 0, 0, "None");
        choose(editor, 1, 0, "Artist");
        type(field(editor, 1, 2), "A");
        choose(editor, 2, 0, "Artist");
        type(field(editor, 2, 2), "B");
    });
    EXPECT_EQ(evaluate(call), std::vector<std::int64_t>{kept});
}

TEST_F(SmartPlaylistEditorCollectionTest, ALimitOfTheTwentyFiveMostRecentlyAdded) {
    std::vector<std::int64_t> newest;
    // Inserted oldest first, so the 25 newest also have the highest ids and newest is in the order
    // evaluate() returns.
    for (int day = 40; day > 0; --day) {
        const std::int64_t id = track(day);
        if (day <= 25)
            newest.push_back(id);
    }
    calls.clear();
    open();
    type(sheet->titleTextField(), "Newest");
    // With the predicate box off, a null predicate is handed over and only the limit selects
    // tracks.
    clickOn(sheet->enablePredicateEditorButton());
    clickOn(sheet->enableMaxResultsButton());
    type(sheet->maxResultsTextField(), "25");
    // Tag 12 keeps the 25 with the latest date_added, as the expected result shows.
    sheet->selectionCriterionPopUpButton()->selectItemWithTag(12);
    clickOn(sheet->okButton());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].predicate, nullptr);
    EXPECT_EQ(evaluate(calls[0]), newest);
}

} // namespace
