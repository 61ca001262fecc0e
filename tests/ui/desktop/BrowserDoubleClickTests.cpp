/*
 * Drives real double-clicks through the X server into each browser pane and checks that each
 * starts playing what was double-clicked, while a single click only selects. Each test first calls
 * expectOneClickSelects on one item, then hands doubleClickEachCase a lambda that, for each case
 * index, picks a target from a four-item list and returns its screen point with a start condition.
 * doubleClickEachCase walks the four DoubleClickCase entries in order: it sets playback (g1
 * playing, or stopped), asks for the aim, double-clicks with the case's interval and waits for the
 * condition. artworkOf and centreOf turn a data source's index path into a global point through
 * placedItem and onScreen.
 */
#include "tests/ui/desktop/DesktopBrowserFixture.h"

#include "ui/albums/LXAlbumDetailViewController.h"
#include "ui/albums/LXAlbumViewController.h"
#include "ui/albums/LXAlbumViewItem.h"
#include "ui/artists-playlists/LXArtistDetailViewController.h"
#include "ui/artists-playlists/LXArtistViewController.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"
#include "ui/tracks/LXTrackTableView.h"
#include "ui/tracks/LXSearchResultsCollectionView.h"
#include "ui/tracks/LXSearchResultsViewController.h"

#include "app/LXSearchField.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/Toolbar.h"

#include <X11/keysym.h>

#include <functional>
#include <set>
#include <vector>

namespace {

using desktop_tests::DesktopBrowserTest;
using test_support::XTestInput;
using namespace std::chrono_literals;

// A double-click as a person makes it: the time from the first release to the second press, and whether
// something else plays meanwhile.
struct DoubleClickCase {
    std::chrono::milliseconds interval;
    bool playing;
};
// Playing and stopped alternate, so every other double-click must take over from g1 rather than
// start from silence; e.g. index 1 plays g1, then double-clicks with 120 ms between the first
// release and the second press.
constexpr DoubleClickCase doubleClickCases[] = {{10ms, false}, {120ms, true}, {250ms, false}, {60ms, true}};

// The double-clicks of the browsers through the X server, each case on another item than the last so that
// its first click changes the selection (and the detail beside it) before the second one comes.
class BrowserDoubleClickTest : public DesktopBrowserTest {
protected:
    // Where to double-click in the case, and whether what it plays has started.
    struct Aim {
        QPoint point;
        std::function<bool()> started;
    };

    // The case index is handed to aim so each test chooses its own target per case; with four
    // cases and four-item target lists, index % 4 visits each target exactly once.
    void doubleClickEachCase(const std::function<Aim(std::size_t)> &aim) {
        for (std::size_t index = 0; index < std::size(doubleClickCases); ++index) {
            const DoubleClickCase &each = doubleClickCases[index];
            SCOPED_TRACE(testing::Message()
                         << "after " << each.interval.count() << " ms, " << (each.playing ? "playing" : "stopped"));
            // Playing g1 first means the start condition must see the origin switch, not merely
            // that something plays, which plays() checks by comparing the controller's origin.
            if (each.playing)
                playOther(g1);
            else
                stopPlaying();
            // The aim is asked for only after playback is set; for the search results this call
            // itself types the query and waits for the results.
            const Aim target = aim(index);
            input.doubleClick(target.point.x(), target.point.y(), each.interval);
            // EXPECT rather than ASSERT, so one case that fails to start play still lets the
            // remaining cases run.
            EXPECT_TRUE(test_support::runUntil(target.started, 5s));
        }
    }

    // One click selects the item alone and plays nothing, also once the time for a second click is past.
    void expectOneClickSelects(appkit::CollectionView &view, const appkit::IndexPath &path, QPoint point) {
        // Stops playback first so that playing() being false afterwards is due to the click alone.
        stopPlaying();
        input.click(point.x(), point.y());
        // 600 ms outlasts the window for a second click, so any action held back until a single
        // click is known would already have happened.
        XTestInput::pause(600ms);
        EXPECT_EQ(view.selectionIndexPaths(), std::set<appkit::IndexPath>{path});
        EXPECT_FALSE(playing());
    }

    bool plays(const LXPlaySequenceOrigin &origin, std::optional<std::int64_t> track = std::nullopt) {
        // The optional track narrows the check; without it, any track playing under the matching
        // origin counts, e.g. plays(album(alpha)) holds whichever of alpha's tracks is current.
        return controller->playSequenceOrigin() == origin && playing() && (!track || playing()->track == *track);
    }

    // A point on an album tile's artwork, well away from the play button at its centre.
    static QPoint artworkOf(LXAlbumViewController &grid, std::int64_t album) {
        auto item = std::dynamic_pointer_cast<LXAlbumViewItem>(
            placedItem(*grid.collectionView(), *grid.dataSource()->indexPath(album)));
        // A missing item records a failure and yields a default point instead of dereferencing
        // null.
        EXPECT_NE(item, nullptr);
        return item != nullptr ? onScreen(*item->artView(), QPoint(12, 12)) : QPoint();
    }

    // The point of a list's row or tile: its centre.
    static QPoint centreOf(appkit::CollectionView &view, const appkit::IndexPath &path) {
        const std::shared_ptr<appkit::CollectionViewItem> item = placedItem(view, path);
        EXPECT_NE(item, nullptr);
        return item != nullptr ? onScreen(*item->view()) : QPoint();
    }
};

TEST_F(BrowserDoubleClickTest, TheAlbumGridPlaysTheAlbumDoubleClickedOnItsArtwork) {
    auto grid = show<LXAlbumViewController>(albums, 0);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(test_support::runUntil([&] { return grid->dataSource()->indexPath(alpha).has_value(); }));
    // Comp is selected alone first, so the first double-click case, on alpha, has to change the
    // selection with its first click.
    expectOneClickSelects(*grid->collectionView(), *grid->dataSource()->indexPath(comp), artworkOf(*grid, comp));

    const std::int64_t targets[] = {alpha, beta, comp, aardvark};
    doubleClickEachCase([&](std::size_t index) {
        const std::int64_t album = targets[index % std::size(targets)];
        return Aim{artworkOf(*grid, album), [this, album] { return plays(LXPlaySequenceOrigin::album(album)); }};
    });
}

TEST_F(BrowserDoubleClickTest, TheAlbumDetailPlaysFromTheTrackDoubleClicked) {
    auto grid = show<LXAlbumViewController>(albums, 0);
    auto detail = show<LXAlbumDetailViewController>(albums, 1);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(test_support::runUntil([&] { return grid->dataSource()->indexPath(alpha).has_value(); }));
    // Clicking alpha's artwork selects it, which fills the detail pane; its data source may appear
    // late, hence the null check and the ten-second wait for a4.
    const QPoint album = artworkOf(*grid, alpha);
    input.click(album.x(), album.y());
    ASSERT_TRUE(test_support::runUntil(
        [&] { return detail->dataSource() != nullptr && detail->dataSource()->indexPath(a4).has_value(); }, 10s));
    appkit::CollectionView &rows = *detail->collectionView();
    expectOneClickSelects(rows, *detail->dataSource()->indexPath(a3),
                          centreOf(rows, *detail->dataSource()->indexPath(a3)));

    // A3 was selected by the single click, so the order a1, a2, a4 moves away from it and the
    // fourth case returns to it.
    const std::int64_t targets[] = {a1, a2, a4, a3};
    doubleClickEachCase([&](std::size_t index) {
        const std::int64_t track = targets[index % std::size(targets)];
        return Aim{centreOf(rows, *detail->dataSource()->indexPath(track)),
                   [this, track] { return plays(LXPlaySequenceOrigin::albums({alpha}), track); }};
    });
}

TEST_F(BrowserDoubleClickTest, TheArtistListPlaysTheArtistAndItsDetailTheTrackDoubleClicked) {
    auto list = show<LXArtistViewController>(artists, 0);
    auto detail = show<LXArtistDetailViewController>(artists, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(test_support::runUntil([&] { return list->dataSource()->indexPath(dan).has_value(); }));
    appkit::CollectionView &artistRows = *list->collectionView();
    expectOneClickSelects(artistRows, *list->dataSource()->indexPath(cat),
                          centreOf(artistRows, *list->dataSource()->indexPath(cat)));

    // Cat was selected by the single click, so the first case on ann changes the selection.
    const std::int64_t artistTargets[] = {ann, bob, cat, dan};
    doubleClickEachCase([&](std::size_t index) {
        const std::int64_t artist = artistTargets[index % std::size(artistTargets)];
        return Aim{centreOf(artistRows, *list->dataSource()->indexPath(artist)),
                   [this, artist] { return plays(LXPlaySequenceOrigin::artist(artist)); }};
    });

    // Selecting ann alone, after the last case left dan selected, is what fills the artist detail
    // with ann's tracks.
    const QPoint artist = centreOf(artistRows, *list->dataSource()->indexPath(ann));
    input.click(artist.x(), artist.y());
    ASSERT_TRUE(test_support::runUntil(
        [&] { return detail->dataSource() != nullptr && detail->dataSource()->indexPath(g1).has_value(); }, 10s));
    appkit::CollectionView &trackRows = *detail->collectionView();
    expectOneClickSelects(trackRows, *detail->dataSource()->indexPath(a3),
                          centreOf(trackRows, *detail->dataSource()->indexPath(a3)));
    const std::int64_t trackTargets[] = {a1, g1, a4, a2};
    doubleClickEachCase([&](std::size_t index) {
        const std::int64_t track = trackTargets[index % std::size(trackTargets)];
        return Aim{centreOf(trackRows, *detail->dataSource()->indexPath(track)),
                   [this, track] { return plays(LXPlaySequenceOrigin::artists({ann}), track); }};
    });
}

TEST_F(BrowserDoubleClickTest, ThePlaylistSidebarPlaysThePlaylistDoubleClicked) {
    auto sidebar = show<LXPlaylistViewController>(playlists, 0);
    ASSERT_NE(sidebar, nullptr);
    // Plain and smart playlists share the numbers 1 and 2 but are distinct containers and distinct
    // origins.
    const LXPlaylistContainer one = LXPlaylistContainer::playlist(1);
    const LXPlaylistContainer two = LXPlaylistContainer::playlist(2);
    const LXPlaylistContainer smartOne = LXPlaylistContainer::smartPlaylist(1);
    const LXPlaylistContainer smartTwo = LXPlaylistContainer::smartPlaylist(2);
    ASSERT_TRUE(test_support::runUntil(
        [&] { return sidebar->dataSource() != nullptr && sidebar->dataSource()->indexPath(smartTwo).has_value(); }));
    appkit::CollectionView &rows = *sidebar->collectionView();
    expectOneClickSelects(rows, *sidebar->dataSource()->indexPath(two),
                          centreOf(rows, *sidebar->dataSource()->indexPath(two)));

    const std::pair<LXPlaylistContainer, LXPlaySequenceOrigin> targets[] = {
        {one, LXPlaySequenceOrigin::playlist(1)},
        {smartOne, LXPlaySequenceOrigin::smartPlaylist(1)},
        {two, LXPlaySequenceOrigin::playlist(2)},
        {smartTwo, LXPlaySequenceOrigin::smartPlaylist(2)},
    };
    doubleClickEachCase([&](std::size_t index) {
        const auto &[container, origin] = targets[index % std::size(targets)];
        return Aim{centreOf(rows, *sidebar->dataSource()->indexPath(container)),
                   [this, origin] { return plays(origin); }};
    });

    // On the row already selected a double-click plays as well and leaves the title alone; one click on the
    // title renames it, once the time for a second click has passed.
    const appkit::IndexPath selected = *sidebar->dataSource()->indexPath(smartTwo);
    // The last case, index 3, double-clicked smartTwo, so it is the one selected row here.
    ASSERT_EQ(rows.selectionIndexPaths(), std::set<appkit::IndexPath>{selected});
    appkit::TextField *title = placedItem(rows, selected)->textField();
    ASSERT_NE(title, nullptr);
    stopPlaying();
    const QPoint onTitle = onScreen(*title);
    // The double-click lands on the title of a row that is already selected: it must play, and the
    // 600 ms pause then shows that its first click did not start a rename.
    input.doubleClick(onTitle.x(), onTitle.y(), 120ms);
    EXPECT_TRUE(test_support::runUntil([&] { return plays(LXPlaySequenceOrigin::smartPlaylist(2)); }, 5s));
    XTestInput::pause(600ms);
    EXPECT_FALSE(title->isEditing());
    // One click on the selected row's title starts editing; Escape cancels it and must leave the
    // title as it was.
    input.click(onTitle.x(), onTitle.y());
    EXPECT_TRUE(test_support::runUntil([&] { return title->isEditing(); }, 5s));
    input.key(XK_Escape);
    EXPECT_FALSE(title->isEditing());
    EXPECT_EQ(title->stringValue(), "Two");
}

TEST_F(BrowserDoubleClickTest, ThePlaylistDetailPlaysThePlaylistFromTheEntryDoubleClicked) {
    auto detail = show<LXPlaylistDetailViewController>(playlists, 1);
    ASSERT_NE(detail, nullptr);
    // Selects playlist 1 through the window's content directly, since no sidebar is shown in this
    // test.
    content().selectPlaylist(1, std::nullopt);
    // Playlist 1 holds a1 twice (entries e2 and e4): the row double-clicked, not its track, is where play starts.
    ASSERT_TRUE(test_support::runUntil(
        [&] { return detail->dataSource() != nullptr && detail->dataSource()->row(e1).has_value(); }, 10s));
    LXTrackTableView &table = *detail->trackTableView();
    const auto centreOfEntry = [&](std::int64_t entry) {
        // A missing entry gives -1, which the EXPECT flags; the row is scrolled into view and
        // events are run to idle before its rectangle is mapped to the screen.
        const int row = detail->dataSource()->row(entry).value_or(-1);
        EXPECT_GE(row, 0);
        table.scrollRowToVisible(row);
        test_support::runUntilIdle();
        return table.viewport()->mapToGlobal(table.rectOfRow(row).center());
    };

    stopPlaying();
    const QPoint once = centreOfEntry(e3);
    input.click(once.x(), once.y());
    XTestInput::pause(600ms);
    // The table reports its selection as row indexes, unlike the collection views that report
    // index paths.
    EXPECT_EQ(table.selectedRowIndexes(), appkit::IndexSet{*detail->dataSource()->row(e3)});
    EXPECT_FALSE(playing());

    const std::int64_t targets[] = {e2, e1, e4, e3};
    doubleClickEachCase([&](std::size_t index) {
        const std::int64_t entry = targets[index % std::size(targets)];
        return Aim{centreOfEntry(entry), [this, entry] {
                       // Matching the container type to the playlist item tells e2 and e4 apart,
                       // though both hold a1.
                       return plays(LXPlaySequenceOrigin::playlist(1)) &&
                              playing()->containerType == LXTrackContainerType::playlistItem(entry);
                   }};
    });
}

TEST_F(BrowserDoubleClickTest, TheSearchResultsPlayTheTrackDoubleClicked) {
    LXSearchToolbarItem *search = nullptr;
    // Every toolbar item is checked; if several were search items, the last one found would be
    // kept.
    for (const std::shared_ptr<appkit::ToolbarItem> &candidate : window->toolbar()->items()) {
        if (auto *found = dynamic_cast<LXSearchToolbarItem *>(candidate.get()))
            search = found;
    }
    ASSERT_NE(search, nullptr);
    LXSearchField *field = search->libraryField();
    auto results = std::dynamic_pointer_cast<LXSearchResultsViewController>(search->searchResultsViewController());
    ASSERT_NE(results, nullptr);
    // Types the text into the toolbar's field and answers the first track's row once the results show it.
    auto find = [&](const std::string &text, std::int64_t track) {
        const QPoint inField = onScreen(*field);
        input.click(inField.x(), inField.y());
        // Over whatever the field still holds.
        input.key(XK_a, {XK_Control_L});
        input.typeText(text);
        // Waits for the popover to show and for the first track result to be the expected one, so
        // the point below is on the right track.
        EXPECT_TRUE(test_support::runUntil([&] {
            if (!field->popover()->isShown())
                return false;
            const auto shown = results->dataSource()->snapshot().itemIdentifiers(LXSearchResultsSection::track);
            return !shown.empty() && shown.front().id == track;
        }));
        // The first row of section 0 is taken as that track's row.
        return centreOf(*results->collectionView(), appkit::IndexPath{0, 0});
    };
    expectOneClickSelects(*results->collectionView(), {0, 0}, find("Zed", a3));
    // Closes the popover opened for the single-click check before the double-click cases start.
    field->popover()->close();

    const std::pair<std::string, std::int64_t> targets[] = {{"Zed", a3}, {"Echo", c2}, {"Bravo", b1}, {"Delta", c1}};
    doubleClickEachCase([&](std::size_t index) {
        const auto &[text, track] = targets[index % std::size(targets)];
        return Aim{find(text, track), [this, track] { return plays(LXPlaySequenceOrigin::track(track)); }};
    });
}

} // namespace
