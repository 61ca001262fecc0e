#include "tests/ui/desktop/DesktopBrowserFixture.h"

#include "ui/artists-playlists/LXPlaylistViewController.h"
#include "ui/editors/LXSmartPlaylistEditorViewController.h"

#include "app/LXEqualizerControlViewController.h"
#include "app/LXNowPlayingViewController.h"
#include "app/LXPlayerSettingsViewController.h"
#include "app/LXVolumeControlViewController.h"

#include "playback/player/LXPlayer.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/PredicateEditor.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/foundation/NSComparisonPredicate.h"
#include "platform/foundation/NSCompoundPredicate.h"
#include "platform/foundation/NSExpression.h"
#include "platform/foundation/NSKeyedUnarchiver.h"

#include <QAbstractItemView>
#include <QApplication>

#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace {

using desktop_tests::DesktopBrowserTest;
using test_support::XTestInput;
using namespace std::chrono_literals;

// The pop-up buttons and the control popovers of a library window, with a person's mouse and keys at the X
// server.
class PopUpAndPopoverTest : public DesktopBrowserTest {
protected:
    void SetUp() override {
        DesktopBrowserTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerVolumeControlViewController(registry);
        registerEqualizerControlViewController(registry);
        registerPlayerSettingsViewController(registry);
        registerNowPlayingViewController(registry);
    }

    // Clicks the pop-up and waits for its list.
    static bool openList(XTestInput &input, appkit::PopUpButton &popUp) {
        const QPoint centre = onScreen(popUp);
        input.click(centre.x(), centre.y());
        return test_support::runUntil([&] { return popUp.view()->isVisible(); }, 5s);
    }

    // Chooses the item at the index in the pop-up's list by a click on it.
    static void chooseByClick(XTestInput &input, appkit::PopUpButton &popUp, int index) {
        ASSERT_TRUE(openList(input, popUp)) << "the list did not open";
        QAbstractItemView &list = *popUp.view();
        const QRect item = list.visualRect(list.model()->index(index, 0));
        ASSERT_TRUE(item.isValid());
        const QPoint point = list.viewport()->mapToGlobal(item.center());
        input.click(point.x(), point.y());
        ASSERT_TRUE(test_support::runUntil([&] { return !list.isVisible(); }, 5s));
        test_support::runUntilIdle();
    }

    // Chooses the item `downs` below the selected one in the pop-up's list with Down and Return.
    static void chooseByKeys(XTestInput &input, appkit::PopUpButton &popUp, int downs) {
        ASSERT_TRUE(openList(input, popUp)) << "the list did not open";
        for (int step = 0; step < downs; ++step)
            input.key(XK_Down);
        input.key(XK_Return);
        ASSERT_TRUE(test_support::runUntil([&] { return !popUp.view()->isVisible(); }, 5s));
        test_support::runUntilIdle();
    }

    // A row's pop-ups, from left to right.
    static std::vector<appkit::PopUpButton *> popUpsOf(QWidget &row) {
        std::vector<appkit::PopUpButton *> popUps;
        for (appkit::PopUpButton *popUp : row.findChildren<appkit::PopUpButton *>()) {
            if (popUp->isVisible())
                popUps.push_back(popUp);
        }
        std::ranges::sort(popUps, {}, [&](const QWidget *widget) { return widget->mapTo(&row, QPoint()).x(); });
        return popUps;
    }

    void clickOn(const QWidget &widget) {
        const QPoint centre = onScreen(widget);
        input.click(centre.x(), centre.y());
    }

    // The toolbar's button that sends the action.
    appkit::Button *toolbarButton(const appkit::Selector &action) const {
        for (const std::shared_ptr<appkit::ToolbarItem> &item : window->toolbar()->items()) {
            if (auto *button = dynamic_cast<appkit::Button *>(item->view());
                button != nullptr && button->action() == action)
                return button;
        }
        return nullptr;
    }
};

// Every pop-up of the sheet, chosen by a click or by keys, ends up in the rules saved: the pop-ups' items used
// to be greyed out, so that a click or Down and Return left each pop-up as it was and every rule was "Title is".
TEST_F(PopUpAndPopoverTest, TheSmartPlaylistEditorsPopUpsTakeAChoiceByAClickAndByKeys) {
    const std::shared_ptr<LXPlaylistViewController> sidebar = show<LXPlaylistViewController>(playlists, 0);
    ASSERT_NE(sidebar, nullptr);
    appkit::Application::shared().sendAction("newSmartPlaylist:", nullptr, nullptr);
    std::shared_ptr<LXSmartPlaylistEditorViewController> editor;
    ASSERT_TRUE(test_support::runUntil([&] {
        editor = sidebar->presentedViewControllers().empty()
                     ? nullptr
                     : std::dynamic_pointer_cast<LXSmartPlaylistEditorViewController>(
                           sidebar->presentedViewControllers().front());
        return editor != nullptr && editor->isViewLoaded() && editor->view()->window()->windowHandle() != nullptr &&
               editor->view()->window()->windowHandle()->isExposed();
    }));
    test_support::runUntilIdle();
    appkit::PredicateEditor &rules = *editor->predicateEditor();
    ASSERT_EQ(rules.numberOfRows(), 2);

    // All, Any, None: Any by keys.
    std::vector<appkit::PopUpButton *> compound = popUpsOf(*rules.rowViewAtIndex(0));
    ASSERT_EQ(compound.size(), 1u);
    chooseByKeys(input, *compound[0], 1);
    // The field by a click: Artist, the second key.
    std::vector<appkit::PopUpButton *> row = popUpsOf(*rules.rowViewAtIndex(1));
    ASSERT_EQ(row.size(), 2u);
    chooseByClick(input, *row[0], 1);
    // The operator by a click, with the list open for a picture of it first: contains, the fourth.
    row = popUpsOf(*rules.rowViewAtIndex(1));
    ASSERT_EQ(row.size(), 2u);
    ASSERT_TRUE(openList(input, *row[1]));
    XTestInput::pause(300ms);
    test_support::saveTestArtefact(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                   "smart-playlist-editor-operator-pop-up-open");
    input.key(XK_Escape);
    ASSERT_TRUE(test_support::runUntil([&] { return !row[1]->view()->isVisible(); }, 5s));
    chooseByClick(input, *row[1], 3);
    appkit::TextField *value = rules.rowViewAtIndex(1)->findChild<appkit::TextField *>();
    ASSERT_NE(value, nullptr);
    clickOn(*value);
    input.typeText("Ann");

    clickOn(*editor->titleTextField());
    input.typeText("Popped");
    clickOn(*editor->enableMaxResultsButton());
    ASSERT_TRUE(test_support::runUntil([&] { return editor->maxResultsTextField()->isEnabled(); }, 5s));
    clickOn(*editor->maxResultsTextField());
    input.typeText("5");
    // Tracks selected by: from Random down to Artist by keys.
    chooseByKeys(input, *editor->selectionCriterionPopUpButton(), 2);
    ASSERT_TRUE(test_support::runUntil([&] { return editor->okButton()->isEnabled(); }, 5s));
    clickOn(*editor->okButton());

    const std::string query = "SELECT count(*) FROM smart_playlist WHERE title = 'Popped';";
    ASSERT_TRUE(test_support::runUntil(
        [&] { return sync([&](vantordb::Database &db) { return db.prepare(query)->front<std::int64_t>(); }) == 1; },
        10s));
    const auto [archive, maximum, criterion] = sync([](vantordb::Database &db) {
        const auto statement =
            db.prepare("SELECT predicate, maximum_results, selection_criterion FROM smart_playlist WHERE title = "
                       "'Popped';");
        const std::optional<vantordb::Row> row = statement->nextRow();
        EXPECT_TRUE(row.has_value());
        return row ? std::tuple(row->value<foundation::Data>(std::int64_t{0}),
                                row->value<std::int64_t>(std::int64_t{1}), row->value<std::int64_t>(std::int64_t{2}))
                   : std::tuple(foundation::Data(), std::int64_t{0}, std::int64_t{0});
    });
    const std::shared_ptr<const foundation::NSPredicate> saved =
        foundation::NSKeyedUnarchiver::unarchivedObjectOfClass<foundation::NSPredicate>(archive, nullptr);
    ASSERT_NE(saved, nullptr);
    const auto expected = foundation::NSCompoundPredicate::orPredicateWithSubpredicates(
        {foundation::NSComparisonPredicate::predicateWithLeftExpression(
            foundation::NSExpression::expressionForKeyPath("artist_name"),
            foundation::NSExpression::expressionForConstantValue(foundation::Value(std::string("Ann"))),
            foundation::NSComparisonPredicateModifier::direct, foundation::NSPredicateOperatorType::contains)});
    EXPECT_EQ(saved->predicateFormat(), expected->predicateFormat());
    EXPECT_EQ(maximum, 5);
    EXPECT_EQ(criterion, 3);
}

// The output popover's converter pop-up takes a click on another item: its items were greyed out as well.
TEST_F(PopUpAndPopoverTest, TheOutputPopoversConverterPopUpTakesAClick) {
    appkit::Button *button = toolbarButton("displayPlayerSettings:");
    ASSERT_NE(button, nullptr);
    clickOn(*button);
    std::shared_ptr<LXPlayerSettingsViewController> settings;
    ASSERT_TRUE(test_support::runUntil([&] {
        settings = std::dynamic_pointer_cast<LXPlayerSettingsViewController>(content().playerSettingsViewController());
        return settings != nullptr && settings->presentingViewController() != nullptr && settings->view()->isVisible();
    }));
    test_support::runUntilIdle();
    appkit::PopUpButton &complexity = *settings->sampleRateConverterComplexityButton();
    ASSERT_GE(complexity.numberOfItems(), 2);
    const int other = complexity.indexOfSelectedItem() == 0 ? 1 : 0;
    const auto wanted = static_cast<UInt32>(complexity.itemAtIndex(other)->tag());
    ASSERT_NE(player->sampleRateConverterComplexity(), wanted);
    chooseByClick(input, complexity, other);
    EXPECT_EQ(player->sampleRateConverterComplexity(), wanted);
    EXPECT_EQ(complexity.indexOfSelectedItem(), other);
    settings.reset();
}

// Each control popover, opened by its toolbar button, closes with Escape: the popover takes no focus, and Escape
// used to close one only with the focus inside it, so that only a click elsewhere did, a click that also acted on
// what it landed on.
TEST_F(PopUpAndPopoverTest, EscapeClosesEachControlPopover) {
    // Long enough to stay paused on: the now-playing popover opens only while something is loaded.
    giveFiles({g1}, 44100 * 20);
    playOther(g1);
    ASSERT_TRUE(player->pause());
    struct Case {
        appkit::Selector action;
        const std::shared_ptr<appkit::ViewController> &(LXLibraryViewController::*controller)() const;
    };
    const Case cases[] = {
        {"displayVolumeControls:", &LXLibraryViewController::volumeControlViewController},
        {"displayEqualizerControls:", &LXLibraryViewController::equalizerControlViewController},
        {"displayPlayerSettings:", &LXLibraryViewController::playerSettingsViewController},
        {"displayNowPlaying:", &LXLibraryViewController::nowPlayingViewController},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.action);
        appkit::Button *button = toolbarButton(each.action);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(test_support::runUntil([&] { return button->isEnabled(); }, 5s));
        clickOn(*button);
        auto shown = [&] {
            const std::shared_ptr<appkit::ViewController> &controller = (content().*each.controller)();
            return controller != nullptr && controller->presentingViewController() != nullptr;
        };
        ASSERT_TRUE(test_support::runUntil(shown, 5s)) << "the popover did not open";
        test_support::runUntilIdle();
        input.key(XK_Escape);
        EXPECT_TRUE(test_support::runUntil([&] { return !shown(); }, 5s)) << "Escape left the popover open";
    }
}

} // namespace
