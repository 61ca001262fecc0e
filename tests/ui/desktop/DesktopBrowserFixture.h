#pragma once

#include "app/LXLibraryViewController.h"
#include "app/LXLibraryViewModeToolbarItem.h"
#include "app/LXLibraryWindowController.h"
#include "app/LXPlaybackControlsToolbarItem.h"
#include "app/LXSearchToolbarItem.h"
#include "app/LXTrackSequencingControlsToolbarItem.h"
#include "app/LXUserDefaults.h"

#include "ui/albums/LXAlbumInterfaces.h"
#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"
#include "ui/editors/LXEditorInterfaces.h"
#include "ui/tracks/LXTrackInterfaces.h"

#include "playback/LXPlaySequenceOrigin.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/playback/PlaybackFixture.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/UITest.h"
#include "tests/support/XTestInput.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace desktop_tests {

using namespace std::chrono_literals;

// A library window as the program makes it (its real browsers, toolbar and player on the virtual device) over
// the sources' library, shown on the desktop session, with a person's mouse and keyboard at the X server.
class DesktopBrowserTest : public playback_tests::ControllerTest {
protected:
    enum Mode : std::int64_t { albums = 0, tracks = 1, artists = 2, playlists = 3 };

    void SetUp() override {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        REQUIRE_DESKTOP_SESSION(true);
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(input.isOpen()) << "the X server lacks XTEST";
        // The program makes the application before any window: it sees every event first (click counts).
        appkit::Application::shared();
        foundation::UserDefaults::standardUserDefaults().registerDefaults(LXUserDefaults::registrationDictionary());
        appkit::TestAnswers::reset();
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerLibraryViewController(registry);
        registerPlaybackControlsToolbarItems(registry);
        registerTrackSequencingControlsToolbarItem(registry);
        registerLibraryViewModeToolbarItem(registry);
        registerSearchToolbarItem(registry);
        registerEditorInterfaces(registry);
        registerAlbumInterfaces(registry);
        registerTrackInterfaces(registry);
        registerArtistPlaylistInterfaces(registry);
        windowController = std::make_shared<LXLibraryWindowController>(library);
        window = windowController->window();
        ASSERT_NE(window, nullptr);
        window->resize(1100, 760);
        ASSERT_TRUE(test_support::activate(window));
        // The window manager has framed and placed it once the server maps it where Qt thinks it is.
        ASSERT_TRUE(test_support::runUntil([&] { return window->windowHandle()->isExposed(); }, 10s));
        test_support::runUntilIdle();
    }

    void TearDown() override {
        if (player)
            player->stop();
        if (window != nullptr)
            window->close();
        windowController.reset();
        test_support::runUntilIdle();
        appkit::TestAnswers::reset();
        ControllerTest::TearDown();
    }

    LXLibraryViewController &content() const {
        return dynamic_cast<LXLibraryViewController &>(*windowController->contentViewController());
    }

    // Shows the browser of the mode and answers its pane (0 the list, 1 the detail; a browser that is not
    // split is its own pane 0).
    template <typename Pane>
    std::shared_ptr<Pane> show(Mode mode, std::size_t pane) {
        content().setWindowDisplayMode(mode, false);
        test_support::runUntilIdle();
        const std::shared_ptr<appkit::ViewController> browser = content().displayedLibraryContentViewController();
        std::shared_ptr<appkit::ViewController> controller = browser;
        if (auto split = std::dynamic_pointer_cast<appkit::SplitViewController>(browser))
            controller = split->splitViewItems().at(pane)->viewController();
        return std::dynamic_pointer_cast<Pane>(controller);
    }

    // The item of the view at the path, placed on screen; null when it is not there.
    static std::shared_ptr<appkit::CollectionViewItem> placedItem(appkit::CollectionView &view,
                                                                  const appkit::IndexPath &path) {
        view.scrollToItems({path}, appkit::CollectionViewScrollPosition::nearestHorizontalEdge);
        view.layoutIfNeeded();
        test_support::runUntilIdle();
        return view.itemAtIndexPath(path);
    }

    // A point of a widget on the screen: `inside` in its own coordinates, its centre without one.
    static QPoint onScreen(const QWidget &widget, std::optional<QPoint> inside = std::nullopt) {
        return widget.mapToGlobal(inside.value_or(widget.rect().center()));
    }

    // Stops the player and waits until nothing plays.
    void stopPlaying() {
        player->stop();
        ASSERT_TRUE(test_support::runUntil([&] { return !playing(); }, 10s));
    }

    // Plays the track alone and waits until it plays.
    void playOther(std::int64_t track) {
        controller->playTrack(track);
        ASSERT_TRUE(test_support::runUntil([&] { return playing() && playing()->track == track; }, 10s));
    }

    // Waits until what plays comes from the origin.
    bool waitUntilOrigin(const LXPlaySequenceOrigin &origin) {
        return test_support::runUntil(
            [&] { return controller->playSequenceOrigin() == origin && playing().has_value(); }, 5s);
    }

    test_support::XTestInput input;
    std::shared_ptr<LXLibraryWindowController> windowController;
    appkit::Window *window = nullptr;
};

} // namespace desktop_tests
