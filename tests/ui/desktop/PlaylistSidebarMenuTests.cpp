/*
 * Drives the playlist sidebar of a real library window with synthesized X input. The fixture shows
 * the playlists browser and waits until its data source has rows. It then locates a playlist's
 * item on screen and right-clicks it (button 3), which opens the collection view's menu. It clicks
 * the item whose action matches once that item is enabled. The test then checks what plays, the
 * confirmation text, the playlist rows left in the database and the unchanged selection.
 */
#include "tests/ui/desktop/DesktopBrowserFixture.h"

#include "ui/artists-playlists/LXPlaylistViewController.h"

#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TestAnswers.h"

#include <QAction>
#include <QMenu>

#include <set>
#include <string>

namespace {

using desktop_tests::DesktopBrowserTest;
using test_support::XTestInput;
using namespace std::chrono_literals;

// The sidebar's contextual menu through the X server: a right-click on a playlist that is not selected opens
// the menu over it, and its commands act on that playlist, not on the selected one.
class PlaylistSidebarMenuTest : public DesktopBrowserTest {
protected:
    void SetUp() override {
        DesktopBrowserTest::SetUp();
        // The base may skip or fail before any window exists, and the sidebar cannot be shown
        // then.
        if (IsSkipped() || HasFatalFailure())
            return;
        sidebar = show<LXPlaylistViewController>(playlists, 0);
        ASSERT_NE(sidebar, nullptr);
        // Rows load after the browser is shown, so the test waits until smart playlist 2 has an
        // index path before it locates any item.
        ASSERT_TRUE(test_support::runUntil([&] {
            return sidebar->dataSource() != nullptr &&
                   sidebar->dataSource()->indexPath(LXPlaylistContainer::smartPlaylist(2)).has_value();
        }));
    }

    // Scrolls the item into view first so its widget has real screen geometry; a missing item
    // records a non-fatal failure and yields the default QPoint.
    QPoint centreOf(const LXPlaylistContainer &container) {
        const std::shared_ptr<appkit::CollectionViewItem> item =
            placedItem(*sidebar->collectionView(), *sidebar->dataSource()->indexPath(container));
        EXPECT_NE(item, nullptr);
        return item != nullptr ? onScreen(*item->view()) : QPoint();
    }

    // Right-clicks the container and clicks the menu's item of the action once the menu is up.
    void choose(const LXPlaylistContainer &container, const std::string &action) {
        const QPoint point = centreOf(container);
        input.click(point.x(), point.y(), 3);
        const std::shared_ptr<appkit::Menu> menu = sidebar->collectionView()->menu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(test_support::runUntil([&] { return menu->qmenu()->isVisible(); }, 5s));
        std::shared_ptr<appkit::MenuItem> item;
        // The loop does not stop at the first match, so if several items share the action, the
        // last one wins.
        for (int index = 0; index < menu->numberOfItems(); ++index) {
            if (menu->itemAtIndex(index)->action() == action)
                item = menu->itemAtIndex(index);
        }
        ASSERT_NE(item, nullptr) << action;
        // The click is sent only once the item's action is enabled, since a click on a disabled
        // action would do nothing.
        ASSERT_TRUE(test_support::runUntil([&] { return item->qaction()->isEnabled(); }, 5s)) << action;
        // actionGeometry is in the menu's own coordinates and must be mapped to global ones for
        // XTest.
        const QPoint onItem = menu->qmenu()->mapToGlobal(menu->qmenu()->actionGeometry(item->qaction()).center());
        input.click(onItem.x(), onItem.y());
        ASSERT_TRUE(test_support::runUntil([&] { return !menu->qmenu()->isVisible(); }, 5s));
    }

    // Reads every playlist id from the database; a set makes the comparison ignore row order.
    std::set<std::int64_t> playlistsLeft() {
        const std::vector<std::int64_t> ids = sync(
            [](vantordb::Database &db) { return db.prepare("SELECT id FROM playlist;")->column<std::int64_t>(0); });
        return {ids.begin(), ids.end()};
    }

    std::shared_ptr<LXPlaylistViewController> sidebar;
};

TEST_F(PlaylistSidebarMenuTest, ItsCommandsActOnThePlaylistRightClickedOutsideTheSelection) {
    const LXPlaylistContainer one = LXPlaylistContainer::playlist(1);
    const QPoint onOne = centreOf(one);
    input.click(onOne.x(), onOne.y());
    // Playlist 1 is selected first so that the later right-clicks land outside the selection.
    ASSERT_TRUE(test_support::runUntil([&] { return sidebar->selectedContainers() == std::vector{one}; }, 5s));
    stopPlaying();

    choose(LXPlaylistContainer::smartPlaylist(1), "playSelection:");
    // The played origin must be the right-clicked smart playlist 1, not the selected playlist 1.
    EXPECT_TRUE(waitUntilOrigin(LXPlaySequenceOrigin::smartPlaylist(1)));
    stopPlaying();

    // The removal asks first, as from the main menu.
    appkit::TestAnswers::answerNext({});
    choose(LXPlaylistContainer::playlist(2), "delete:");
    ASSERT_TRUE(test_support::runUntil([] { return !appkit::TestAnswers::presentations().empty(); }, 5s));
    EXPECT_EQ(appkit::TestAnswers::presentations().back().messageText,
              "Do you want to remove the selected playlist from the library?");
    EXPECT_TRUE(test_support::runUntil(
        [&] {
            drainCollection();
            // Only playlist 1 may remain: the right-clicked playlist 2 is the one removed, not the
            // selected one.
            return playlistsLeft() == std::set<std::int64_t>{1};
        },
        10s));
    EXPECT_EQ(sidebar->selectedContainers(), std::vector{one}) << "the selection is left alone";
}

} // namespace
