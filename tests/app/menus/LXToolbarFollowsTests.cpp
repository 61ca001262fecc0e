// The library window's playback controls in the running program follow what their validation reads with no input
// and no validation asked for by the test: the library loaded, a selection made by code, the player's state and the
// key window.

#include "tests/app/menus/ShellFixture.h"

#include "app/LXNowPlayingToolbarItem.h"
#include "app/LXPlaybackControlsToolbarItem.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/Toolbar.h"

namespace {

using namespace shell_tests;
using appkit::ControlStateValue;

class ToolbarFollows : public ShellTest {
protected:
    // What the playback controls show: whether previous, play, next and now playing are enabled, and the play
    // button's state.
    struct Shown {
        bool previous = false;
        bool play = false;
        bool next = false;
        bool nowPlaying = false;
        ControlStateValue playState = ControlStateValue::mixed;
        friend bool operator==(const Shown &, const Shown &) = default;
        friend std::ostream &operator<<(std::ostream &os, const Shown &shown) {
            return os << "previous " << shown.previous << ", play " << shown.play << ", next " << shown.next
                      << ", now playing " << shown.nowPlaying << ", play state " << static_cast<int>(shown.playState);
        }
    };

    static Shown shown(appkit::Window &window) {
        Shown result;
        for (const std::shared_ptr<appkit::ToolbarItem> &item : window.toolbar()->items()) {
            if (auto *controls = dynamic_cast<LXPlaybackControlsToolbarItem *>(item.get())) {
                result.previous = controls->previousButton()->isEnabled();
                result.play = controls->playButton()->isEnabled();
                result.next = controls->nextButton()->isEnabled();
                result.playState = controls->playButton()->state();
            } else if (auto *nowPlaying = dynamic_cast<LXNowPlayingToolbarItem *>(item.get())) {
                result.nowPlaying = nowPlaying->button()->isEnabled();
            }
        }
        return result;
    }

    // Waits until the window's controls show that, turning the event loop only.
    static ::testing::AssertionResult shows(appkit::Window &window, const Shown &expected) {
        if (test_support::runUntil([&] { return shown(window) == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shown: " << shown(window) << "; expected: " << expected;
    }
};

// The program launched with a folder to import: once the album grid lists the albums, play is enabled, as the grid
// can play its default. In the playlist mode with the playlist's tracks focused, the sidebar's selection made by
// code decides: an empty playlist can play nothing, one with entries can. A track played by code (as the desktop's
// media controls do) enables previous, next and now playing and turns play on; stopped, they go back. Another
// library window made key, whose playlist mode can play nothing, shows play disabled while the first keeps it
// enabled: a click on the first window's button makes that window key before the request goes out, so each
// toolbar follows its own window's browser. Each used to wait for some input.
TEST_F(ToolbarFollows, ThePlaybackControlsFollowTheLibraryASelectionThePlayerAndTheKeyWindow) {
    runWithLibrary([&] {
        appkit::Window &first = *window();
        const Shown stoppedCanPlay{false, true, false, false, ControlStateValue::off};
        const Shown stoppedCannotPlay{false, false, false, false, ControlStateValue::off};
        EXPECT_TRUE(shows(first, stoppedCanPlay)) << "after the library loaded";

        const std::int64_t full = makePlaylist("Full", {trackNamed("Amber"), trackNamed("Birch")});
        const std::int64_t empty = makePlaylist("Empty");
        libraryViewController->setWindowDisplayMode(3, false);
        const auto select = [&](std::int64_t playlist) {
            const LXPlaylistContainer container = LXPlaylistContainer::playlist(playlist);
            ASSERT_TRUE(test_support::runUntil([&] {
                sidebar()->selectPlaylistContainer(container, false, true);
                return sidebar()->selectedContainers() == std::vector{container};
            }));
            auto detail = std::dynamic_pointer_cast<LXPlaylistDetailViewController>(playlistDetail());
            ASSERT_NE(detail, nullptr);
            ASSERT_TRUE(first.makeFirstResponder(detail->trackTableView()));
        };
        select(full);
        EXPECT_TRUE(shows(first, stoppedCanPlay)) << "a playlist with entries selected";
        select(empty);
        EXPECT_TRUE(shows(first, stoppedCannotPlay)) << "an empty playlist selected";
        select(full);
        EXPECT_TRUE(shows(first, stoppedCanPlay)) << "the playlist with entries selected again";

        library->playerController()->playTrack(trackNamed("Amber"));
        EXPECT_TRUE(shows(first, {true, true, true, true, ControlStateValue::on})) << "playing";
        player().stop();
        EXPECT_TRUE(shows(first, stoppedCanPlay)) << "stopped";

        // A second window, showing the empty playlist's tracks.
        select(empty);
        ASSERT_TRUE(choose("File", "newDocument:"));
        ASSERT_TRUE(test_support::runUntil([&] { return delegate->windowControllers().size() == 2; }));
        const std::shared_ptr<LXLibraryWindowController> secondController = delegate->windowControllers().back();
        appkit::Window &second = *secondController->window();
        ASSERT_TRUE(test_support::activate(&second));
        auto secondContent = std::dynamic_pointer_cast<LXLibraryViewController>(second.contentViewController());
        secondContent->setWindowDisplayMode(3, false);
        auto secondBrowser = std::dynamic_pointer_cast<appkit::SplitViewController>(secondContent->children().at(3));
        auto secondSidebar = std::dynamic_pointer_cast<LXPlaylistViewController>(
            secondBrowser->splitViewItems().at(0)->viewController());
        const LXPlaylistContainer container = LXPlaylistContainer::playlist(empty);
        ASSERT_TRUE(test_support::runUntil([&] {
            secondSidebar->selectPlaylistContainer(container, false, true);
            return secondSidebar->selectedContainers() == std::vector{container};
        }));
        auto secondDetail = std::dynamic_pointer_cast<LXPlaylistDetailViewController>(
            secondBrowser->splitViewItems().at(1)->viewController());
        ASSERT_NE(secondDetail, nullptr);
        ASSERT_TRUE(second.makeFirstResponder(secondDetail->trackTableView()));
        select(full);
        EXPECT_TRUE(shows(second, stoppedCannotPlay)) << "the second window key";
        EXPECT_TRUE(shows(first, stoppedCanPlay)) << "the second window key";

        ASSERT_TRUE(test_support::activate(&first));
        EXPECT_TRUE(shows(first, stoppedCanPlay)) << "the first window key again";
        EXPECT_TRUE(shows(second, stoppedCannotPlay)) << "the first window key again";
        second.close();
        ASSERT_TRUE(test_support::runUntil([&] { return delegate->windowControllers().size() == 1; }));
    });
}

} // namespace
