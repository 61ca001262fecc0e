#include "tests/ui/desktop/DesktopBrowserFixture.h"

#include "ui/albums/LXAlbumViewController.h"
#include "ui/albums/LXAlbumViewItem.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"

#include <QApplication>

#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace {

using desktop_tests::DesktopBrowserTest;
using test_support::XTestInput;
using namespace std::chrono_literals;

// The album grid's hover overlays through the X server, around contextual menus: whatever the pointer did while
// a menu held it, at most the tile under the pointer shows its play button and dimmed artwork.
class AlbumTileHoverTest : public DesktopBrowserTest {
protected:
    void SetUp() override {
        DesktopBrowserTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        grid = show<LXAlbumViewController>(albums, 0);
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(test_support::runUntil([&] {
            return grid->dataSource()->indexPath(alpha).has_value() && grid->dataSource()->indexPath(beta).has_value();
        }));
        for (const std::int64_t album : {alpha, beta, comp, aardvark})
            ASSERT_NE(tile(album), nullptr);
    }

    void TearDown() override {
        // The grid holds the window's library, and through it the player, which the fixture waits to release
        // last: held until the members go, the wait would run to its limit.
        grid.reset();
        DesktopBrowserTest::TearDown();
    }

    std::shared_ptr<LXAlbumViewItem> tile(std::int64_t album) {
        return std::dynamic_pointer_cast<LXAlbumViewItem>(
            placedItem(*grid->collectionView(), *grid->dataSource()->indexPath(album)));
    }

    // A point on a tile's artwork, off the play button at its centre.
    QPoint onArtwork(std::int64_t album, QPoint inside = QPoint(12, 12)) {
        return onScreen(*tile(album)->artView(), inside);
    }

    // A point of the grid below every tile: no tile's.
    QPoint belowTheTiles() {
        int bottom = 0;
        for (const std::int64_t album : {alpha, beta, comp, aardvark})
            bottom = std::max(bottom, tile(album)->view()->geometry().bottom());
        QWidget &viewport = *grid->collectionView()->viewport();
        EXPECT_LT(bottom + 40, viewport.height());
        return viewport.mapToGlobal(QPoint(viewport.width() / 2, bottom + 40));
    }

    // The albums whose tile shows the hover overlay.
    std::set<std::int64_t> hovered() {
        std::set<std::int64_t> albumsShowing;
        for (const std::int64_t album : {alpha, beta, comp, aardvark}) {
            auto item = std::dynamic_pointer_cast<LXAlbumViewItem>(
                grid->collectionView()->itemAtIndexPath(*grid->dataSource()->indexPath(album)));
            if (item != nullptr && (item->playButton()->isVisible() || item->artView()->isDimmed()))
                albumsShowing.insert(album);
        }
        return albumsShowing;
    }

    void openMenuOn(std::int64_t album) {
        const QPoint point = onArtwork(album);
        input.moveTo(point.x(), point.y());
        ASSERT_TRUE(test_support::runUntil([&] { return hovered() == std::set{album}; }, 5s));
        input.click(point.x(), point.y(), 3);
        ASSERT_TRUE(test_support::runUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5s));
    }

    std::shared_ptr<LXAlbumViewController> grid;
};

TEST_F(AlbumTileHoverTest, AfterAContextualMenuOnlyTheTileUnderThePointerShowsItsOverlay) {
    // Where the pointer goes while the menu is open (along the menu first, or straight there), how the menu
    // goes, and the tile under the pointer then.
    struct Case {
        const char *name;
        std::function<QPoint()> whileOpen;
        bool alongTheMenu;
        // 0 Escape, else the button of a click at the point.
        unsigned dismissingButton;
        std::optional<std::int64_t> under;
    };
    const auto outsideTheWindow = [&] {
        const QRect frame = window->frameGeometry();
        return QPoint(frame.right() + 60, frame.center().y());
    };
    const Case cases[] = {
        {"stays, Escape", [&] { return onArtwork(alpha, QPoint(20, 20)); }, false, 0, alpha},
        {"onto another tile, Escape", [&] { return onArtwork(beta); }, false, 0, beta},
        {"along the menu onto another tile, Escape", [&] { return onArtwork(comp); }, true, 0, comp},
        {"below the tiles, Escape", [&] { return belowTheTiles(); }, false, 0, std::nullopt},
        {"along the menu below the tiles, Escape", [&] { return belowTheTiles(); }, true, 0, std::nullopt},
        {"along the menu out of the window, Escape", outsideTheWindow, true, 0, std::nullopt},
        {"out of the window, a click there", outsideTheWindow, false, 1, std::nullopt},
        {"along the menu onto another tile, a click there", [&] { return onArtwork(beta); }, true, 1, beta},
        {"onto another tile, a right-click there", [&] { return onArtwork(aardvark); }, false, 3, aardvark},
        {"along the menu onto another tile, a right-click there", [&] { return onArtwork(beta); }, true, 3, beta},
        {"below the tiles, a click there", [&] { return belowTheTiles(); }, false, 1, std::nullopt},
    };
    const auto expected = [](std::optional<std::int64_t> album) {
        return album ? std::set<std::int64_t>{*album} : std::set<std::int64_t>{};
    };
    ASSERT_LT(outsideTheWindow().x(), QGuiApplication::primaryScreen()->geometry().right());
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        openMenuOn(alpha);
        if (HasFatalFailure())
            return;
        if (each.alongTheMenu) {
            const QRect menu = QApplication::activePopupWidget()->geometry();
            for (const QPoint step :
                 {menu.topLeft() + QPoint(30, 12), menu.center(), menu.bottomLeft() + QPoint(30, -12)}) {
                input.moveTo(step.x(), step.y());
                XTestInput::pause(60ms);
            }
        }
        const QPoint point = each.whileOpen();
        input.moveTo(point.x(), point.y());
        XTestInput::pause(150ms);
        if (each.dismissingButton != 0)
            input.click(point.x(), point.y(), each.dismissingButton);
        else
            input.key(XK_Escape);
        ASSERT_TRUE(test_support::runUntil([] { return QApplication::activePopupWidget() == nullptr; }, 5s));
        XTestInput::pause(300ms);
        const std::set<std::int64_t> afterClosing = hovered();
        const std::set<std::int64_t> underPointer = expected(each.under);
        EXPECT_TRUE(std::includes(underPointer.begin(), underPointer.end(), afterClosing.begin(), afterClosing.end()))
            << afterClosing.size() << " tiles show the overlay once the menu has closed";

        // The next moves of the pointer: the tile under it shows the overlay, and no other.
        input.moveTo(point.x() + 3, point.y() + 2);
        EXPECT_TRUE(test_support::runUntil([&] { return hovered() == underPointer; }, 3s));
        const QPoint away = belowTheTiles();
        input.moveTo(away.x(), away.y());
        EXPECT_TRUE(test_support::runUntil([&] { return hovered().empty(); }, 3s));
    }
}

} // namespace
