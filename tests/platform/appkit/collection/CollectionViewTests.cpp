/*
 * Drives a collection view end to end through the fixture. The tests cover item and header reuse
 * while scrolling, prefetching, diffable updates that keep items and hold the scroll anchor, and
 * selection by mouse, keyboard and code together with which callbacks each fires. They also cover
 * in-place field editing, context menus, type select, custom and estimated layouts, drag and drop,
 * a plain data source, and sections matched by equality. Most tests call show(), send input
 * through QTest to the window handle, then compare the controller's records.
 */
#include "tests/platform/appkit/collection/CollectionFixture.h"

#include "platform/appkit/DraggingInfo.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Pasteboard.h"

#include <QApplication>
#include <QAction>
#include <QDrag>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <functional>

using namespace collection_tests;

namespace {

// Checks that a history starts with "load" and then follows the appear, disappear, reuse cycle,
// possibly stopping partway. For example, {load, appear, disappear, reuse, appear} passes because
// index 4 maps to cycle[(4-1)%3] = "appear", while {load, disappear} fails.
bool isItemLife(const std::vector<std::string> &events) {
    // Loaded once, then placed, taken away and prepared for reuse, in that order, again and again.
    static const std::vector<std::string> cycle = {"appear", "disappear", "reuse"};
    if (events.empty() || events.front() != "load")
        return false;
    for (std::size_t index = 1; index < events.size(); ++index) {
        if (events[index] != cycle[(index - 1) % cycle.size()])
            return false;
    }
    return true;
}

} // namespace

// There are 25 sections of 400 albums each, 10000 in all. Before any scrolling, made equals
// provided.size(), so each item built so far shows one distinct identifier.
TEST_F(CollectionTest, ScrollingTenThousandAlbumsThroughReusesItemsAndHeaders) {
    auto grid = appkit::GridLayout::columns(168, 204);
    grid->setHeaderHeight(32);
    show(grid, numbered(25, 400));
    const std::size_t perViewport = view().indexPathsForVisibleItems().size();
    ASSERT_GT(perViewport, 20u);
    EXPECT_EQ(static_cast<std::size_t>(controller->items.made), controller->provided.size());

    // Each 300-point step is shorter than the window, so every row passes through view and every
    // album is provided.
    QScrollBar &bar = *view().verticalScrollBar();
    for (int top = 0; top < bar.maximum(); top += 300)
        bar.setValue(top);
    bar.setValue(bar.maximum());

    // After scrolling through everything, at most twice a screenful of items and four headers may
    // exist, so items and headers must have been reused.
    EXPECT_LE(static_cast<std::size_t>(controller->items.made), 2 * perViewport);
    EXPECT_LE(controller->headersMade, 4);
    EXPECT_EQ(controller->provided.size(), 10000u) << "every album was shown on the way";
    for (const auto &[item, events] : controller->items.events)
        EXPECT_TRUE(isItemLife(events)) << testing::PrintToString(events);
    // What the last screen shows is the end of the last section.
    EXPECT_EQ(itemAt({24, 399})->identifier(), 9999);
    EXPECT_EQ(itemAt({24, 399})->textField()->stringValue(), "Item 9999");
    // Scrolling back to section 24's first item must reuse existing headers. Section 0's header
    // has left view, so the view no longer has one for it.
    view().scrollToItems({{24, 0}}, appkit::CollectionViewScrollPosition::centeredVertically);
    EXPECT_LE(controller->headersMade, 4);
    auto *header =
        dynamic_cast<Header *>(view().supplementaryView(appkit::collectionElementKindSectionHeader, {24, 0}));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->section, 24);
    EXPECT_EQ(view().supplementaryView(appkit::collectionElementKindSectionHeader, {0, 0}), nullptr);
}

TEST_F(CollectionTest, PrefetchingAsksAheadForItemsNotShown) {
    show(appkit::GridLayout::columns(168, 204), numbered(1, 400));
    // Prefetch requests come after show() returns, so the event loop runs until the first batch
    // arrives.
    ASSERT_TRUE(test_support::runUntil([&] { return !controller->prefetches.empty(); }));
    const Paths visible = view().indexPathsForVisibleItems();
    const std::vector<IndexPath> &asked = controller->prefetches.front();
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
    // Every path in the first batch must be sorted and must not be visible already.
    for (const IndexPath &path : asked) {
        EXPECT_FALSE(visible.contains(path));
        // Within one viewport's height below the visible area (800 points: four rows of seven).
        EXPECT_LT(path.item, 7 * (800 / 204 + 1 + 5));
    }
}

// Rows are 40 points high. Identifier 2 starts at index 1, and inserting 9 in front moves it to
// index 2. It must keep the same item and widget, now with its top at 2 * 40 = 80, and its
// provider must not run again.
TEST_F(CollectionTest, AShownItemKeepsItsWidgetAcrossAnApplyAndAReloadAsksItsProviderAgain) {
    show(appkit::GridLayout::list(40), {{0, {1, 2, 3}}}, QSize(400, 300));
    const std::shared_ptr<TestItem> two = itemAt({0, 1});
    QWidget *widget = two->view();
    apply({{0, {9, 1, 2, 3}}});
    EXPECT_EQ(itemAt({0, 2}), two);
    EXPECT_EQ(two->view(), widget);
    EXPECT_EQ(widget->geometry().top(), 80);
    EXPECT_EQ(controller->provided[2], 1);
    EXPECT_EQ(controller->provided[9], 1);

    Snapshot snapshot = controller->dataSource->snapshot();
    // Identifier 77 is not in the snapshot; the test expects the animated apply to complete anyway
    // and only identifier 2 to be provided a second time.
    snapshot.reloadItems({2, 77});
    bool done = false;
    controller->dataSource->apply(snapshot, true, [&] { done = true; });
    ASSERT_TRUE(done);
    view().layoutIfNeeded();
    EXPECT_EQ(controller->provided[2], 2);
    EXPECT_EQ(controller->provided[1], 1);
    EXPECT_EQ(itemAt({0, 2})->identifier(), 2);
}

TEST_F(CollectionTest, ScrollingToFollowAnInsertionAboveMakesItemsOnlyWhereTheViewComesToRest) {
    Contents contents = numbered(1, 200);
    show(appkit::GridLayout::list(40), contents, QSize(400, 300));
    QScrollBar &bar = *view().verticalScrollBar();
    // Scrolling to 100 * 40 = 4000 puts item 100 at the top. The two selected paths let the test
    // follow selection through the insertion.
    bar.setValue(100 * 40);
    view().setSelectionIndexPaths({{0, 101}, {0, 150}});
    view().layoutIfNeeded();
    const std::size_t asked = controller->provided.size();

    // Twenty rows in at the top: the rows shown stay in view once the view scrolls by as much.
    std::vector<std::int64_t> &items = contents.front().second;
    // Inserting each new identifier at the front leaves 1019 first, pushing every old item down
    // twenty rows, so selection {101,150} becomes {121,170}.
    for (std::int64_t added = 0; added < 20; ++added)
        items.insert(items.begin(), 1000 + added);
    apply(contents);
    view().prepareLayout();
    // prepareLayout has already shifted the scroll position by the 800 inserted points, so no
    // items are provided for rows the view would have shown at its old offset.
    EXPECT_EQ(controller->provided.size(), asked) << "no item is made for the place the view leaves";
    // The scroll range covers the 220 rows, 8800 points, less the viewport.
    EXPECT_EQ(bar.maximum(), 220 * 40 - view().viewport()->height());
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 121}, {0, 170}}));
    // Setting the scroll bar to item 120's top, 4800, lands where the view already rests, so again
    // nothing new is provided.
    bar.setValue(static_cast<int>(view().collectionViewLayout()->frameForItem({0, 120}).top()));
    view().layoutIfNeeded();
    EXPECT_EQ(controller->provided.size(), asked);
    EXPECT_EQ(itemAt({0, 121})->identifier(), 101);
    EXPECT_TRUE(itemAt({0, 121})->isSelected());

    view().deselectItems({{0, 121}});
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 170}}));
    EXPECT_FALSE(itemAt({0, 121})->isSelected());
}

// Each case changes the list while item 100 is at the top, then names the item expected at the top
// afterwards. That is item 100 when it survives, otherwise the nearest following survivor, or 99
// when nothing follows.
TEST_F(CollectionTest, AChangeKeepsTheItemAtTheTopEdgeInPlaceOrTheNearestFollowingOneThatStays) {
    struct Case {
        const char *name;
        std::function<void(std::vector<std::int64_t> &)> change;
        std::int64_t top;
    };
    // Removes identifiers, not positions, in the inclusive range from..to; with numbered()
    // contents the two coincide before any change.
    const auto erase = [](std::vector<std::int64_t> &items, std::int64_t from, std::int64_t to) {
        std::erase_if(items, [&](std::int64_t item) { return item >= from && item <= to; });
    };
    const std::vector<Case> cases = {
        {"insertions above",
         [](auto &items) {
             items.insert(items.begin() + 5, {1000, 1001, 1002});
         },
         100},
        {"removals above", [&](auto &items) { erase(items, 10, 39); }, 100},
        {"insertions and removals above and below",
         [&](auto &items) {
             erase(items, 0, 4);
             items.insert(items.begin() + 50, {1000, 1001, 1002, 1003, 1004, 1005, 1006});
             erase(items, 150, 160);
         },
         100},
        {"the top item and the next removed", [&](auto &items) { erase(items, 98, 101); }, 102},
        {"everything after the top item removed", [&](auto &items) { erase(items, 100, 199); }, 99},
    };
    for (const Case &change : cases) {
        SCOPED_TRACE(change.name);
        Contents contents = numbered(1, 200);
        // show() runs again for every case, replacing the controller, so each case starts from a
        // fresh view and fresh counters.
        show(appkit::GridLayout::list(40), contents, QSize(400, 300));
        QScrollBar &bar = *view().verticalScrollBar();
        // Item 100 at the top, 15 points of it above the edge.
        bar.setValue(100 * 40 + 15);
        view().layoutIfNeeded();
        const std::map<std::int64_t, int> providedBefore = controller->provided;

        change.change(contents.front().second);
        apply(contents);
        view().layoutIfNeeded();
        const std::optional<IndexPath> top = controller->dataSource->indexPath(change.top);
        ASSERT_TRUE(top);
        // Erasing 100 to 199 leaves 99 as the last item, so the view can only end at its maximum
        // scroll position instead of keeping the 15-point offset.
        if (change.top == 99) {
            // Nothing follows: the view ends at the last item.
            EXPECT_EQ(bar.value(), bar.maximum());
            continue;
        }
        EXPECT_EQ(view().frameForItem(*top)->top() - bar.value(), -15);
        EXPECT_EQ(view().indexPathsForVisibleItems().begin()->item, top->item);
        // Any visible item that was provided before the change must have kept its item instead of
        // being provided again.
        for (const IndexPath &path : view().indexPathsForVisibleItems()) {
            const std::int64_t item = itemAt(path)->identifier();
            // Shown before the change: not made again.
            if (providedBefore.contains(item)) {
                EXPECT_EQ(controller->provided[item], providedBefore.at(item)) << "item " << item;
            }
        }
    }
}

TEST_F(CollectionTest, AChangeKeepsAGridsTopRowInPlaceAndTheTopOfTheContentShowsWhatIsInsertedThere) {
    Contents contents = numbered(1, 700);
    show(appkit::GridLayout::columns(168, 204), contents, QSize(1280, 800));
    QScrollBar &bar = *view().verticalScrollBar();
    // Scrolling item 350 to the top lets the test record the first visible item and its offset
    // from the viewport's top edge.
    view().scrollToItems({{0, 350}}, appkit::CollectionViewScrollPosition::top);
    view().layoutIfNeeded();
    const IndexPath first = *view().indexPathsForVisibleItems().begin();
    const std::int64_t item = itemAt(first)->identifier();
    const double offset = view().frameForItem(first)->top() - bar.value();

    // Ten in above: the top item moves to another column and its row keeps its place.
    std::vector<std::int64_t> &items = contents.front().second;
    // Ten insertions with seven items a row move the recorded item to a different column, and
    // possibly a lower row, but its row's offset from the top edge must stay the same.
    for (int added = 0; added < 10; ++added)
        items.insert(items.begin(), 1000 + added);
    apply(contents);
    view().layoutIfNeeded();
    const IndexPath moved = *controller->dataSource->indexPath(item);
    EXPECT_EQ(view().frameForItem(moved)->top() - bar.value(), offset);

    // At the very top the view does not hold an anchor: the scroll value stays 0 and the inserted
    // 2000 appears at index 0.
    bar.setValue(0);
    view().layoutIfNeeded();
    items.insert(items.begin(), 2000);
    apply(contents);
    view().layoutIfNeeded();
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(itemAt({0, 0})->identifier(), 2000);
}

// The observer counts every selection change, whether from the user or from code. The trace below
// reaches 5 after the refused click, and the two changes from select-all and deselect-all are
// subtracted to keep the later counts in step.
TEST_F(CollectionTest, ClicksAreTheUsersAndTellTheDelegateWhileCodeTellsOnlyTheObservers) {
    show(appkit::GridLayout::columns(168, 100), numbered(1, 20));
    int observed = 0;
    const foundation::ObserverToken token = view().observeSelection([&] { ++observed; });
    using Calls = std::vector<std::string>;

    click({0, 2});
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 2}}));
    EXPECT_EQ(controller->calls, (Calls{"shouldSelect", "didSelect"}));
    controller->calls.clear();
    // A shift-click extends from 2 to 5, and didSelect receives only the newly added 3, 4 and 5.
    click({0, 5}, Qt::ShiftModifier);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 2}, {0, 3}, {0, 4}, {0, 5}}));
    EXPECT_EQ(controller->lastSelected, (Paths{{0, 3}, {0, 4}, {0, 5}}));
    controller->calls.clear();
    click({0, 4}, Qt::ControlModifier);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 2}, {0, 3}, {0, 5}}));
    EXPECT_EQ(controller->calls, (Calls{"shouldDeselect", "didDeselect"}));
    controller->calls.clear();
    // A plain click on another item asks about both halves before telling either: shouldDeselect,
    // shouldSelect, didDeselect, didSelect.
    click({0, 9});
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 9}}));
    EXPECT_EQ(controller->calls, (Calls{"shouldDeselect", "shouldSelect", "didDeselect", "didSelect"}));
    // A double-click goes to its handler, not to the selection.
    std::vector<IndexPath> doubleClicked;
    view().setDoubleClickHandler([&](const IndexPath &path) { doubleClicked.push_back(path); });
    controller->calls.clear();
    QTest::mouseDClick(handle(), Qt::LeftButton, {}, centreOf({0, 9}));
    EXPECT_EQ(doubleClicked, (std::vector<IndexPath>{{0, 9}}));
    EXPECT_TRUE(controller->calls.empty());
    // A refused item: the selection loses what the delegate let go and gains nothing.
    controller->refused = {{0, 10}};
    controller->calls.clear();
    click({0, 10});
    EXPECT_EQ(view().selectionIndexPaths(), Paths{});
    EXPECT_EQ(controller->calls, (Calls{"shouldDeselect", "shouldSelect", "didDeselect"}));
    EXPECT_EQ(observed, 5);
    // Select all is the user's too.
    controller->refused.clear();
    controller->calls.clear();
    view().selectAll(nullptr);
    EXPECT_EQ(view().selectionIndexPaths().size(), 20u);
    EXPECT_EQ(controller->calls, (Calls{"shouldSelect", "didSelect"}));
    view().deselectAll(nullptr);
    EXPECT_EQ(view().selectionIndexPaths(), Paths{});
    observed -= 2;
    // No item may have more than its load and appear events, so clicking neither dropped nor
    // reused any item.
    EXPECT_TRUE(std::none_of(controller->items.events.begin(), controller->items.events.end(), [](const auto &entry) {
        return entry.second.size() > 2;
    })) << "clicks make and drop no item";

    controller->calls.clear();
    const int selectedCalls = controller->items.selectedCalls;
    // Setting the selection from code skips the delegate but still tells the observer and each of
    // the two newly selected items.
    view().setSelectionIndexPaths({{0, 1}, {0, 3}});
    EXPECT_TRUE(controller->calls.empty());
    EXPECT_EQ(observed, 6);
    EXPECT_EQ(controller->items.selectedCalls, selectedCalls + 2);
    EXPECT_TRUE(itemAt({0, 3})->isSelected());

    // The selection follows an item that moves.
    Contents moved = numbered(1, 20);
    // The rotation moves identifier 3 from index 3 to the end, so selection {1,3} follows it to
    // {1,19}.
    std::rotate(moved[0].second.begin() + 3, moved[0].second.begin() + 4, moved[0].second.end());
    apply(moved);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 1}, {0, 19}}));
    EXPECT_EQ(observed, 7);
    EXPECT_TRUE(itemAt({0, 19})->isSelected());
    EXPECT_FALSE(itemAt({0, 3})->isSelected());
    // And drops one that goes.
    moved[0].second.erase(moved[0].second.begin() + 1);
    apply(moved);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 18}}));
    view().deselectItems({{0, 18}});
    EXPECT_TRUE(controller->calls.empty());
    EXPECT_EQ(observed, 9);
}

// A press on an editable field of an item is the view's (the window passes the field over): it selects the
// item, and a double click stays a double click, though the first press made the field editable; one plain
// click on the selected item's field edits it once the time for a second click is past.
TEST_F(CollectionTest, AnItemsFieldIsEditedOnlyAfterOneClickOnTheSelectedItem) {
    show(appkit::GridLayout::list(40), numbered(1, 5), QSize(400, 300));
    std::vector<IndexPath> doubleClicked;
    view().setDoubleClickHandler([&](const IndexPath &path) { doubleClicked.push_back(path); });
    for (const IndexPath path : {IndexPath{0, 1}, IndexPath{0, 2}})
        itemAt(path)->textField()->setEditable(true);
    appkit::TextField &field = *itemAt({0, 1})->textField();
    // The predicate never holds, so this just runs the event loop for the double-click interval
    // plus 200 ms.
    const auto waitPastASecondClick = [] {
        test_support::runUntil(
            [] { return false; },
            std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200));
    };

    click({0, 1});
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 1}}));
    // The double click on the selected item goes to the handler. Once the interval passes, the
    // field is still not editing and the view keeps focus.
    QTest::mouseDClick(handle(), Qt::LeftButton, {}, centreOf({0, 1}));
    EXPECT_EQ(doubleClicked, (std::vector<IndexPath>{{0, 1}}));
    waitPastASecondClick();
    EXPECT_FALSE(field.isEditing());
    EXPECT_EQ(window()->firstResponder(), &view());

    // One plain click on the already selected item starts editing only after the double-click
    // interval has passed.
    click({0, 1});
    EXPECT_FALSE(field.isEditing()) << "not before a second click could come";
    EXPECT_TRUE(test_support::runUntil([&] { return field.isEditing(); }));
    EXPECT_EQ(window()->firstResponder(), &field);
    // With the whole text selected, so that typing replaces it; the arrows still move the caret, and a click
    // into the field while it edits puts the caret where it lands.
    EXPECT_EQ(field.selectedText().toStdString(), "Item 1");
    QTest::keyClick(handle(), Qt::Key_Left);
    EXPECT_FALSE(field.hasSelectedText());
    EXPECT_LT(field.cursorPosition(), 6);
    // A click near the field's right edge while editing puts the caret at 6, after the last
    // character of "Item 1".
    QTest::mouseClick(handle(), Qt::LeftButton, {},
                      field.mapTo(window(), QPoint(field.width() - 2, field.height() / 2)));
    EXPECT_FALSE(field.hasSelectedText());
    EXPECT_EQ(field.cursorPosition(), 6);
    EXPECT_TRUE(field.isEditing());
    EXPECT_EQ(field.stringValue(), "Item 1");

    // Another item's field: the press selects that item and ends the editing; a modified click edits nothing.
    click({0, 2});
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 2}}));
    EXPECT_FALSE(field.isEditing());
    click({0, 2}, Qt::ShiftModifier);
    waitPastASecondClick();
    EXPECT_FALSE(itemAt({0, 2})->textField()->isEditing());
    EXPECT_EQ(doubleClicked.size(), 1u);
}

TEST_F(CollectionTest, ARightClickKeepsTheSelectionAndTheChosenActionSeesTheClickedItem) {
    show(appkit::GridLayout::list(40), numbered(1, 10), QSize(400, 500));
    view().setSelectionIndexPaths({{0, 1}});
    controller->calls.clear();
    std::optional<IndexPath> seen;
    // An Object that answers showInfo: by running a closure, so the menu item has a target that
    // records what the view reports when the action runs.
    struct Answering : appkit::Object {
        std::function<void()> action;
        Answering() {
            setActionHandler("showInfo:", [this](Object *) { action(); });
        }
    } target;
    target.action = [&] { seen = view().clickedIndexPath(); };
    auto menu = appkit::Menu::make();
    auto item = menu->addItemWithTitle("Info", "showInfo:");
    item->setTarget(&target);
    view().setMenu(menu);

    // A right press opens the menu and sets clickedIndexPath to 4 without changing the selection
    // or calling the delegate.
    QTest::mousePress(handle(), Qt::RightButton, {}, centreOf({0, 4}));
    ASSERT_TRUE(menu->qmenu()->isVisible());
    EXPECT_EQ(view().clickedIndexPath(), (IndexPath{0, 4}));
    menu->qmenu()->hide();
    item->qaction()->trigger();
    // clickedIndexPath is reset after the action runs, so the loop waits for it to clear, having
    // stored the value the action saw.
    ASSERT_TRUE(test_support::runUntil([&] { return !view().clickedIndexPath(); }));
    EXPECT_EQ(seen, (IndexPath{0, 4}));
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 1}}));
    EXPECT_TRUE(controller->calls.empty());
    // The window is activated again before the next mouse input.
    ASSERT_TRUE(test_support::activate(window()));
    // The release went to the menu; QTest still holds the button down.
    QTest::mouseRelease(handle(), Qt::RightButton, {}, centreOf({0, 4}));

    // A plain click's index path lasts from the press to the release.
    QTest::mousePress(handle(), Qt::LeftButton, {}, centreOf({0, 6}));
    EXPECT_EQ(view().clickedIndexPath(), (IndexPath{0, 6}));
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, centreOf({0, 6}));
    EXPECT_EQ(view().clickedIndexPath(), std::nullopt);
}

TEST_F(CollectionTest, ArrowsMoveTheSelectionAndInAListLeftAndRightGoUpTheChain) {
    // Section 0 is empty, so keyboard moves must skip it. With nothing selected, Left and Right
    // reach the controller as moves instead of changing the selection.
    show(appkit::GridLayout::list(30), {{0, {}}, {1, {10, 11}}, {2, {20, 21, 22}}}, QSize(300, 400));
    QTest::keyClick(handle(), Qt::Key_Left);
    QTest::keyClick(handle(), Qt::Key_Right);
    EXPECT_EQ(controller->moves, (std::vector<std::string>{"moveLeft:", "moveRight:"}));
    // With a modifier they are not the one-step moves.
    for (const Qt::KeyboardModifiers modifiers : {Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier}) {
        QTest::keyClick(handle(), Qt::Key_Right, modifiers);
        QTest::keyClick(handle(), Qt::Key_Left, modifiers);
    }
    EXPECT_EQ(controller->moves.size(), 2u);
    EXPECT_EQ(view().selectionIndexPaths(), Paths{});

    // Into an empty selection: the first item of the first section that has one, on the user's behalf.
    QTest::keyClick(handle(), Qt::Key_Down);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{1, 0}}));
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"shouldDeselect", "shouldSelect", "didSelect"}));
    // Two more Downs go to {1,1} and then across the section boundary to {2,0}.
    QTest::keyClick(handle(), Qt::Key_Down);
    QTest::keyClick(handle(), Qt::Key_Down);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{2, 0}}));
    QTest::keyClick(handle(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{2, 0}, {2, 1}}));
    view().setSelectionIndexPaths({});
    // Up with an empty selection starts from the other end, at the last item {2,2}.
    QTest::keyClick(handle(), Qt::Key_Up);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{2, 2}}));
    QTest::keyClick(handle(), Qt::Key_Right);
    EXPECT_EQ(controller->moves.size(), 3u);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{2, 2}}));

    // In a grid the side arrows move.
    auto grid = appkit::GridLayout::columns(100, 50);
    // After switching to a grid layout, Right moves the selection and no longer reaches the
    // controller.
    view().setCollectionViewLayout(grid);
    view().setSelectionIndexPaths({{2, 0}});
    QTest::keyClick(handle(), Qt::Key_Right);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{2, 1}}));
    EXPECT_EQ(controller->moves.size(), 3u);
}

TEST_F(CollectionTest, TypeSelectGathersTypingReturnAndSpaceGoToTheMainMenu) {
    show(appkit::GridLayout::list(30), numbered(1, 10), QSize(300, 400));
    // The test clock starts an hour past the clock's epoch, and the test advances it by hand so
    // the gaps between keys are exact.
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    view().typeSelect().setClock([&] { return now; });
    std::vector<std::string> asked;
    view().setTypeSelectHandler([&](const std::string &text) -> std::optional<IndexPath> {
        asked.push_back(text);
        if (text == "b")
            return IndexPath{0, 3};
        return std::nullopt;
    });
    int spaces = 0;
    int returns = 0;
    struct Answering : appkit::Object {
        std::function<void(const std::string &)> performed;
        Answering() {
            setActionHandler("playPause:", [this](Object *) { performed("space"); });
            setActionHandler("play:", [this](Object *) { performed("return"); });
        }
    } target;
    // Increments whichever counter the ternary picks, through the reference it yields.
    target.performed = [&](const std::string &key) { ++(key == "space" ? spaces : returns); };
    auto mainMenu = appkit::Menu::make();
    auto controls = appkit::MenuItem::make("Controls");
    controls->setSubmenu(appkit::Menu::make("Controls"));
    mainMenu->addItem(controls);
    // The key equivalents are a space and a return, with an empty modifier mask, so they fire on
    // bare keys once type select lets those keys through.
    for (auto [title, action, key] :
         {std::tuple{"Play or Pause", "playPause:", " "}, std::tuple{"Play", "play:", "\r"}}) {
        auto item = controls->submenu()->addItemWithTitle(title, action, key);
        item->setKeyEquivalentModifierMask(0);
        item->setTarget(&target);
    }
    appkit::Application::shared().setMainMenu(mainMenu);

    QTest::keyClick(handle(), Qt::Key_B);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 3}}));
    // A space 700 ms after "b" still joins the typed string as "b ". After a further 750 ms, the
    // next space is a menu key and triggers playPause:.
    now += std::chrono::milliseconds(700);
    QTest::keyClick(handle(), Qt::Key_Space);
    EXPECT_EQ(asked, (std::vector<std::string>{"b", "b "})) << "a space joins the string being typed";
    EXPECT_EQ(spaces, 0);
    now += std::chrono::milliseconds(750);
    QTest::keyClick(handle(), Qt::Key_Space);
    EXPECT_EQ(spaces, 1);
    QTest::keyClick(handle(), Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    // After the pause, "e" starts a new string. The handler returns no path for it, so {0,3} stays
    // selected.
    QTest::keyClick(handle(), Qt::Key_E);
    EXPECT_EQ(asked.back(), "e") << "typing after the pause starts anew";
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 3}})) << "no answer leaves the selection";
    // The main menu is cleared at the end so later tests do not see its key equivalents.
    appkit::Application::shared().setMainMenu(nullptr);
}

namespace {

// Section 1 scrolls sideways by itself: the wheel over it shifts its items.
class BandLayout : public appkit::CollectionLayout {
public:
    // Every query goes to an inner 40-point list layout. Only section 1's frames are moved,
    // sideways by offset_.
    void prepare(const std::vector<int> &counts, QSizeF size) override { inner_->prepare(counts, size); }
    QSizeF contentSize() const override { return inner_->contentSize(); }
    std::vector<appkit::CollectionLayoutAttributes> elementsInRect(const QRectF &rect) const override {
        std::vector<appkit::CollectionLayoutAttributes> elements = inner_->elementsInRect(rect);
        for (auto &element : elements)
            element.frame = shifted(element.indexPath, element.frame);
        return elements;
    }
    QRectF frameForItem(const IndexPath &path) const override { return shifted(path, inner_->frameForItem(path)); }
    // The point is looked up in the inner layout's unshifted frames. Only a wheel over section 1
    // is consumed, and its vertical delta becomes a horizontal shift. Returning false leaves the
    // event to the view.
    bool wheel(QPointF point, QPointF delta) override {
        const std::optional<IndexPath> path = inner_->indexPathForItemAtPoint(point);
        if (!path || path->section != 1)
            return false;
        offset_ += delta.y();
        invalidateLayout();
        return true;
    }
    double offset() const { return offset_; }

private:
    QRectF shifted(const IndexPath &path, QRectF frame) const {
        return path.section == 1 ? frame.translated(offset_, 0) : frame;
    }
    std::shared_ptr<appkit::GridLayout> inner_ = appkit::GridLayout::list(40);
    double offset_ = 0;
};

} // namespace

TEST_F(CollectionTest, ALayoutTakingWheelEventsShiftsOneSection) {
    auto layout = std::make_shared<BandLayout>();
    show(layout, {{0, {1, 2}}, {1, {3, 4}}, {2, {5}}}, QSize(400, 300));
    const QRect first = itemAt({0, 0})->view()->geometry();
    const QRect third = itemAt({1, 0})->view()->geometry();
    // centreOf gives window coordinates, so the point is mapped to global coordinates and then
    // into the viewport for the wheel event.
    const QPointF at = view().viewport()->mapFromGlobal(window()->mapToGlobal(centreOf({1, 0})));
    QWheelEvent wheel(at, view().viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view().viewport(), &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    // The test expects an angle delta of -120 to reach the layout as -40. Section 1 moves 40
    // points left, section 0 stays put, and the view does not scroll vertically.
    EXPECT_EQ(layout->offset(), -40);
    view().layoutIfNeeded();
    EXPECT_EQ(itemAt({1, 0})->view()->geometry(), third.translated(-40, 0));
    EXPECT_EQ(itemAt({0, 0})->view()->geometry(), first);
    EXPECT_EQ(view().verticalScrollBar()->value(), 0);
}

TEST_F(CollectionTest, EstimatedRowsTakeTheHeightTheirItemsMeasure) {
    show(appkit::GridLayout::estimatedList(26), numbered(1, 5), QSize(300, 400));
    // Rows start at an estimated 26 points. Item 3's top at 3 * measured shows rows 0 to 2 took
    // the height the items measure.
    const int measured = itemAt({0, 0})->view()->sizeHint().height();
    ASSERT_NE(measured, 26);
    EXPECT_EQ(view().frameForItem({0, 3})->top(), 3 * measured);
    EXPECT_EQ(itemAt({0, 3})->view()->geometry().top(), 3 * measured);
}

TEST_F(CollectionTest, DragsCarryTheDelegatesItemsAndDropsOfRegisteredTypesReachIt) {
    // Adds the drag and drop delegate methods to the fixture's controller. Item 4 has no
    // pasteboard writer, and a proposal at item 7 is retargeted to a drop onto it.
    struct Dragging : Controller {
        using Controller::Controller;
        bool canDragItems(appkit::CollectionView &, const Paths &, const appkit::Event &) override { return true; }
        std::optional<appkit::PasteboardItem> pasteboardWriterForItem(appkit::CollectionView &,
                                                                      const IndexPath &path) override {
            if (path.item == 4)
                return std::nullopt;
            appkit::PasteboardItem item;
            item.setInt64(*dataSource->itemIdentifier(path), "org.lyrafon.Lyrafon.track");
            return item;
        }
        void draggingSessionWillBegin(appkit::CollectionView &, appkit::DraggingSession &session, QPointF,
                                      const Paths &paths) override {
            began = paths;
            session.setDraggingFormation(appkit::DraggingFormation::list);
        }
        appkit::DragOperation validateDrop(appkit::CollectionView &, const appkit::DraggingInfo &info, IndexPath &path,
                                           appkit::CollectionViewDropOperation &operation) override {
            proposals.push_back({path, operation});
            sourceSeen = info.draggingSource() != nullptr;
            if (path.item == 7)
                operation = appkit::CollectionViewDropOperation::on;
            return appkit::DragOperations::copy;
        }
        bool acceptDrop(appkit::CollectionView &, const appkit::DraggingInfo &info, const IndexPath &path,
                        appkit::CollectionViewDropOperation operation) override {
            accepted.push_back({path, operation});
            dropped = info.localFileURLs();
            return true;
        }
        Paths began;
        std::vector<std::pair<IndexPath, appkit::CollectionViewDropOperation>> proposals;
        std::vector<std::pair<IndexPath, appkit::CollectionViewDropOperation>> accepted;
        std::vector<foundation::URL> dropped;
        bool sourceSeen = false;
    };
    // The controller is built here because a subclass is needed; these steps follow show() but
    // skip the focus and layout.
    controller = std::make_shared<Dragging>(appkit::GridLayout::columns(168, 100));
    windowController->setContentViewController(controller);
    window()->resize(1280, 600);
    ASSERT_TRUE(test_support::activate(window()));
    apply(numbered(1, 20));
    auto &dragging = static_cast<Dragging &>(*controller);

    // A press and a move on an item drag it (Qt's offscreen platform ends the drag at once)...
    QTest::mousePress(handle(), Qt::LeftButton, {}, centreOf({0, 2}));
    QTest::mouseMove(handle(), centreOf({0, 2}) + QPoint(30, 0));
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, centreOf({0, 2}) + QPoint(30, 0));
    // The press, move and release over item 2 start a drag, and willBegin reports just that item.
    EXPECT_EQ(dragging.began, (Paths{{0, 2}}));
    // ... and what the drag would carry is checked on its session.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(centreOf({0, 3})), QPointF(centreOf({0, 3})), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    const appkit::Event event = appkit::Event::fromMouseEvent(press, window());
    // Asking for a session over three items reports all three to willBegin. Item 4 has no writer,
    // so the session carries only 3 and 5.
    const std::shared_ptr<appkit::DraggingSession> session =
        view().draggingSessionForItems({{0, 3}, {0, 4}, {0, 5}}, event);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(dragging.began, (Paths{{0, 3}, {0, 4}, {0, 5}}));
    EXPECT_EQ(session->draggingFormation(), appkit::DraggingFormation::list);
    ASSERT_EQ(session->items().size(), 2u);
    EXPECT_EQ(session->items()[0].item.int64ForType("org.lyrafon.Lyrafon.track"), 3);
    EXPECT_EQ(session->items()[1].item.int64ForType("org.lyrafon.Lyrafon.track"), 5);
    EXPECT_EQ(session->items()[0].frame.size(), view().frameForItem({0, 3})->size());
    EXPECT_FALSE(session->items()[0].image.isNull());
    std::unique_ptr<QDrag> drag(appkit::DraggingSession::dragForItems(&view(), session->items(), event));
    EXPECT_EQ(appkit::Pasteboard::itemsFromMimeData(*drag->mimeData()).size(), 2u);
    // What other applications may do with it is the view's outside mask.
    EXPECT_EQ(view().sourceOperationMask(*session, appkit::DraggingContext::outsideApplication),
              appkit::DragOperations::none);
    // Outside the application, drags allow nothing until this mask is set; within the application,
    // they allow every operation.
    view().setDraggingSourceOperationMask(appkit::DragOperations::copy, false);
    EXPECT_EQ(view().sourceOperationMask(*session, appkit::DraggingContext::outsideApplication),
              appkit::DragOperations::copy);
    EXPECT_EQ(view().sourceOperationMask(*session, appkit::DraggingContext::withinApplication),
              appkit::DragOperations::every);

    // Drops from outside: only the registered types are offered.
    view().registerForDraggedTypes({appkit::PasteboardTypes::fileURL});
    // Returns a viewport point at the given fraction of an item's width, at its vertical centre;
    // 0.1 sits near the leading edge.
    auto at = [&](const IndexPath &path, double fraction) {
        const QRectF frame = view().frameForItem(path)->translated(-view().visibleRect().topLeft());
        return QPointF(frame.left() + frame.width() * fraction, frame.center().y());
    };
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    // Only file URLs are registered, so plain text is refused before the delegate sees any
    // proposal.
    QDragEnterEvent refused(at({0, 3}, 0.5).toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view().viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(dragging.proposals.empty());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/one.flac"))});
    QDragEnterEvent enter(at({0, 3}, 0.5).toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view().viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(itemAt({0, 3})->highlightState(), appkit::CollectionViewItemHighlightState::asDropTarget);
    // Near an item's leading edge a drop goes before it; the delegate may retarget it.
    QDragMoveEvent before(at({0, 7}, 0.1).toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view().viewport(), &before);
    EXPECT_EQ(dragging.proposals.back(), std::make_pair(IndexPath{0, 7}, appkit::CollectionViewDropOperation::before));
    EXPECT_EQ(itemAt({0, 3})->highlightState(), appkit::CollectionViewItemHighlightState::none);
    EXPECT_EQ(itemAt({0, 7})->highlightState(), appkit::CollectionViewItemHighlightState::asDropTarget);
    QDropEvent drop(at({0, 7}, 0.1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view().viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(dragging.accepted,
              (std::vector{std::make_pair(IndexPath{0, 7}, appkit::CollectionViewDropOperation::on)}));
    EXPECT_EQ(dragging.dropped, std::vector{foundation::URL::fileURL("/music/one.flac")});
    // The drop came from outside the view, so its info has no dragging source, and the highlight
    // is cleared after the drop.
    EXPECT_FALSE(dragging.sourceSeen);
    EXPECT_EQ(itemAt({0, 7})->highlightState(), appkit::CollectionViewItemHighlightState::none);
}

namespace {

// A plain data source: counts and items it makes itself.
class Counted : public appkit::Object, public appkit::CollectionViewDataSource {
public:
    // Item counts per section. Each item's identifier is section * 100 + item, so {1,0} reads as
    // 100.
    std::vector<int> counts;
    int numberOfSections(appkit::CollectionView &) override { return static_cast<int>(counts.size()); }
    int numberOfItemsInSection(appkit::CollectionView &, int section) override { return counts[section]; }
    std::shared_ptr<appkit::CollectionViewItem> itemForRepresentedObjectAtIndexPath(appkit::CollectionView &view,
                                                                                    const IndexPath &path) override {
        auto item = view.makeItem("Item", path);
        item->setRepresentedObject(path.section * 100 + path.item);
        return item;
    }
};

} // namespace

TEST_F(CollectionTest, APlainDataSourceShowsWhatReloadDataFinds) {
    show(appkit::GridLayout::fixedItems(QSizeF(208, 208)), {}, QSize(700, 500));
    Counted source;
    source.counts = {4};
    view().setDataSource(&source);
    view().layoutIfNeeded();
    EXPECT_EQ(view().numberOfItemsInSection(0), 4);
    EXPECT_EQ(itemAt({0, 3})->identifier(), 3);
    // With 208-point cells in a 700-wide view, item 3's frame at (0, 208) shows it starts the
    // second row.
    EXPECT_EQ(view().frameForItem({0, 3}), QRectF(0, 208, 208, 208));
    view().setSelectionIndexPaths({{0, 1}, {0, 3}});

    source.counts = {2, 1};
    // After the counts change to {2, 1}, reloadData shows two sections. Path {0,3} no longer
    // exists and drops out of the selection, while {0,1} stays.
    view().reloadData();
    EXPECT_EQ(view().numberOfSections(), 2);
    EXPECT_EQ(itemAt({1, 0})->identifier(), 100);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 1}}));
}

namespace {

// A section whose identity is its album; the title rides along.
struct AlbumSection {
    std::int64_t album = 0;
    std::string title;
    // Equality and the hash below look only at the album, so two sections with the same album but
    // different titles count as the same section.
    bool operator==(const AlbumSection &other) const { return album == other.album; }
};

} // namespace

template <>
struct std::hash<AlbumSection> {
    std::size_t operator()(const AlbumSection &section) const noexcept {
        return std::hash<std::int64_t>()(section.album);
    }
};

TEST(CollectionViewSections, ASectionEqualToAShownOneKeepsItsHeaderWhileTheDataSourceAnswersItsNewValue) {
    // The items tell the log of their disappearing as the window goes: the log goes after it.
    ItemLog log;
    // The log is declared before the window so it is destroyed after it, while the items still
    // write to it.
    appkit::Window window;
    auto *view = new appkit::CollectionView;
    window.setContentView(view);
    window.resize(400, 400);
    ASSERT_TRUE(test_support::activate(&window));
    auto layout = appkit::GridLayout::list(30);
    layout->setHeaderHeight(50);
    view->setCollectionViewLayout(layout);
    view->registerItem("Item", [&] { return std::make_shared<TestItem>(log); });
    int headers = 0;
    view->registerSupplementaryView(appkit::collectionElementKindSectionHeader, "Header", [&] {
        ++headers;
        return new Header;
    });
    using DataSource = appkit::DiffableDataSource<AlbumSection, std::int64_t>;
    auto dataSource =
        std::make_shared<DataSource>(*view, [](appkit::CollectionView &collection, const IndexPath &path,
                                               std::int64_t) { return collection.makeItem("Item", path); });
    std::vector<std::string> titles;
    dataSource->setSupplementaryViewProvider(
        [&](appkit::CollectionView &collection, const std::string &kind, const IndexPath &path) {
            titles.push_back(dataSource->sectionIdentifier(path.section)->title);
            return collection.makeSupplementaryView(kind, "Header", path);
        });
    auto snapshotWith = [](std::string title) {
        appkit::Snapshot<AlbumSection, std::int64_t> snapshot;
        snapshot.appendSections({{7, std::move(title)}});
        snapshot.appendItems({1, 2});
        return snapshot;
    };
    dataSource->apply(snapshotWith("Old"));
    appkit::CollectionViewElement *header = view->supplementaryView(appkit::collectionElementKindSectionHeader, {0, 0});
    ASSERT_NE(header, nullptr);
    // Applying the same album with a new title keeps the existing header without calling the
    // provider again. The data source still answers with the new title.
    dataSource->apply(snapshotWith("New"));
    EXPECT_EQ(view->supplementaryView(appkit::collectionElementKindSectionHeader, {0, 0}), header);
    EXPECT_EQ(titles, std::vector<std::string>{"Old"});
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(dataSource->sectionIdentifier(0)->title, "New");
    EXPECT_EQ(dataSource->snapshot().sectionIdentifiers().front().title, "New");
}
