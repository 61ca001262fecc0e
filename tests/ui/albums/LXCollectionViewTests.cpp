/*
 * Tests the behaviour LXCollectionView adds to the platform collection view. This covers
 * type-select timing and delegate queries, arrow keys into an empty selection, selection changes
 * filtered by the delegate, and double-click and menu routing. It also covers outlines while a
 * contextual menu is open, rounded corners for runs of selected rows, emphasis tied to first
 * responder, outline geometry and the index-path helpers. MainMenuKeys gives Space and Return a
 * main-menu action that is counted, so a test can tell which keys the view consumed and which it
 * let through.
 */
#include "tests/ui/albums/LXCollectionFixture.h"

#include "ui/albums/LXCollectionViewIndexPaths.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/MenuItem.h"

#include <QMenu>

#include <chrono>
#include <functional>
#include <tuple>

namespace albums_tests {
namespace {

// The main menu's Space and Return key equivalents, counted.
class MainMenuKeys {
public:
    // Modifier mask 0 makes the bare Space and Return keys match the items. The destructor removes
    // the main menu so later tests run without it.
    MainMenuKeys() {
        // The ternary picks which counter to increment: Space counts in spaces, Return in returns.
        target_.performed = [this](bool space) { ++(space ? spaces : returns); };
        auto mainMenu = appkit::Menu::make();
        auto controls = appkit::MenuItem::make("Controls");
        controls->setSubmenu(appkit::Menu::make("Controls"));
        mainMenu->addItem(controls);
        for (auto [title, action, key] :
             {std::tuple{"Play or Pause", "playPause:", " "}, std::tuple{"Play", "play:", "\r"}}) {
            auto item = controls->submenu()->addItemWithTitle(title, action, key);
            item->setKeyEquivalentModifierMask(0);
            item->setTarget(&target_);
        }
        appkit::Application::shared().setMainMenu(mainMenu);
    }
    ~MainMenuKeys() { appkit::Application::shared().setMainMenu(nullptr); }

    int spaces = 0;
    int returns = 0;

private:
    // Maps each item's action name to performed, flagging whether it was the Space item.
    struct Target : appkit::Object {
        std::function<void(bool)> performed;
        Target() {
            setActionHandler("playPause:", [this](Object *) { performed(true); });
            setActionHandler("play:", [this](Object *) { performed(false); });
        }
    } target_;
};

// The clock is fixed and moved by hand, so key timing is exact. "b" has an answer and selects (0,
// 3) through the full delegate sequence. "e" 700 ms later joins to make "be", and Space 700 ms
// after that makes "be ". Return is not consumed, so the menu counts it. After 750 ms the string
// is gone, so the reset interval lies above 700 ms and at most 750 ms, and the next Space goes to
// the menu.
TEST_F(LXCollectionViewTest, TypeSelectAsksTheDelegateWithTheStringTypedWithinTheResetInterval) {
    show(appkit::GridLayout::list(30), numbered(1, 10));
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    view().typeSelect().setClock([&] { return now; });
    MainMenuKeys keys;
    controller->answers = {{"b", {0, 3}}};

    QTest::keyClick(handle(), Qt::Key_B);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 3}}));
    EXPECT_EQ(controller->calls, (Calls{"shouldDeselect", "shouldSelect", "didSelect"})) << "on the user's behalf";
    now += std::chrono::milliseconds(700);
    QTest::keyClick(handle(), Qt::Key_E);
    EXPECT_EQ(view().typeSelectString(), "be") << "keys 700 ms apart accumulate";
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 3}})) << "no answer leaves the selection";
    // The unanswered key restarted the interval: 700 ms later a space still joins the string.
    now += std::chrono::milliseconds(700);
    QTest::keyClick(handle(), Qt::Key_Space);
    QTest::keyClick(handle(), Qt::Key_Return);
    EXPECT_EQ(controller->asked, (std::vector<std::string>{"b", "be", "be "}));
    EXPECT_EQ(keys.spaces, 0);
    EXPECT_EQ(keys.returns, 1) << "Return goes to the main menu while a string is typed";
    now += std::chrono::milliseconds(750);
    EXPECT_EQ(view().typeSelectString(), std::nullopt) << "a pause of 750 ms forgets the string";
    QTest::keyClick(handle(), Qt::Key_Space);
    EXPECT_EQ(keys.spaces, 1);
    EXPECT_EQ(controller->asked.size(), 3u);
    EXPECT_TRUE(controller->passedUp.empty());

    // Switched off, typing is the platform's: it goes on up the chain and the delegate is not asked.
    view().setAllowsTypeSelect(false);
    QTest::keyClick(handle(), Qt::Key_Q);
    QTest::keyClick(handle(), Qt::Key_Space);
    EXPECT_EQ(controller->passedUp, (std::vector<std::string>{"q"}));
    EXPECT_EQ(keys.spaces, 2);
    EXPECT_EQ(controller->asked.size(), 3u);
    EXPECT_EQ(view().typeSelectString(), std::nullopt);

    // A delegate that does not adopt the protocol: typing is dropped, Return and Space still reach the menu.
    view().setAllowsTypeSelect(true);
    // This delegate lacks typeSelect, so "a" is neither used nor passed up: passedUp stays at one
    // entry and the selection stays unchanged.
    PlainDelegate plain;
    view().setDelegate(&plain);
    QTest::keyClick(handle(), Qt::Key_A);
    EXPECT_EQ(view().typeSelectString(), std::nullopt);
    EXPECT_EQ(controller->passedUp.size(), 1u);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{0, 3}}));
    QTest::keyClick(handle(), Qt::Key_Space);
    QTest::keyClick(handle(), Qt::Key_Return);
    EXPECT_EQ(keys.spaces, 3);
    EXPECT_EQ(keys.returns, 2);
    EXPECT_EQ(controller->asked.size(), 3u);
    // Puts the controller back as delegate before plain, a local, is destroyed at the end of the
    // test.
    view().setDelegate(controller.get());
}

// With nothing selected, Down picks the first item of the first non-empty section, (2, 0), and Up
// picks the last, (2, 2). When every section is empty, neither key selects anything or calls the
// delegate.
TEST_F(LXCollectionViewTest, MovingIntoAnEmptySelectionSkipsEmptySections) {
    show(appkit::GridLayout::list(30), {{0, {}}, {1, {}}, {2, {20, 21, 22}}, {3, {}}});
    QTest::keyClick(handle(), Qt::Key_Down);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{2, 0}}));
    EXPECT_EQ(controller->calls, (Calls{"shouldDeselect", "shouldSelect", "didSelect"}));
    QTest::keyClick(handle(), Qt::Key_Down);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{2, 1}})) << "with a selection, the platform's move";
    view().setSelectionIndexPaths({});
    QTest::keyClick(handle(), Qt::Key_Up);
    EXPECT_EQ(view().selectionIndexPaths(), (Paths{{2, 2}}));

    apply({{0, {}}, {1, {}}});
    controller->calls.clear();
    QTest::keyClick(handle(), Qt::Key_Down);
    QTest::keyClick(handle(), Qt::Key_Up);
    EXPECT_EQ(view().selectionIndexPaths(), Paths{});
    EXPECT_TRUE(controller->calls.empty());
}

// (0, 1) and (0, 2) are let go by shouldDeselect, and shouldSelect refuses (0, 5). Only
// didDeselect follows, leaving the selection empty and notifying observers once. selectAll then
// yields 10 items less the refused (0, 5), which is 9. It and deselectAll bring observed to 3.
TEST_F(LXCollectionViewTest, ARefusedTargetLeavesTheSelectionLessWhatWasLetGo) {
    show(appkit::GridLayout::list(30), numbered(1, 10));
    view().setSelectionIndexPaths({{0, 1}, {0, 2}});
    controller->answers = {{"f", {0, 5}}};
    controller->refused = {{0, 5}};
    int observed = 0;
    const foundation::ObserverToken token = view().observeSelection([&] { ++observed; });
    QTest::keyClick(handle(), Qt::Key_F);
    EXPECT_EQ(view().selectionIndexPaths(), Paths{});
    EXPECT_EQ(controller->calls, (Calls{"shouldDeselect", "shouldSelect", "didDeselect"}));
    EXPECT_EQ(observed, 1);

    // Select all and deselect all reach the selection's observers.
    view().selectAll(nullptr);
    EXPECT_EQ(view().selectionIndexPaths().size(), 9u);
    view().deselectAll(nullptr);
    EXPECT_EQ(view().selectionIndexPaths(), Paths{});
    EXPECT_EQ(observed, 3);
}

// The single click comes before the double click, and the double click reports (0, 2) once. Five
// 30-point rows end at 150, so (150, 380) in a 400-high window is empty space.
TEST_F(LXCollectionViewTest, DoubleClicksAndTheContextualMenuGoToTheDelegate) {
    show(appkit::GridLayout::list(30), numbered(1, 5));
    QTest::mouseClick(handle(), Qt::LeftButton, {}, centreOf({0, 2}));
    QTest::mouseDClick(handle(), Qt::LeftButton, {}, centreOf({0, 2}));
    EXPECT_EQ(controller->doubleClicked, (std::vector<IndexPath>{{0, 2}}));

    // No menu for empty space: the delegate is asked with no index path.
    QTest::mouseClick(handle(), Qt::RightButton, {}, QPoint(150, 380));
    ASSERT_EQ(controller->menuAsked.size(), 1u);
    EXPECT_EQ(controller->menuAsked[0], std::nullopt);
}

// Right-clicks with the menu open, until it closes.
class ContextualHighlightTest : public LXCollectionViewTest {
protected:
    // Presses without releasing; the menu is already visible while the button is still down.
    void openMenuOn(const IndexPath &path) {
        QTest::mousePress(handle(), Qt::RightButton, {}, centreOf(path));
        ASSERT_TRUE(controller->menu->qmenu()->isVisible());
    }
    // After hiding the menu, waits for clickedIndexPath to clear, reactivates the window and
    // releases the button that openMenuOn pressed.
    void closeMenu(const IndexPath &path) {
        controller->menu->qmenu()->hide();
        ASSERT_TRUE(test_support::runUntil([&] { return !view().clickedIndexPath(); }));
        ASSERT_TRUE(test_support::activate(window()));
        QTest::mouseRelease(handle(), Qt::RightButton, {}, centreOf(path));
    }
    // Visible items whose outline currently shows.
    Paths highlighted() {
        Paths paths;
        for (const IndexPath &path : view().indexPathsForVisibleItems()) {
            if (itemAt(path)->isOutlineVisible())
                paths.insert(path);
        }
        return paths;
    }
};

// Right-clicking (0, 6), outside the selection, outlines only that item, in the selected-content
// colour. Right-clicking (0, 2), inside the selection, outlines all three selected rows in white.
// Both clicked paths are recorded in menuAsked.
TEST_F(ContextualHighlightTest, TheClickedItemOrTheVisibleSelectionHoldingItIsOutlinedWhileTheMenuIsOpen) {
    show(appkit::GridLayout::list(40), numbered(1, 8));
    controller->menu = appkit::Menu::make();
    controller->menu->addItemWithTitle("Info", "showInfo:");
    view().setSelectionIndexPaths({{0, 1}, {0, 2}, {0, 3}});

    openMenuOn({0, 6});
    EXPECT_EQ(highlighted(), (Paths{{0, 6}}));
    EXPECT_EQ(itemAt({0, 6})->outlineColor(), appkit::Color::selectedContentBackgroundColor());
    closeMenu({0, 6});
    EXPECT_EQ(highlighted(), Paths{});

    openMenuOn({0, 2});
    EXPECT_EQ(highlighted(), (Paths{{0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(itemAt({0, 2})->outlineColor(), appkit::Color(QColor(Qt::white)));
    test_support::saveTestArtefact(window()->grab().toImage(), "LXCollectionView-selection-run-with-outline");
    closeMenu({0, 2});
    EXPECT_EQ(highlighted(), Paths{});
    EXPECT_EQ(controller->menuAsked, (std::vector<std::optional<IndexPath>>{IndexPath{0, 6}, IndexPath{0, 2}}));
}

// A run of (0, 1) to (0, 3) gives 12 on the first row, 0 in the middle and 3 on the last. A row
// standing alone gets 15, which is 12 plus 3. (0, 4) and (1, 0) are adjacent on screen but in
// different sections, so each counts as alone.
TEST_F(LXCollectionViewTest, ARunOfSelectedRowsRoundsOnlyItsOuterCornersWithinASection) {
    show(appkit::GridLayout::list(40), {{0, {0, 1, 2, 3, 4}}, {1, {10, 11}}});
    auto corners = [&](const Paths &paths) {
        std::vector<int> masks;
        for (const IndexPath &path : paths)
            masks.push_back(itemAt(path)->maskedCorners());
        return masks;
    };
    view().setSelectionIndexPaths({{0, 1}, {0, 2}, {0, 3}});
    EXPECT_EQ(corners({{0, 1}, {0, 2}, {0, 3}}), (std::vector<int>{12, 0, 3}));
    // Both neighbours of the deselected row follow, since two rows stay selected.
    view().deselectItems({{0, 2}});
    EXPECT_EQ(corners({{0, 1}, {0, 3}}), (std::vector<int>{15, 15}));
    view().setSelectionIndexPaths({{0, 4}, {1, 0}});
    EXPECT_EQ(corners({{0, 4}, {1, 0}}), (std::vector<int>{15, 15})) << "runs never join across sections";

    // 12 rounds the top corners on screen: the selection's top-left pixel of the run's first row is clear.
    view().setSelectionIndexPaths({{0, 1}, {0, 2}});
    // The first row's top-left pixel differs from its bottom-left, while its bottom-left matches
    // its bottom-middle; the second row's top-left matches its top-middle. So only the run's outer
    // top corners are rounded.
    const QImage first = itemAt({0, 1})->view()->grab().toImage();
    const QImage second = itemAt({0, 1 + 1})->view()->grab().toImage();
    EXPECT_NE(first.pixelColor(0, 0), first.pixelColor(0, first.height() - 1));
    EXPECT_EQ(first.pixelColor(0, first.height() - 1), first.pixelColor(first.width() / 2, first.height() - 1));
    EXPECT_EQ(second.pixelColor(0, 0), second.pixelColor(second.width() / 2, 0));
}

// When the view is first responder, selected rows use the emphasised background and alternate text
// colour. When it resigns, they switch to the unemphasised background and label text, and
// regaining first responder restores the emphasis.
TEST_F(LXCollectionViewTest, SelectedRowsAreEmphasisedOnlyWhileTheViewIsFirstResponder) {
    show(appkit::GridLayout::list(40), numbered(1, 4));
    view().setSelectionIndexPaths({{0, 0}, {0, 2}});
    const std::shared_ptr<LXCollectionViewItem> selected = itemAt({0, 2});
    EXPECT_EQ(selected->backgroundColor(), appkit::Color::selectedContentBackgroundColor());
    EXPECT_EQ(selected->textField()->textColor(), appkit::Color::alternateSelectedControlTextColor());
    EXPECT_EQ(itemAt({0, 1})->backgroundColor(), std::nullopt);
    EXPECT_EQ(itemAt({0, 1})->textField()->textColor(), appkit::Color::labelColor());

    ASSERT_TRUE(window()->makeFirstResponder(nullptr));
    for (const IndexPath &path : {IndexPath{0, 0}, IndexPath{0, 2}}) {
        EXPECT_EQ(itemAt(path)->backgroundColor(), appkit::Color::unemphasizedSelectedContentBackgroundColor());
        EXPECT_EQ(itemAt(path)->textField()->textColor(), appkit::Color::labelColor());
    }
    ASSERT_TRUE(window()->makeFirstResponder(&view()));
    EXPECT_EQ(itemAt({0, 0})->backgroundColor(), appkit::Color::selectedContentBackgroundColor());
}

// The outline is the item's bounds inset by 2 points on every side, with 8-point corner radii.
// Being a drop target shows the outline, and the none state hides it. An item whose view never
// loaded takes a selection without a background.
TEST_F(LXCollectionViewTest, TheOutlineLiesInsideTheItemAndShowsForADropTarget) {
    show(appkit::GridLayout::list(40), numbered(1, 2));
    const std::shared_ptr<LXCollectionViewItem> item = itemAt({0, 1});
    const QRectF bounds(item->view()->rect());
    ASSERT_EQ(bounds.height(), 40);
    QPainterPath expected;
    expected.addRoundedRect(bounds.adjusted(2, 2, -2, -2), 8, 8);
    EXPECT_EQ(item->outlinePath(), expected);

    item->setHighlightState(appkit::CollectionViewItemHighlightState::asDropTarget);
    EXPECT_TRUE(item->drawsContextualHighlight());
    EXPECT_TRUE(item->isOutlineVisible());
    item->setHighlightState(appkit::CollectionViewItemHighlightState::none);
    EXPECT_FALSE(item->isOutlineVisible());

    // Before its view loads an item takes a selection without drawing anything.
    auto unloaded = std::make_shared<RowItem>();
    unloaded->setSelected(true);
    EXPECT_FALSE(unloaded->isViewLoaded());
    EXPECT_EQ(unloaded->backgroundColor(), std::nullopt);
}

// sortedIndexPaths orders by section, then by item. firstIndexPath is only checked to return some
// member of the set, and nullopt for an empty set.
TEST(LXCollectionViewIndexPaths, SortedAndFirst) {
    const Paths paths{{2, 0}, {0, 5}, {1, 1}, {0, 1}};
    EXPECT_EQ(sortedIndexPaths(paths), (std::vector<IndexPath>{{0, 1}, {0, 5}, {1, 1}, {2, 0}}));
    EXPECT_TRUE(paths.contains(*firstIndexPath(paths)));
    EXPECT_EQ(firstIndexPath({}), std::nullopt);
}

} // namespace
} // namespace albums_tests
