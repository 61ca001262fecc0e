#include "tests/app/menus/ShellFixture.h"

namespace {

using namespace shell_tests;

class PlaylistBrowserSelection : public ShellTest {};

} // namespace

// The sidebar's selection changes while another mode is on screen, as it does when a new smart playlist's
// commit reaches the sidebar after the user moved on: back in the playlist mode, the detail shows what the
// sidebar has selected, not the playlist it showed before.
TEST_F(PlaylistBrowserSelection, TheDetailCatchesUpWithASelectionMadeWhileHidden) {
    runWithLibrary([&] {
        const std::int64_t playlist = makePlaylist("Before", {trackNamed("Amber")});
        const std::int64_t smart = makeSmartPlaylist("Everything");
        libraryViewController->setWindowDisplayMode(3, false);
        const auto select = [&](LXPlaylistContainer container) {
            return test_support::runUntil([&] {
                sidebar()->selectPlaylistContainer(container, false, true);
                return sidebar()->selectedContainers() == std::vector{container};
            });
        };
        ASSERT_TRUE(select(LXPlaylistContainer::playlist(playlist)));
        ASSERT_EQ(playlistDetail()->representedObject().asInt64(), playlist);

        libraryViewController->setWindowDisplayMode(0, false);
        ASSERT_TRUE(select(LXPlaylistContainer::smartPlaylist(smart)));
        libraryViewController->setWindowDisplayMode(3, false);
        const auto detail = std::dynamic_pointer_cast<LXSmartPlaylistDetailViewController>(playlistDetail());
        ASSERT_NE(detail, nullptr) << "the playlist's entries still show";
        EXPECT_EQ(detail->representedObject().asInt64(), smart);
        EXPECT_TRUE(test_support::runUntil([&] {
            return detail->dataSource() != nullptr &&
                   detail->dataSource()->snapshot().numberOfItems() == static_cast<int>(generatedTracks().size());
        }));

        // Shown again with the selection unchanged, the detail keeps what it shows.
        libraryViewController->setWindowDisplayMode(0, false);
        libraryViewController->setWindowDisplayMode(3, false);
        EXPECT_EQ(playlistDetail(), detail);
    });
}
