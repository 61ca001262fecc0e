/*
 * Tests a table view fed by a diffable data source. A controller builds three columns (title,
 * artist, plays) and fills their cells from integer item identifiers, and a data source subclass
 * logs sort changes, drop proposals and accepted drops. Each TableTest opens a window whose
 * content is that controller, applies five rows and focuses the table. Tests then drive the table
 * with Qt events (header clicks, keys, mouse presses, drag events) or with direct calls, and check
 * the table's state against what the data source and delegate logged. Two tests run without a
 * fixture window: one for type-select prefix matching and one for cell painting.
 */
#include "platform/appkit/Application.h"
#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableDiffableDataSource.h"
#include "platform/appkit/TableRowView.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/TypeSelect.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/UITest.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using appkit::IndexSet;
using appkit::SortDescriptor;
using appkit::TableViewDropOperation;
using Descriptors = std::vector<SortDescriptor>;

namespace {

// The data source the track tables subclass: it records what the table asks of it.
class Tracks : public appkit::TableDiffableDataSource<int, std::int64_t> {
public:
    using TableDiffableDataSource::TableDiffableDataSource;

    // Stores the descriptors that were in force before each change, so the log reads as a list of
    // old values; the header test expects the first entry to be empty.
    void sortDescriptorsDidChange(appkit::TableView &, const Descriptors &old) override { sortChanges.push_back(old); }
    // Writes the row's item identifier as a 64-bit value under the track type. The drag test reads
    // 2 back for row 1, which holds identifier 2 after its reorder. The identifier is dereferenced
    // without a check, so the row must be in range.
    std::optional<appkit::PasteboardItem> pasteboardWriterForRow(appkit::TableView &, int row) override {
        appkit::PasteboardItem item;
        item.setInt64(*itemIdentifier(row), "org.lyrafon.Lyrafon.track");
        return item;
    }
    void draggingSessionWillBegin(appkit::TableView &table, appkit::DraggingSession &session, QPointF,
                                  const IndexSet &rows) override {
        // As the track table does: each item's image is its row's title cell.
        auto row = rows.begin();
        // The row iterator advances once per dragging item, so items must be enumerated in the
        // IndexSet's ascending row order. An item whose row has no realized row view keeps the
        // image it already had.
        session.enumerateDraggingItems([&](appkit::DraggingItem &item, std::size_t, bool &) {
            appkit::TableRowView *view = table.rowViewAtRow(*row++, false);
            if (view == nullptr)
                return;
            // The item's frame takes the snapshot's size, which is why the drag test expects an
            // image 120 wide (the title column) and one row high.
            const appkit::Image image = view->viewAtColumn(table.columnWithIdentifier("title"))->snapshotImage();
            item.setDraggingFrame(QRectF(item.frame.topLeft(), image.size()), image);
        });
    }
    // Every proposal is logged before it is answered. A drop "on" a row is retargeted to "above"
    // the same row, so the drop test sees a proposal of (3, on) and a drop target of (3, above).
    // Copy is returned in every case, so no proposed drop is refused.
    appkit::DragOperation validateDrop(appkit::TableView &table, const appkit::DraggingInfo &, int row,
                                       TableViewDropOperation operation) override {
        proposals.push_back({row, operation});
        if (operation == TableViewDropOperation::on)
            table.setDropRow(row, TableViewDropOperation::above);
        return appkit::DragOperations::copy;
    }
    // Logs and accepts every drop; the drop test expects exactly one entry, (5, above), for a drop
    // below the last of five rows.
    bool acceptDrop(appkit::TableView &, const appkit::DraggingInfo &, int row,
                    TableViewDropOperation operation) override {
        accepted.push_back({row, operation});
        return true;
    }

    // The three logs are only appended to, so tests compare whole histories or their last entries.
    std::vector<Descriptors> sortChanges;
    std::vector<std::pair<int, TableViewDropOperation>> proposals;
    std::vector<std::pair<int, TableViewDropOperation>> accepted;
};

// Titles for identifiers 0 to 4, in an order the type-select test depends on: "b" first finds Bach
// at row 1, and "be" finds Béla Fleck at row 2 before Beck at row 3 because diacritics are
// ignored. The selection test later reads Arvo Pärt at view row 4.
const std::vector<std::string> titles = {"Abba", "Bach", "Béla Fleck", "Beck", "Arvo Pärt"};

// The controller is also the table's delegate, and it collects everything the tests inspect:
// cell-provider counts, selection notifications, columns asked for type-select text, and actions
// that reached it.
class TableController : public appkit::ViewController, public appkit::TableViewDelegate {
public:
    // Each handler appends a line to actions. showInfo: and play: also record the table's
    // clickedRow at the moment the action runs, which is how the mouse tests see the row a right
    // click or double click set.
    TableController() {
        setActionHandler("moveLeft:", [this](Object *) { actions.push_back("moveLeft:"); });
        setActionHandler("moveRight:", [this](Object *) { actions.push_back("moveRight:"); });
        setActionHandler("showInfo:",
                         [this](Object *) { actions.push_back("showInfo: " + std::to_string(table->clickedRow())); });
        setActionHandler("play:",
                         [this](Object *) { actions.push_back("play: " + std::to_string(table->clickedRow())); });
    }

    void loadView() override {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        // The table is the view's only widget, so it fills the content view without margins.
        layout->setContentsMargins(0, 0, 0, 0);
        table = new appkit::TableView;
        layout->addWidget(table);
        setView(view);
    }

    void viewDidLoad() override {
        // The plays column gets an empty key and so no sort prototype, which makes header clicks
        // on it sort nothing. Artist's key differs from its identifier, so descriptors carry
        // "artist_name", not "artist".
        for (const auto &[identifier, key] :
             {std::pair{"title", "title"}, std::pair{"artist", "artist_name"}, std::pair{"plays", ""}}) {
            auto column = appkit::TableColumn::make(identifier);
            column->setTitle(identifier);
            column->setWidth(120);
            // Tests whether the C string key is empty; only non-empty keys give a column a sort
            // prototype.
            if (*key != 0)
                column->setSortDescriptorPrototype(SortDescriptor{key, true});
            table->addTableColumn(column);
        }
        // Registered cells hold a text field only; viewAtColumn(...)->textField() in the tests
        // relies on this.
        table->registerCellView("Cell", [] {
            return std::make_unique<appkit::TableCellView>(appkit::CellContent{{}, appkit::CellTextField{}, {}, {}});
        });
        table->setDelegate(this);
        // The cell provider counts each call per (identifier, column) in provided. Tests use those
        // counts to tell a cell that was kept from one that was made again.
        dataSource = std::make_shared<Tracks>(
            *table, [this](appkit::TableView &view, appkit::TableColumn &column, int, std::int64_t identifier) {
                ++provided[{identifier, column.identifier()}];
                appkit::TableCellView *cell = view.makeViewWithIdentifier("Cell", this);
                cell->textField()->stringValue = nameOf(identifier, column.identifier());
                return cell;
            });
    }

    // Example: (1, "title") gives "Bach", (7, "title") gives "Track 7" and (2, "artist") gives
    // "artist 2". Identifiers outside the titles table, negative ones included, fall back to
    // "Track n".
    static std::string nameOf(std::int64_t identifier, const std::string &column) {
        if (column == "title")
            return identifier >= 0 && identifier < static_cast<std::int64_t>(titles.size())
                       ? titles[identifier]
                       : "Track " + std::to_string(identifier);
        return column + " " + std::to_string(identifier);
    }

    // Counts notifications only; tests reset or snapshot this count around the steps they check.
    void tableViewSelectionDidChange(appkit::TableView &) override { ++selectionChanges; }
    std::optional<std::string> typeSelectStringForTableColumn(appkit::TableView &, appkit::TableColumn &column,
                                                              int row) override {
        // Records each column that type select reads. The identifier is looked up through the data
        // source, so the text follows the current snapshot's order rather than the original row
        // number.
        asked.insert(column.identifier());
        return nameOf(*dataSource->itemIdentifier(row), column.identifier());
    }

    appkit::TableView *table = nullptr;
    std::shared_ptr<Tracks> dataSource;
    std::map<std::pair<std::int64_t, std::string>, int> provided;
    int selectionChanges = 0;
    std::set<std::string> asked;
    std::vector<std::string> actions;
};

// Builds one section holding count consecutive identifiers starting at first. For example, rows(6,
// -1) gives -1 to 4, which puts the five original tracks one row lower.
appkit::Snapshot<int, std::int64_t> rows(std::int64_t count, std::int64_t first = 0) {
    appkit::Snapshot<int, std::int64_t> snapshot;
    snapshot.appendSections({0});
    std::vector<std::int64_t> items;
    for (std::int64_t row = first; row < first + count; ++row)
        items.push_back(row);
    snapshot.appendItems(items);
    return snapshot;
}

class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The content controller is set first so its view, table and data source exist before rows
        // are applied. The window is activated before the table takes focus, so keys sent to the
        // window handle reach the table.
        windowController->setContentViewController(controller);
        window()->resize(500, 300);
        ASSERT_TRUE(test_support::activate(window()));
        apply(rows(titles.size()));
        table().setFocus();
    }
    void TearDown() override {
        // The window controller is released before the table's controller, and pending deferred
        // work runs before the next test builds its window.
        windowController.reset();
        controller.reset();
        test_support::runUntilIdle();
    }

    // Applies without animation and asserts that the completion ran before apply returned. Tests
    // rely on the table matching the snapshot right after this call.
    void apply(const appkit::Snapshot<int, std::int64_t> &snapshot) {
        bool done = false;
        controller->dataSource->apply(snapshot, false, [&] { done = true; });
        ASSERT_TRUE(done);
    }
    void selectionFollowsTheRows();
    appkit::Window *window() { return windowController->window(); }
    appkit::TableView &table() { return *controller->table; }
    Tracks &dataSource() { return *controller->dataSource; }
    QWindow *handle() { return window()->windowHandle(); }
    // The middle of a cell, in the window's coordinates.
    QPoint cellPoint(int row, int column = 0) {
        // visualRect is in viewport coordinates; it is mapped to the window because QTest events
        // are sent to the window handle.
        const QRect rect = table().visualRect(table().model()->index(row, column));
        return table().viewport()->mapTo(window(), rect.center());
    }
    void clickHeader(int logical) {
        // Clicks 10 pixels into the section and 5 down, inside the section and clear of its left
        // edge.
        QHeaderView *header = table().horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(logical) + 10, 5));
    }

    std::shared_ptr<appkit::WindowController> windowController = std::make_shared<appkit::WindowController>();
    std::shared_ptr<TableController> controller = std::make_shared<TableController>();
};

} // namespace

TEST_F(TableTest, HeaderClicksAndCodeChangeTheSortDescriptorsTellingTheOldOnesOnce) {
    QHeaderView *header = table().horizontalHeader();
    EXPECT_FALSE(header->isSortIndicatorShown());
    // The first click sorts ascending by the column's prototype and the second flips it. A click
    // on another column puts its descriptor first and keeps the earlier one after it.
    clickHeader(0);
    EXPECT_EQ(table().sortDescriptors(), (Descriptors{{"title", true}}));
    clickHeader(0);
    EXPECT_EQ(table().sortDescriptors(), (Descriptors{{"title", false}}));
    clickHeader(1);
    EXPECT_EQ(table().sortDescriptors(), (Descriptors{{"artist_name", true}, {"title", false}}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Clicking plays changes neither the descriptors nor the sort indicator, and adds nothing to
    // the log.
    clickHeader(2);
    EXPECT_EQ(table().sortDescriptors(), (Descriptors{{"artist_name", true}, {"title", false}}))
        << "a column without a prototype does not sort";
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    // The log holds three old values: none before the first click, title ascending before the
    // second, title descending before the artist click.
    EXPECT_EQ(dataSource().sortChanges, (std::vector<Descriptors>{{}, {{"title", true}}, {{"title", false}}}));

    // Clearing twice reports once; the second call is not a change. The fourth log entry is what
    // was in force just before clearing.
    table().setSortDescriptors({});
    table().setSortDescriptors({});
    EXPECT_EQ(dataSource().sortChanges.size(), 4u);
    EXPECT_EQ(dataSource().sortChanges.back(), (Descriptors{{"artist_name", true}, {"title", false}}));
    EXPECT_FALSE(header->isSortIndicatorShown());

    // The header's own menu.
    auto columns = appkit::Menu::make("Table Columns");
    columns->addItemWithTitle("artist", "toggleTableColumnVisibility:");
    table().setHeaderMenu(columns);
    // A right press on the header opens the header menu with the table as its context view. The
    // release that follows, after the menu is closed, must not count as a header click, so the log
    // stays at four entries.
    QTest::mousePress(handle(), Qt::RightButton, {},
                      header->viewport()->mapTo(window(), QPoint(header->sectionViewportPosition(1) + 10, 5)));
    EXPECT_TRUE(columns->qmenu()->isVisible());
    EXPECT_EQ(columns->contextView(), &table());
    columns->qmenu()->hide();
    ASSERT_TRUE(test_support::activate(window()));
    QTest::mouseRelease(handle(), Qt::RightButton, {},
                        header->viewport()->mapTo(window(), QPoint(header->sectionViewportPosition(1) + 10, 5)));
    EXPECT_EQ(dataSource().sortChanges.size(), 4u);
}

TEST_F(TableTest, TheColumnLayoutIsSavedUnderTheAutosaveNameAndRestoredWhenItIsSet) {
    table().setAutosaveName("Library-track-table");
    table().setAutosaveTableColumns(true);
    // Moving plays to the front gives the order plays, title, artist; the restored table must show
    // that order.
    table().moveColumn(2, 0);
    table().tableColumnWithIdentifier("artist")->setWidth(210);
    table().tableColumnWithIdentifier("title")->setHidden(true);
    table().setSortDescriptors({{"artist_name", false}});
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().dictionaryForKey(
        appkit::TableView::columnsDefaultsKey("Library-track-table")));

    auto other = std::make_shared<TableController>();
    other->view();
    other->table->setAutosaveName("Library-track-table");
    // The name alone restores nothing; the layout is read only once saving is turned on.
    EXPECT_EQ(other->table->tableColumns()[0]->identifier(), "title") << "nothing is restored until saving is on";
    other->table->setAutosaveTableColumns(true);
    std::vector<std::string> order;
    for (const auto &column : other->table->tableColumns())
        order.push_back(column->identifier());
    EXPECT_EQ(order, (std::vector<std::string>{"plays", "title", "artist"}));
    EXPECT_EQ(other->table->tableColumnWithIdentifier("artist")->width(), 210);
    EXPECT_TRUE(other->table->tableColumnWithIdentifier("title")->isHidden());
    // Section 0 is the title column's logical index. visualIndex(2) being 0 means plays is shown
    // first.
    EXPECT_TRUE(other->table->horizontalHeader()->isSectionHidden(0));
    EXPECT_EQ(other->table->horizontalHeader()->visualIndex(2), 0);
    EXPECT_EQ(other->table->sortDescriptors(), (Descriptors{{"artist_name", false}}));
    // Restoring the sort descriptors is reported once, with the empty descriptors as the old
    // value.
    EXPECT_EQ(other->dataSource->sortChanges, (std::vector<Descriptors>{{}}));

    // What the file holds is the user's: entries of another shape are passed over.
    foundation::UserDefaults::standardUserDefaults().setObject(
        foundation::Value(foundation::Dictionary{
            {"columns", foundation::Value(foundation::Array{
                            foundation::Value(42), foundation::Value(foundation::Dictionary{{"identifier", 7}}),
                            foundation::Value(foundation::Dictionary{{"identifier", "artist"}, {"width", "wide"}})})},
            {"sortDescriptors", foundation::Value("title")}}),
        appkit::TableView::columnsDefaultsKey("Damaged"));
    // The stored entries are a number, a dictionary whose identifier is a number, and an artist
    // entry whose width is a string. Only the artist entry yields anything: artist moves first but
    // keeps its 120 width, and the string given as sort descriptors yields none. Here the name is
    // set after saving is turned on, which restores as well.
    auto damaged = std::make_shared<TableController>();
    damaged->view();
    damaged->table->setAutosaveTableColumns(true);
    damaged->table->setAutosaveName("Damaged");
    EXPECT_EQ(damaged->table->tableColumns()[0]->identifier(), "artist");
    EXPECT_EQ(damaged->table->tableColumns()[0]->width(), 120);
    EXPECT_TRUE(damaged->table->sortDescriptors().empty());
}

// Autoresizing columns share the spare width evenly and give it back down to their minimums; a column the
// user may not resize keeps the code's width, also over a saved one, and a drag stops at a column's minimum.
TEST_F(TableTest, AutoresizingColumnsShareTheSpareWidthDownToTheirMinimums) {
    appkit::TableColumn &title = *table().tableColumnWithIdentifier("title");
    appkit::TableColumn &artist = *table().tableColumnWithIdentifier("artist");
    appkit::TableColumn &plays = *table().tableColumnWithIdentifier("plays");
    QHeaderView &header = *table().horizontalHeader();
    // The three columns (120 each) fill the table exactly before two of them start to autoresize.
    const int frame = window()->width() - table().viewport()->width();
    window()->resize(360 + frame, 300);
    ASSERT_TRUE(test_support::runUntilIdle());
    // Title and artist both autoresize and accept user drags; plays does neither.
    const unsigned both = appkit::TableColumn::autoresizingMask | appkit::TableColumn::userResizingMask;
    title.setMinWidth(100);
    artist.setMinWidth(60);
    title.setResizingMask(both);
    artist.setResizingMask(both);
    plays.setResizingMask(appkit::TableColumn::noResizing);
    ASSERT_EQ(header.sectionSize(0), 120);

    // 701 gives an odd amount of spare width, so the split can differ by one pixel; 400 shrinks
    // the table while both columns are still above their minimums.
    for (const int windowWidth : {701, 400}) {
        SCOPED_TRACE(windowWidth);
        window()->resize(windowWidth, 300);
        ASSERT_TRUE(test_support::runUntilIdle());
        // Each change of width is shared, a pixel apart at most.
        EXPECT_EQ(header.sectionSize(0) + header.sectionSize(1), table().viewport()->width() - 120);
        EXPECT_LE(std::abs(header.sectionSize(0) - header.sectionSize(1)), 1);
        EXPECT_EQ(header.sectionSize(2), 120);
        EXPECT_EQ(title.width(), header.sectionSize(0));
        EXPECT_EQ(artist.width(), header.sectionSize(1));
    }
    // The title stops at its minimum and the artist gives the rest, until it stops at its own: the table
    // scrolls.
    window()->resize(300, 300);
    ASSERT_TRUE(test_support::runUntilIdle());
    // At this width title is held at 100, so artist takes whatever remains after title (100) and
    // plays (120), which is why the expected width is viewport minus 220.
    EXPECT_EQ(header.sectionSize(0), 100);
    EXPECT_EQ(header.sectionSize(1), table().viewport()->width() - 220);
    window()->resize(200, 300);
    ASSERT_TRUE(test_support::runUntilIdle());
    // At 200 the three minimums (100 + 60) plus plays' 120 exceed the viewport, so the sections
    // stop at these sizes and the table scrolls.
    EXPECT_EQ((std::vector<int>{header.sectionSize(0), header.sectionSize(1), header.sectionSize(2)}),
              (std::vector<int>{100, 60, 120}));

    // Hiding a column gives its width to the others.
    window()->resize(700, 300);
    ASSERT_TRUE(test_support::runUntilIdle());
    const int viewport = table().viewport()->width();
    // Once plays is hidden, title and artist together take the whole viewport width.
    plays.setHidden(true);
    EXPECT_EQ(header.sectionSize(0) + header.sectionSize(1), viewport);
    plays.setHidden(false);

    // A drag below the title's minimum stops there; the plays column does not follow a drag at all.
    const auto drag = [&](int logical, int to) {
        // The drag presses one pixel inside the section's right edge, moves through the midpoint
        // to the target and releases there, so the header sees a real resize drag.
        const int edge = header.sectionViewportPosition(logical) + header.sectionSize(logical) - 1;
        QTest::mousePress(header.viewport(), Qt::LeftButton, {}, QPoint(edge, 5));
        QTest::mouseMove(header.viewport(), QPoint((edge + to) / 2, 5));
        QTest::mouseMove(header.viewport(), QPoint(to, 5));
        QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, QPoint(to, 5));
        test_support::runUntilIdle();
    };
    // A target 20 pixels into the title section would make it 20 wide; its minimum keeps it at
    // 100.
    drag(0, header.sectionViewportPosition(0) + 20);
    EXPECT_EQ(header.sectionSize(0), 100);
    EXPECT_EQ(title.width(), 100);
    // A drag that would widen plays to 170 leaves it at 120, because its mask allows no resizing.
    drag(2, header.sectionViewportPosition(2) + 170);
    EXPECT_EQ(header.sectionSize(2), 120);

    // A saved width counts for the columns the user resizes only.
    table().setAutosaveName("Resizing");
    table().setAutosaveTableColumns(true);
    // The 70 set on plays is saved along with the rest. The second table marks plays as not
    // resizable before restoring, so it keeps its 120 while taking the saved artist width.
    plays.setWidth(70);
    const double artistWidth = artist.width();
    auto other = std::make_shared<TableController>();
    other->view();
    other->table->tableColumnWithIdentifier("plays")->setResizingMask(appkit::TableColumn::noResizing);
    other->table->setAutosaveName("Resizing");
    other->table->setAutosaveTableColumns(true);
    EXPECT_EQ(other->table->tableColumnWithIdentifier("artist")->width(), artistWidth);
    EXPECT_EQ(other->table->tableColumnWithIdentifier("plays")->width(), 120);
}

TEST_F(TableTest, TypeSelectMatchesPrefixesOfVisibleColumnsAndRestartsAfterAPause) {
    // The injected clock lets the test set the exact pause between keys.
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    table().typeSelect().setClock([&] { return now; });
    table().tableColumnWithIdentifier("artist")->setHidden(true);
    QTest::keyClick(handle(), Qt::Key_B);
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{1});
    // 300 ms after the first key extends the search string to "be".
    now += std::chrono::milliseconds(300);
    QTest::keyClick(handle(), Qt::Key_E);
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{2}) << "\"be\" finds \"Béla Fleck\", diacritics ignored";
    // A 750 ms pause restarts the search with "b" alone. Béla Fleck at the selected row 2 already
    // matches, so the selection stays.
    now += std::chrono::milliseconds(750);
    QTest::keyClick(handle(), Qt::Key_B);
    EXPECT_EQ(table().typeSelect().string(), "b");
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{2}) << "the search starts at the first selected row";
    // "ba" is searched from row 2 onward: Béla, Beck and Arvo Pärt fail, the search wraps past
    // Abba, and it stops at Bach in row 1.
    now += std::chrono::milliseconds(100);
    QTest::keyClick(handle(), Qt::Key_A);
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{1}) << "and wraps";
    // The three changes are row 1, row 2 and row 1 again. The restart that kept row 2 reported
    // none.
    EXPECT_EQ(controller->selectionChanges, 3);
    EXPECT_FALSE(controller->asked.contains("artist"));
}

// Texts whose first bytes are ASCII are compared without folding them whole: what follows those bytes, a
// combining mark or a compatibility form, must not change the answer.
TEST(TypeSelectPrefix, MatchesAsFoldingTheWholeTextWould) {
    // Besides case and diacritics, matching folds compatibility forms such as the fi ligature and
    // the Kelvin sign. "a{" must not match "A[" even though the two brackets differ only in the
    // bit that separates ASCII upper-case letters from lower-case ones.
    const struct {
        const char *prefix;
        const char *text;
        bool matches;
    } cases[] = {
        {"bey", "Beyonc\u00e9", true},
        {"BEY", "beyonce", true},
        {"be", "B\u00e9la", true},
        {"be", "Be\u0301la", true},
        {"bel", "Be\u0301la", true},
        {"\u00e9d", "Edith", true},
        {"fi", "\ufb01sh", true},
        {"afi", "a\ufb01", true},
        {"ab", "a", false},
        {"a[", "A[", true},
        {"a{", "A[", false},
        {"", "anything", true},
        {"\u00df", "\u00dfe", true},
        {"k", "\u212a", true},
    };
    // Each prefix is checked against its text, and the message names both when a case fails.
    for (const auto &[prefix, text, matches] : cases)
        EXPECT_EQ(appkit::TypeSelectPrefix(prefix).matches(text), matches) << prefix << " / " << text;
}

TEST_F(TableTest, LeftAndRightGoUpTheChainTheVerticalArrowsMoveTheSelection) {
    table().selectRowIndexes({1}, false);
    QTest::keyClick(handle(), Qt::Key_Left);
    QTest::keyClick(handle(), Qt::Key_Right);
    // Plain Left and Right are not used by the table; they travel up the chain as moveLeft: and
    // moveRight:.
    EXPECT_EQ(controller->actions, (std::vector<std::string>{"moveLeft:", "moveRight:"}));
    // With a modifier they are not the one-step moves (Ctrl+Right is the end of a line, Alt+Left a word).
    for (const Qt::KeyboardModifiers modifiers : {Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier}) {
        // No modified arrow sends either action or moves the selection; only the two earlier plain
        // presses are recorded.
        QTest::keyClick(handle(), Qt::Key_Right, modifiers);
        QTest::keyClick(handle(), Qt::Key_Left, modifiers);
    }
    EXPECT_EQ(controller->actions.size(), 2u);
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{1});
    QTest::keyClick(handle(), Qt::Key_Down);
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{2});
    // Shift-Down extends the selection from row 2 to rows 2 and 3.
    QTest::keyClick(handle(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(table().selectedRowIndexes(), (IndexSet{2, 3}));
    // The selection changed three times: the programmatic select of row 1, Down and Shift-Down.
    EXPECT_EQ(controller->selectionChanges, 3);
}

TEST_F(TableTest, ARightClickSetsClickedRowForTheMenuActionWithoutSelecting) {
    auto menu = appkit::Menu::make();
    auto item = menu->addItemWithTitle("Get Info", "showInfo:");
    table().setMenu(menu);
    table().selectRowIndexes({1}, false);
    // The baseline is taken after the programmatic select, so only the right click's effect is
    // measured.
    const int changes = controller->selectionChanges;
    QTest::mousePress(handle(), Qt::RightButton, {}, cellPoint(3));
    ASSERT_TRUE(menu->qmenu()->isVisible());
    EXPECT_EQ(table().clickedRow(), 3);
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{1});
    menu->qmenu()->hide();
    // The action is triggered directly after the menu is hidden. clickedRow still reads 3 while
    // the action runs and returns to -1 afterwards, which the test waits for.
    item->qaction()->trigger();
    ASSERT_TRUE(test_support::runUntil([&] { return table().clickedRow() == -1; }));
    EXPECT_EQ(controller->actions, std::vector<std::string>{"showInfo: 3"});
    EXPECT_EQ(controller->selectionChanges, changes);
    ASSERT_TRUE(test_support::activate(window()));
    // The release went to the menu; QTest still holds the button down.
    QTest::mouseRelease(handle(), Qt::RightButton, {}, cellPoint(3));

    // A double click on row 2 sends play: with clickedRow set to 2 for the duration of the action
    // only.
    table().setDoubleAction("play:");
    QTest::mouseDClick(handle(), Qt::LeftButton, {}, cellPoint(2));
    EXPECT_EQ(controller->actions.back(), "play: 2");
    EXPECT_EQ(table().clickedRow(), -1);
}

TEST_F(TableTest, ADropOnARowIsShownAboveItWhenTheDataSourceSaysSo) {
    table().registerForDraggedTypes({appkit::PasteboardTypes::fileURL});
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/one.flac"))});
    // The drag events are sent straight to the viewport, so the point is converted into viewport
    // coordinates.
    const QPoint onRowThree = table().viewport()->mapFrom(window(), cellPoint(3));
    QDragEnterEvent enter(onRowThree, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(dataSource().proposals.back(), std::make_pair(3, TableViewDropOperation::on));
    EXPECT_EQ(table().dropTarget(), std::make_pair(3, TableViewDropOperation::above));
    const int height = static_cast<int>(table().rowHeight());
    // The indicator is a 2-pixel band across the viewport width, straddling the boundary above row
    // 3 (from y = 3 * height - 1).
    EXPECT_EQ(table().dropIndicatorRect(), QRect(0, 3 * height - 1, table().viewport()->width(), 2));
    const QImage shown = table().viewport()->grab().toImage();
    test_support::saveTestArtefact(shown, "table-drop-above-row-3");
    // The grabbed image is in device pixels, so the logical point is scaled before its colour is
    // read.
    const qreal scale = shown.devicePixelRatio();
    EXPECT_EQ(shown.pixelColor(QPoint(40, 3 * height) * scale), table().palette().highlight().color());

    // Below the last row: after it.
    QDragMoveEvent below(QPoint(20, 20 * height), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &below);
    EXPECT_EQ(table().dropTarget(), std::make_pair(5, TableViewDropOperation::above));
    QDropEvent drop(QPointF(20, 20 * height), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table().viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(dataSource().accepted, (std::vector{std::make_pair(5, TableViewDropOperation::above)}));
    // The drop target is cleared once the drop is accepted.
    EXPECT_EQ(table().dropTarget(), std::nullopt);
}

TEST_F(TableTest, CellsAreKeptForTheVisibleRowsAndMadeAgainOnlyForReloadedRows) {
    // With 200 rows only the first few fit, and grabbing the viewport makes the table realize
    // cells for the rows it paints.
    apply(rows(200));
    table().viewport()->grab();
    const IndexSet visible = table().rowsInRect(table().visibleRect());
    ASSERT_FALSE(visible.empty());
    ASSERT_LT(*visible.rbegin(), 20);
    // No cell may have been made for identifier 20 or beyond, because none of those rows was
    // visible.
    for (const auto &[cell, count] : controller->provided)
        EXPECT_LT(cell.first, 20) << "a cell was made for row " << cell.first;
    EXPECT_EQ(table().rowViewAtRow(150, false), nullptr);
    EXPECT_EQ(table().viewAtColumn(0, 150, false), nullptr);
    appkit::TableRowView *two = table().rowViewAtRow(2, false);
    ASSERT_NE(two, nullptr);
    // Row 2 holds identifier 2, so its artist cell reads "artist 2".
    EXPECT_EQ(two->viewAtColumn(table().columnWithIdentifier("artist"))->textField()->stringValue, "artist 2");

    // An apply that moves rows redraws them from the cells they had; a reload asks again.
    auto moved = rows(200);
    moved.deleteItems({0});
    moved.appendItems({0});
    moved.reloadItems({3});
    apply(moved);
    table().viewport()->grab();
    EXPECT_EQ((controller->provided[{2, "title"}]), 1);
    EXPECT_EQ((controller->provided[{3, "title"}]), 2);
    // After the move, row 0 holds identifier 1, so only its plays cell is made again and its title
    // count stays at 1.
    table().reloadDataForRowIndexes({0}, {table().columnWithIdentifier("plays")});
    table().viewport()->grab();
    EXPECT_EQ((controller->provided[{1, "plays"}]), 2);
    EXPECT_EQ((controller->provided[{1, "title"}]), 1);

    // A drag: each row's title cell as its image, set when the session begins.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cellPoint(2)), QPointF(cellPoint(2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The press only supplies the event for the session. Rows 1 and 2 hold identifiers 2 and 3
    // after the move.
    const std::shared_ptr<appkit::DraggingSession> session =
        table().draggingSessionForRows({1, 2}, appkit::Event::fromMouseEvent(press, window()));
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->items().size(), 2u);
    EXPECT_EQ(session->items()[0].item.int64ForType("org.lyrafon.Lyrafon.track"), 2);
    EXPECT_EQ(session->items()[0].image.size(), QSizeF(120, table().rowHeight()));
    // The two session items are turned into drag mime data and read back as two pasteboard items.
    std::unique_ptr<QDrag> drag(appkit::DraggingSession::dragForItems(&table(), session->items(), appkit::Event()));
    EXPECT_EQ(appkit::Pasteboard::itemsFromMimeData(*drag->mimeData()).size(), 2u);
}

TEST_F(TableTest, TheDelegateHearsOfEveryChangeOfTheSelectedRowsAndOnlyThen) {
    for (const auto strategy :
         {appkit::DiffableModel::ReplayStrategy::operations, appkit::DiffableModel::ReplayStrategy::layoutChange}) {
        SCOPED_TRACE(strategy == appkit::DiffableModel::ReplayStrategy::operations ? "operations" : "layout change");
        // Each replay strategy starts from five fresh rows, no selection and a zero count, so both
        // runs check the same sequence.
        dataSource().model().setReplayStrategy(strategy);
        apply(rows(titles.size()));
        table().deselectAll(nullptr);
        controller->selectionChanges = 0;
        selectionFollowsTheRows();
    }
}

void TableTest::selectionFollowsTheRows() {
    table().selectRowIndexes({1, 3}, false);
    EXPECT_EQ(controller->selectionChanges, 1);
    // Selecting the same rows again is not a change and brings no notification.
    table().selectRowIndexes({1, 3}, false);
    EXPECT_EQ(controller->selectionChanges, 1);
    // Rows that move keep their selection: the selected tracks are the same.
    apply(rows(6, -1));
    EXPECT_EQ(table().selectedRowIndexes(), (IndexSet{2, 4}));
    EXPECT_EQ(controller->selectionChanges, 1);
    // One that goes leaves the selection.
    auto without = rows(6, -1);
    // Deleting identifier 3 drops one selected row, leaving row 2 selected and bringing one
    // notification.
    without.deleteItems({3});
    apply(without);
    EXPECT_EQ(table().selectedRowIndexes(), IndexSet{2});
    EXPECT_EQ(controller->selectionChanges, 2);
    // The rows the table shows are the model's, whichever way it changed.
    EXPECT_EQ(table().verticalHeader()->count(), 5);
    table().viewport()->grab();
    // Identifiers -1, 0, 1, 2 and 4 remain, so view row 4 shows identifier 4's title.
    EXPECT_EQ(table().viewAtColumn(0, 4, false)->textField()->stringValue, "Arvo Pärt");
    table().deselectAll(nullptr);
    EXPECT_EQ(controller->selectionChanges, 3);
}

TEST(TableCellView, TheTableDrawsACellsTextPlaceholderAndRating) {
    appkit::TableCellView text(appkit::CellContent{{}, appkit::CellTextField{}, {}, {}});
    appkit::TableCellView rating(appkit::CellContent{{}, {}, {}, appkit::CellLevelIndicator{}});
    QTableView view;
    view.resize(300, 100);
    struct Painted {
        int dark = 0;
        int red = 0;
    };
    // Draws the content as the table's delegate does, then counts the pixels of each kind.
    auto paint = [&](const appkit::CellContent &content) {
        // A small white image stands in for one cell, 160 by 24 pixels.
        QImage image(160, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        // Text is set to black so that dark pixels come only from what the content draws.
        option.palette.setColor(QPalette::Text, Qt::black);
        appkit::TableView::paintCellContent(painter, QRectF(0, 0, 160, 24), content, option, &view);
        painter.end();
        Painted counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor color = image.pixelColor(x, y);
                // A pixel counts as red when red is high and green and blue are low; dark means
                // lightness below the midpoint.
                counts.red += color.red() > 150 && color.green() < 100 && color.blue() < 100;
                counts.dark += color.lightness() < 128;
            }
        }
        return counts;
    };
    text.textField()->stringValue = "Title";
    text.textField()->textColor = appkit::Color(QColor(Qt::red));
    // Red text must show more than a few red pixels, proving its own text colour is used.
    EXPECT_GT(paint(text.content()).red, 10);
    text.textField()->stringValue.clear();
    text.textField()->placeholderString = "Unknown Track";
    const Painted placeholder = paint(text.content());
    // With the string empty and a placeholder set, nothing is red, so the placeholder is not drawn
    // in the text colour.
    EXPECT_EQ(placeholder.red, 0) << "a placeholder is drawn in the placeholder colour";
    text.textField()->hidden = true;
    // A hidden text field draws nothing dark, placeholder included.
    EXPECT_EQ(paint(text.content()).dark, 0);
    EXPECT_EQ(paint(rating.content()).dark, 0) << "no star is lit at 0";
    rating.levelIndicator()->doubleValue = 3;
    // Three lit stars give some dark pixels and five give more, so the count grows with the value.
    const int three = paint(rating.content()).dark;
    rating.levelIndicator()->doubleValue = 5;
    EXPECT_GT(three, 0);
    EXPECT_GT(paint(rating.content()).dark, three);
}
