/*
 * Exercises the library view controller's four display modes through the LibraryViewTest fixture,
 * which provides a window, fake browsers per mode, a segmented mode control and helpers such as
 * send, validate and heard. Mode switches go through setWindowDisplayMode, menu actions or the
 * control itself; each test checks the mode, the segment, the displayed child and the calls that
 * reach the fake panes. Other tests cover restoring a mode from an archive, the busy spinner fed
 * by LXActivityTracker, a controller whose registry has no browsers, and a status bar child. A
 * parameterised suite plays from each origin and checks that
 * showPlaySequenceOriginAndSelectNowPlaying: shows that browser and selects the playing item once
 * the panes' own queued work is done.
 */
#include "tests/app/LXLibraryViewControllerFixture.h"

#include "app/LXValueSender.h"

#include "library/LXTrack.h"
#include "playback/activity/LXActivityTracker.h"

#include "platform/appkit/BusyIndicator.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/log/Logger.h"

#include <thread>

namespace app_tests {
namespace {

using Modes = LibraryViewTest;

// Before the window is shown, a switch completes synchronously; once shown, windowDisplayMode and
// the segment change at once but the completion waits for the cross-fade to end.
TEST_F(Modes, TheFirstDisplayCompletesAtOnceAndLaterSwitchesAfterTheCrossFade) {
    viewController->view();
    bool first = false;
    // The completion captures by reference, so first is already true when the call returns,
    // because no window exists yet to animate in.
    viewController->setWindowDisplayMode(2, true, [&] { first = true; });
    EXPECT_TRUE(first);
    EXPECT_EQ(viewController->displayedLibraryContentViewController(), browser(2));

    showWindow();
    // The segment stays at -1 because mode 2 was displayed before the window owned the toolbar
    // control, so nothing updated it.
    EXPECT_EQ(modeControl()->selectedSegment(), -1) << "the first display happened before the window had it";
    bool later = false;
    viewController->setWindowDisplayMode(1, true, [&] { later = true; });
    EXPECT_FALSE(later);
    EXPECT_EQ(viewController->windowDisplayMode(), 1);
    EXPECT_EQ(modeControl()->selectedSegment(), 1);
    // runUntil pumps the run loop until the cross-fade's completion runs; the visibility checks
    // below would otherwise see a transition still in progress.
    ASSERT_TRUE(test_support::runUntil([&] { return later; }));
    EXPECT_EQ(viewController->displayedLibraryContentViewController(), browser<FakeTrackBrowser>(1));
    EXPECT_TRUE(browser<FakeTrackBrowser>(1)->view()->isVisible());
    EXPECT_FALSE(browser(2)->view()->isVisible());

    // The mode on screen completes at once and leaves the toolbar alone.
    modeControl()->setSelectedSegment(3);
    // Mode 1 is already on screen, so the completion runs synchronously and the segment the test
    // moved to 3 is left as it was.
    bool same = false;
    viewController->setWindowDisplayMode(1, true, [&] { same = true; });
    EXPECT_TRUE(same);
    EXPECT_EQ(modeControl()->selectedSegment(), 3);
}

// A switch that takes the focus away puts it back into the content: into the pane that had it when the
// browser was last shown.
TEST_F(Modes, TheFocusGoesBackIntoTheContent) {
    // showWindow leaves the focus in the album list of mode 0.
    showWindow();
    EXPECT_TRUE(list(0)->view()->hasFocus());
    // The focus moves to a view inside the album detail, so mode 0 now remembers the detail pane
    // as the one to refocus.
    window->makeFirstResponder(detail(0)->grid());
    viewController->setWindowDisplayMode(1, false);
    // The track browser has no panes, so its own view takes the focus.
    EXPECT_TRUE(browser<FakeTrackBrowser>(1)->view()->hasFocus());
    viewController->setWindowDisplayMode(0, false);
    // Back in mode 0 the focus goes to the detail, the pane that held it when the browser was
    // left, not to the list.
    EXPECT_TRUE(detail(0)->view()->hasFocus());
    viewController->setWindowDisplayMode(2, false);
    // Modes 2 and 3 were never shown before, so their list pane takes the focus.
    EXPECT_TRUE(list(2)->view()->hasFocus());
    viewController->setWindowDisplayMode(3, false);
    EXPECT_TRUE(list(3)->view()->hasFocus());
}

// Each mode outside 0 to 3 is rejected: the completion is dropped, mode 0 from showWindow stays on
// screen, and an error that names the value is logged.
TEST_F(Modes, AnIllegalModeIsLoggedAndNeverCompletes) {
    showWindow();
    for (const std::int64_t mode : {4, 7, -1}) {
        // A new CaptureSink for each mode, so each log check sees only that mode's messages.
        oslog::CaptureSink log;
        bool completed = false;
        viewController->setWindowDisplayMode(mode, false, [&] { completed = true; });
        // runUntilIdle gives any deferred completion a chance to run before the test asserts it
        // never came.
        test_support::runUntilIdle();
        EXPECT_FALSE(completed) << mode;
        EXPECT_EQ(viewController->windowDisplayMode(), 0) << mode;
        EXPECT_EQ(viewController->displayedLibraryContentViewController(), browser(0)) << mode;
        EXPECT_TRUE(log.contains(oslog::Level::error, "Illegal window display mode: " + std::to_string(mode))) << mode;
    }
}

// Each menu action switches to its mode, the segment follows, and validate disables the action
// whose mode is already on screen.
TEST_F(Modes, TheModeControlFollowsEverySwitch) {
    showWindow();
    const std::vector<std::pair<std::string, std::int64_t>> actions = {
        {"selectTrackViewMode:", 1},
        {"selectPlaylistViewMode:", 3},
        {"selectArtistViewMode:", 2},
        {"selectAlbumViewMode:", 0},
    };
    for (const auto &[action, mode] : actions) {
        send(action);
        EXPECT_EQ(viewController->windowDisplayMode(), mode) << action;
        EXPECT_EQ(modeControl()->selectedSegment(), mode) << action;
        EXPECT_FALSE(validate(action).enabled) << action << " is the mode on screen";
    }
    // The control itself as sender.
    modeControl()->setSelectedSegment(2);
    send("setWindowDisplayMode:", modeControl());
    EXPECT_EQ(viewController->windowDisplayMode(), 2);
    // Mode 2 is on screen now, so the album action for mode 0 is enabled again.
    EXPECT_TRUE(validate("selectAlbumViewMode:").enabled);

    // A jump from the search results.
    LXValueSender track(foundation::Value(std::int64_t{a3}));
    send("selectTrack:", &track);
    EXPECT_EQ(modeControl()->selectedSegment(), 1);
}

// selectAlbum: acts only on an integer value: a string, even "42", changes no mode and reaches no
// pane.
TEST_F(Modes, SelectAlbumTakesAnIntegerSenderOnly) {
    showWindow();
    viewController->setWindowDisplayMode(1, false);

    LXValueSender text(foundation::Value("42"));
    send("selectAlbum:", &text);
    // runUntilIdle lets any queued work run, so the empty call list proves nothing was ever sent.
    test_support::runUntilIdle();
    EXPECT_EQ(viewController->windowDisplayMode(), 1);
    EXPECT_TRUE(list(0)->calls.empty());

    LXValueSender number(foundation::Value(std::int64_t{42}));
    send("selectAlbum:", &number);
    EXPECT_EQ(viewController->windowDisplayMode(), 0);
    // heard waits until the album list has recorded one call, because the selection reaches the
    // pane on its queue, after the mode switch.
    ASSERT_TRUE(heard(list(0), 1));
    test_support::runUntilIdle();
    // Only the list pane is asked, with the id 42 and a true flag; the detail gets no call.
    EXPECT_EQ(list(0)->calls, (std::vector<SelectionCall>{{"selectAlbums", {42}, true}}));
    EXPECT_TRUE(detail(0)->calls.empty());
}

// Both playlist actions switch to mode 3 and are forwarded, in order, to the playlist browser's
// list pane.
TEST_F(Modes, NewPlaylistsAreMadeInThePlaylistBrowser) {
    showWindow();
    send("newPlaylist:");
    ASSERT_TRUE(heard(list(3), 1));
    send("newSmartPlaylist:");
    ASSERT_TRUE(heard(list(3), 2));
    EXPECT_EQ(viewController->windowDisplayMode(), 3);
    EXPECT_EQ(list(3)->calls, (std::vector<SelectionCall>{{"newPlaylist", {}, true}, {"newSmartPlaylist", {}, true}}));
}

// Fault 1 among them: a stored negative mode was taken, and the window then showed no browser at all.
TEST_F(Modes, ARestoredModeOutsideZeroToThreeIsLoggedAndKept) {
    // Each case pairs an archived mode with the mode expected on screen and whether an error is
    // logged: 2 and 3 are taken, -1 and 4 fall back to 0.
    struct Case {
        std::int64_t stored;
        std::int64_t shown;
        bool logged;
    };
    for (const Case c : {Case{2, 2, false}, Case{3, 3, false}, Case{-1, 0, true}, Case{4, 0, true}}) {
        SCOPED_TRACE(c.stored);
        oslog::CaptureSink log;
        // A fresh controller from the registry for each case, so no mode set by the fixture
        // carries over.
        auto content =
            appkit::InterfaceRegistry::shared().instantiate<LXLibraryViewController>("LXLibraryViewController");
        content->setLibrary(library);
        foundation::NSKeyedArchiver archiver;
        // The key written here is the same key that encodeRestorableStateWithCoder writes and that
        // is read back below.
        archiver.encodeInt64(c.stored, "windowDisplayMode");
        const foundation::NSKeyedUnarchiver unarchiver(archiver.encodedData());
        content->restoreStateWithCoder(unarchiver);
        EXPECT_EQ(content->windowDisplayMode(), c.shown);
        EXPECT_EQ(log.contains(oslog::Level::error, "Illegal window display mode: " + std::to_string(c.stored)),
                  c.logged);

        // The restored mode is displayed only once the controller is in a shown window, so
        // runUntil waits for the first displayed child.
        appkit::Window shell;
        shell.setContentViewController(content);
        shell.show();
        ASSERT_TRUE(
            test_support::runUntil([&] { return content->displayedLibraryContentViewController() != nullptr; }));
        // The children are in mode order, so the child at the shown mode's index must be the
        // displayed one.
        EXPECT_EQ(content->displayedLibraryContentViewController(), content->children().at(c.shown));

        // Saving again writes the shown mode, not the archived one: a stored -1 is saved back as
        // 0.
        foundation::NSKeyedArchiver saved;
        content->encodeRestorableStateWithCoder(saved);
        const foundation::NSKeyedUnarchiver reread(saved.encodedData());
        EXPECT_EQ(reread.decodeInt64("windowDisplayMode"), c.shown);
        shell.close();
    }
}

// The spinner follows a count of begin and end calls from any thread: it animates from the first
// begin until the count is back at zero.
TEST_F(Modes, TheSpinnerRunsUntilTheLastActivityEnds) {
    showWindow();
    appkit::BusyIndicator *spinner = viewController->progressIndicator();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isAnimating());
    LXActivityTracker &tracker = LXActivityTracker::shared();
    // begin on another thread; the spinner changes on the main queue, so runUntil waits for it.
    std::thread([&] { tracker.begin(); }).join();
    ASSERT_TRUE(test_support::runUntil([&] { return spinner->isAnimating(); }));
    tracker.begin();
    // Two begins and one end leave the count at 1, so after the queue drains the spinner still
    // runs.
    std::thread([&] { tracker.end(); }).join();
    test_support::runUntilIdle();
    EXPECT_TRUE(spinner->isAnimating());
    tracker.end();
    // The last end brings the count to 0 and the spinner stops on the main queue.
    ASSERT_TRUE(test_support::runUntil([&] { return !spinner->isAnimating(); }));
}

// With no browsers registered, the controller still makes four children, one per mode, and each
// mode displays its own child.
TEST_F(Modes, WithoutRegisteredBrowsersEachModeIsAnEmptyPage) {
    registerFakeBrowsers(false);
    auto content = appkit::InterfaceRegistry::shared().instantiate<LXLibraryViewController>("LXLibraryViewController");
    content->setLibrary(library);
    viewController = content;
    showWindow();
    ASSERT_EQ(viewController->children().size(), 4u);
    for (std::int64_t mode = 0; mode < 4; ++mode) {
        viewController->setWindowDisplayMode(mode, false);
        EXPECT_EQ(viewController->displayedLibraryContentViewController(), viewController->children().at(mode));
    }
    // Nothing in the content takes the focus: the actions come to the controller itself.
    LXValueSender number(foundation::Value(std::int64_t{42}));
    // No pane has the focus, so the controller itself takes both actions and tryToPerform returns
    // true for each.
    EXPECT_TRUE(viewController->tryToPerform("selectAlbum:", &number));
    EXPECT_TRUE(viewController->tryToPerform("selectArtist:", &number));
    test_support::runUntilIdle();
    // selectArtist: runs last, so the artist browser's mode 2 is the one left on screen.
    EXPECT_EQ(viewController->windowDisplayMode(), 2);
}

// The status bar comes from the registry too, with the window's library, into the bottom bar.
TEST_F(Modes, TheStatusBarIsTheFifthChild) {
    // A minimal status bar that only keeps the library the controller hands it.
    class StatusBar : public appkit::ViewController, public LXLibraryClient {
    public:
        std::shared_ptr<LXLibrary> library() const override { return library_; }
        void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    private:
        std::shared_ptr<LXLibrary> library_;
    };
    appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
    // The factory must be registered before showWindow loads the controller; right after, a
    // nullptr factory is registered so later tests make no status bar.
    registry.registerClass(LXLibraryViewController::statusBarClassName, [] { return std::make_shared<StatusBar>(); });
    showWindow();
    registry.registerClass(LXLibraryViewController::statusBarClassName, [] { return nullptr; });
    // Four browsers plus the status bar, which comes fifth, at index 4.
    ASSERT_EQ(viewController->children().size(), 5u);
    auto statusBar = std::dynamic_pointer_cast<StatusBar>(viewController->children()[4]);
    ASSERT_NE(statusBar, nullptr);
    EXPECT_EQ(statusBar->library(), library);
    // The status bar's view sits inside the bottom bar and is visible.
    EXPECT_TRUE(viewController->bottomBar()->isAncestorOf(statusBar->view()));
    EXPECT_TRUE(statusBar->view()->isVisible());
    EXPECT_EQ(browser(0)->library(), library);
}

// Each origin of a play sequence shows its browser and selects what plays there, after the work the
// browser's panes had queued.
struct OriginCase {
    // The origin name that picks the play call below, and, as mode, the browser expected to show
    // it.
    const char *name;
    std::int64_t mode;
};

class Origins : public LibraryViewTest, public ::testing::WithParamInterface<OriginCase> {};

// Plays from one origin, moves away from its browser, then checks that the action brings the
// browser back and sends exactly the expected selections to its list and detail panes.
TEST_P(Origins, ShowTheBrowserAndSelectWhatPlays) {
    showWindow();
    const std::string origin = GetParam().name;
    const std::int64_t mode = GetParam().mode;
    // The last branch is sortedArtists, the only name the chain leaves.
    if (origin == "track")
        controller->playTrack(a3);
    else if (origin == "album")
        controller->playAlbum(beta);
    else if (origin == "albums")
        controller->playAlbums({beta, alpha});
    else if (origin == "artist")
        controller->playArtist(bob);
    else if (origin == "artists")
        controller->playArtists({bob, cat});
    else if (origin == "playlist")
        controller->playPlaylist(1);
    else if (origin == "smartPlaylist")
        controller->playSmartPlaylist(1);
    else if (origin == "sortedTracks")
        controller->playSortedTracks();
    else if (origin == "sortedAlbums")
        controller->playSortedAlbums();
    else
        controller->playSortedArtists();
    // Playback starts asynchronously, so the test waits until the player reports an item.
    ASSERT_TRUE(playback_tests::eventually([&] { return player->nowPlaying().has_value(); }));
    const LXPlayableItem now = *player->nowPlaying();
    // Switches to a mode other than the expected one, 0 when it is 1 and 1 otherwise, so the
    // action must switch back.
    viewController->setWindowDisplayMode(mode == 1 ? 0 : 1, false);

    std::vector<SelectionCall> listCalls;
    std::vector<SelectionCall> detailCalls;
    // The track browser has no detail pane; the playlist origins replace this pane further down.
    std::shared_ptr<FakePane> detailPane = mode == 1 ? nullptr : detail(mode);
    // The album and artist of the playing track are looked up on the database queue, only for the
    // sorted origins that need them.
    const auto album = [&] {
        return *queue->sync([&](vantordb::Database &db) { return albumIDForTrack(now.track, db); });
    };
    const auto artist = [&] {
        return *queue->sync([&](vantordb::Database &db) { return apparentArtistIDForTrack(now.track, db); });
    };
    if (origin == "track" || origin == "sortedTracks") {
        listCalls = {{"selectTracks", {now.track}, true}};
    } else if (origin == "album" || origin == "albums" || origin == "sortedAlbums") {
        // Album origins select the albums given, in their order; sorted albums select the album of
        // the playing track.
        const std::vector<std::int64_t> albums = origin == "album"    ? std::vector{beta}
                                                 : origin == "albums" ? std::vector{beta, alpha}
                                                                      : std::vector{album()};
        listCalls = {{"selectAlbums", albums, true}};
        detailCalls = {{"selectTracks", {now.track}, true}};
    } else if (origin == "artist" || origin == "artists" || origin == "sortedArtists") {
        const std::vector<std::int64_t> artists = origin == "artist"    ? std::vector{bob}
                                                  : origin == "artists" ? std::vector{bob, cat}
                                                                        : std::vector{artist()};
        listCalls = {{"selectArtists", artists, true}};
        detailCalls = {{"selectTracks", {now.track}, true}};
    } else if (origin == "playlist") {
        // A playlist item carries its playlist entry, and the playlist detail selects by that
        // entry rather than by track.
        ASSERT_TRUE(now.containerType.isPlaylistItem());
        listCalls = {{"selectPlaylist", {1}, true}};
        detailPane = browser<FakePlaylistBrowser>(3)->playlistDetail;
        detailCalls = {{"selectEntries", {now.containerType.playlistEntry()}, true}};
    } else {
        listCalls = {{"selectSmartPlaylist", {1}, true}};
        detailPane = browser<FakePlaylistBrowser>(3)->smartPlaylistDetail;
        detailCalls = {{"selectTracks", {now.track}, true}};
    }
    // The panes are busy with work of their own when the request comes.
    list(mode)->gate.hold(*list(mode)->queue());
    if (detailPane != nullptr)
        detailPane->gate.hold(*detailPane->queue());

    // The mode and the segment switch synchronously, before any selection reaches a pane.
    send("showPlaySequenceOriginAndSelectNowPlaying:");
    EXPECT_EQ(viewController->windowDisplayMode(), mode);
    EXPECT_EQ(modeControl()->selectedSegment(), mode);
    // The queues drain with the gates still shut, so the selections are still pending here.
    test_support::runUntilIdle();
    list(mode)->gate.open();
    if (detailPane != nullptr)
        detailPane->gate.open();
    // heard waits for as many calls as expected, which arrive only after the gates open.
    ASSERT_TRUE(heard(list(mode), listCalls.size()));
    if (detailPane != nullptr) {
        ASSERT_TRUE(heard(detailPane, detailCalls.size()));
    }
    test_support::runUntilIdle();
    // Exact equality also rules out extra or repeated selections.
    EXPECT_EQ(list(mode)->calls, listCalls);
    if (detailPane != nullptr) {
        EXPECT_EQ(detailPane->calls, detailCalls);
        // Selecting a track moves the focus into the detail.
        EXPECT_TRUE(detailPane->view()->hasFocus());
    }
    // The library's track selection follows the playing track for every origin but a playlist,
    // whose detail selects an entry.
    if (origin != "playlist") {
        ASSERT_TRUE(test_support::runUntil([&] { return library->selectedTracks() == std::vector{now.track}; }));
    }
}

// Each origin's mode is its browser's: 0 albums, 1 tracks, 2 artists, 3 playlists; the test name
// comes from the origin name.
INSTANTIATE_TEST_SUITE_P(LibraryView, Origins,
                         ::testing::Values(OriginCase{"track", 1}, OriginCase{"album", 0}, OriginCase{"albums", 0},
                                           OriginCase{"artist", 2}, OriginCase{"artists", 2}, OriginCase{"playlist", 3},
                                           OriginCase{"smartPlaylist", 3}, OriginCase{"sortedTracks", 1},
                                           OriginCase{"sortedAlbums", 0}, OriginCase{"sortedArtists", 2}),
                         [](const ::testing::TestParamInfo<OriginCase> &info) { return std::string(info.param.name); });

// With nothing playing the action is disabled, and sending it anyway leaves mode 0 and calls no
// pane.
TEST_F(Modes, NothingPlayingShowsNothing) {
    showWindow();
    EXPECT_FALSE(validate("showPlaySequenceOriginAndSelectNowPlaying:").enabled);
    send("showPlaySequenceOriginAndSelectNowPlaying:");
    test_support::runUntilIdle();
    EXPECT_EQ(viewController->windowDisplayMode(), 0);
    EXPECT_TRUE(list(0)->calls.empty());
}

} // namespace
} // namespace app_tests
