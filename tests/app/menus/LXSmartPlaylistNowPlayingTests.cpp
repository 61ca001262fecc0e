#include "tests/app/menus/ShellFixture.h"

#include <QApplication>

namespace {

using namespace shell_tests;

class SmartPlaylistNowPlaying : public ShellTest {
protected:
    std::shared_ptr<LXSmartPlaylistDetailViewController> smartDetail() const {
        return std::dynamic_pointer_cast<LXSmartPlaylistDetailViewController>(playlistDetail());
    }
    std::vector<std::int64_t> detailRows() const {
        const auto detail = smartDetail();
        return detail && detail->dataSource() ? detail->dataSource()->snapshot().itemIdentifiers()
                                              : std::vector<std::int64_t>{};
    }
    void showInSidebar(LXPlaylistContainer container) {
        libraryViewController->setWindowDisplayMode(3, false);
        ASSERT_TRUE(test_support::runUntil([&] {
            sidebar()->selectPlaylistContainer(container, false, true);
            return sidebar()->selectedContainers() == std::vector{container};
        }));
    }
};

} // namespace

// A smart playlist plays while the window shows another playlist, its rows selected as the user left them.
// Show Now Playing brings the smart playlist back with the playing row selected and focused, and the
// library's selection is that row: Add to Playlist right after adds it, not the rows selected before.
TEST_F(SmartPlaylistNowPlaying, ShowNowPlayingSelectsAndFocusesThePlayingRowAndAddToPlaylistAddsIt) {
    runWithLibrary([&] {
        const std::int64_t smart = makeSmartPlaylist("Everything");
        const std::int64_t target = makePlaylist("Target");
        showInSidebar(LXPlaylistContainer::smartPlaylist(smart));
        ASSERT_TRUE(test_support::runUntil([&] { return detailRows().size() == generatedTracks().size(); }));
        const std::vector<std::int64_t> rows = detailRows();
        LXTrackTableView &table = *smartDetail()->tableView();
        table.selectRowIndexes({0, 1}, false);
        ASSERT_TRUE(test_support::runUntil([&] { return librarySelection() == std::vector{rows[0], rows[1]}; }));

        const std::int64_t playing = rows[3];
        library->playerController()->playSmartPlaylist(smart, playing);
        ASSERT_TRUE(waitUntilPlaying(playing));
        showInSidebar(LXPlaylistContainer::playlist(target));
        libraryViewController->setWindowDisplayMode(0, false);

        ASSERT_TRUE(choose("View", "showPlaySequenceOriginAndSelectNowPlaying:"));
        const auto shown = [&] {
            const auto detail = smartDetail();
            return libraryViewController->windowDisplayMode() == 3 && detail != nullptr && detail->tableView() &&
                   detailRows() == rows &&
                   detail->tableView()->selectedRowIndexes() ==
                       appkit::IndexSet{detail->rowOfTrack(playing).value_or(-1)};
        };
        EXPECT_TRUE(test_support::runUntil(shown, std::chrono::seconds(20)))
            << "the playing row is not the one selected in the smart playlist";
        EXPECT_TRUE(smartDetail()->tableView()->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == smartDetail()->tableView())
            << "the smart playlist's table does not have the focus";
        EXPECT_EQ(sidebar()->selectedContainers(), std::vector{LXPlaylistContainer::smartPlaylist(smart)});
        EXPECT_EQ(librarySelection(), std::vector{playing});

        // What the table shows selected is what is added (from the table, also where the focus had to be moved
        // into it, as Tab does, the selection unchanged).
        smartDetail()->tableView()->setFocus(Qt::TabFocusReason);
        test_support::runUntilIdle();
        std::vector<std::int64_t> shownSelected;
        for (const int row : smartDetail()->tableView()->selectedRowIndexes())
            shownSelected.push_back(smartDetail()->trackOfRow(row).value_or(-1));
        ASSERT_TRUE(choose("File/Add to Playlist", "addSelectionToPlaylist:", target));
        EXPECT_TRUE(test_support::runUntil([&] { return !entriesOf(target).empty(); }));
        test_support::runUntilIdle();
        EXPECT_EQ(entriesOf(target), shownSelected);
        EXPECT_EQ(entriesOf(target), std::vector{playing});
        player().stop();
    });
}

// The track playing is filtered out of the window: Show Now Playing finds no row of it, the table keeps its
// empty selection, and so does the library, which the shell had asked to select the track.
TEST_F(SmartPlaylistNowPlaying, APlayingTrackThatIsNotShownLeavesTheSelectionEmpty) {
    runWithLibrary([&] {
        const std::int64_t smart = makeSmartPlaylist("Everything");
        showInSidebar(LXPlaylistContainer::smartPlaylist(smart));
        ASSERT_TRUE(test_support::runUntil([&] { return detailRows().size() == generatedTracks().size(); }));
        const std::vector<std::int64_t> rows = detailRows();
        library->playerController()->playSmartPlaylist(smart, rows[2]);
        ASSERT_TRUE(waitUntilPlaying(rows[2]));
        library->setFilter("Amber");
        ASSERT_TRUE(test_support::runUntil([&] { return detailRows() == std::vector{rows[0]}; }));
        LXTrackTableView &table = *smartDetail()->tableView();
        ASSERT_TRUE(table.selectedRowIndexes().empty());
        libraryViewController->setWindowDisplayMode(0, false);

        ASSERT_TRUE(choose("View", "showPlaySequenceOriginAndSelectNowPlaying:"));
        // The table takes the focus once the selection is made.
        ASSERT_TRUE(test_support::runUntil([&] { return QApplication::focusWidget() == &table; }));
        EXPECT_TRUE(table.selectedRowIndexes().empty());
        EXPECT_EQ(librarySelection(), std::vector<std::int64_t>{});
        player().stop();
    });
}
