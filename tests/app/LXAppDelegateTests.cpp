/*
 * Runs the application delegate end to end through the fixture. Each test launches the
 * application, acts from inside its event loop, then checks windows, stored defaults, alerts,
 * logs, imports or players. Tests with several cases call SetUp() and TearDown() themselves around
 * each case, so every run starts on cleared defaults and a fresh delegate. A last group, without
 * the fixture, checks the delegate's Touch Bar validation against a hand-built owner of button
 * items and targets.
 */
#include "tests/app/LXAppDelegateFixture.h"

#include "import/LXFolderWatcher.h"
#include "library/LXLibrary.h"
#include "playback/activity/LXActivityTracker.h"
#include "playback/player/LXPlayer.h"
#include "platform/fsevents/FSEventsTesting.h"

#include "platform/appkit/Appearance.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarItem.h"
#include "platform/foundation/Data.h"
#include "platform/log/Logger.h"

#include "tests/support/AudioFixtures.h"

#include <cstdlib>
#include <map>
#include <optional>

namespace app_tests {
namespace {

using Names = std::vector<std::string>;

// Builds a defaults array from a brace list, so a case can mix strings and integers in one stored
// value.
foundation::Array array(std::initializer_list<foundation::Value> values) {
    return foundation::Array(values);
}

// With no stored list, a first launch creates the support folder and the library database inside
// it. It opens exactly one visible window with index 0, and after the quit stores that single
// name.
TEST_F(AppDelegateTest, FirstLaunchMakesTheFolderAndTheLibraryAndOpensOneWindow) {
    EXPECT_EQ(runApplication([&] {
                  EXPECT_TRUE(std::filesystem::is_directory(supportFolder));
                  EXPECT_TRUE(std::filesystem::is_regular_file(supportFolder / "Lyrafon Library.sqlite"));
                  EXPECT_EQ(windowNames(), Names{"lyrafon-library-window-0"});
                  ASSERT_NE(delegate->windowControllers().front()->window(), nullptr);
                  EXPECT_TRUE(delegate->windowControllers().front()->window()->isVisible());
              }),
              0);
    // launched is set only inside the timer's callback, so it shows the event loop really started
    // and ran whileRunning.
    EXPECT_TRUE(launched);
    EXPECT_EQ(storedWindowList(), Names{"lyrafon-library-window-0"});
}

// Only an array made wholly of strings is used as the stored list. An empty array, a number among
// the names, or a value that is no array each fall back to one new window with index 0, while a
// repeated name opens only once.
TEST_F(AppDelegateTest, TheStoredWindowListDecidesWhichWindowsReopen) {
    struct Case {
        const char *name;
        std::optional<foundation::Array> stored;
        Names opened;
    };
    const Case cases[] = {
        {"three names", array({"a", "lyrafon-library-window-5", "b"}), {"a", "lyrafon-library-window-5", "b"}},
        {"empty", array({}), {"lyrafon-library-window-0"}},
        {"a number among the names", array({"a", std::int64_t{3}}), {"lyrafon-library-window-0"}},
        {"not an array", std::nullopt, {"lyrafon-library-window-0"}},
        // Two windows of one name would share one archive of their state.
        {"a name twice", array({"a", "a", "b"}), {"a", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fresh delegate and cleared defaults; this replaces the delegate
        // made by the fixture's own SetUp before the loop.
        SetUp();
        // With no array for a case, a plain string is stored under the key instead, so the key is
        // never simply missing.
        if (c.stored)
            defaults().setObject(foundation::Value(*c.stored), "open-lyrafon-library-windows");
        else
            defaults().setObject(foundation::Value("a"), "open-lyrafon-library-windows");
        runApplication([&] { EXPECT_EQ(windowNames(), c.opened); });
        TearDown();
    }
}

// The launch ends after the alert with a status that says it failed; the next run of the application object
// ends as it is asked to again.
TEST_F(AppDelegateTest, AFileInPlaceOfTheSupportFolderEndsTheLaunchInFailureAndKeepsTheStoredList) {
    // A one-byte file where the support folder belongs makes the collection fail to start; the
    // parent folder is created first so that file can be written.
    std::filesystem::create_directories(supportFolder.parent_path());
    audio_fixtures::WriteFile(supportFolder, {'x'});
    defaults().setObject(foundation::Value(array({"a", "b"})), "open-lyrafon-library-windows");
    // Queues one default answer for the error alert that the failed launch presents.
    appkit::TestAnswers::answerNext({});
    oslog::CaptureSink log;

    // run() reports failure, and the timer's callback never runs, which the false launched flag
    // below confirms.
    EXPECT_EQ(runApplication([] {}), EXIT_FAILURE);

    EXPECT_FALSE(launched);
    EXPECT_TRUE(log.contains(oslog::Level::info, "Application Support folder isn't a directory"));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error initializing collection: "));
    EXPECT_TRUE(delegate->windowControllers().empty());
    // The failed launch leaves the stored window list as it was rather than replacing it.
    EXPECT_EQ(storedWindowList(), (Names{"a", "b"}));
    // The error was shown.
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1U);

    // With the file removed and a new delegate set, the same shared application object is run
    // again. This shows a failed run does not stop a later one from launching and ending with
    // status 0.
    std::filesystem::remove(supportFolder);
    appkit::Application::shared().setDelegate(nullptr);
    delegate = makeDelegate();
    EXPECT_EQ(runApplication([] {}), 0);
    EXPECT_TRUE(launched);
}

// Closing the window at controller index 1 frees its name, and the next new window takes it again.
// The stored list follows the controllers' order, 0, 2, 1, 3, not the numeric one.
TEST_F(AppDelegateTest, QuittingStoresTheOpenWindowsInCreationOrderWithTheirStates) {
    runApplication([&] {
        delegate->newDocument(nullptr);
        delegate->newDocument(nullptr);
        delegate->windowControllers()[1]->window()->performClose(nullptr);
        delegate->newDocument(nullptr);
        delegate->newDocument(nullptr);
        EXPECT_EQ(windowNames(), (Names{"lyrafon-library-window-0", "lyrafon-library-window-2",
                                        "lyrafon-library-window-1", "lyrafon-library-window-3"}));
    });
    EXPECT_EQ(storedWindowList(), (Names{"lyrafon-library-window-0", "lyrafon-library-window-2",
                                         "lyrafon-library-window-1", "lyrafon-library-window-3"}));
    // Every stored name must also have its window state saved under that name with -state
    // appended.
    for (const std::string &name : storedWindowList())
        EXPECT_TRUE(defaults().dataForKey(name + "-state")) << name;
}

// With an import running, quitting asks first with a two-button alert. The first button cancels
// and the second quits now. Any other response also cancels, but is logged at debug level instead
// of info.
TEST_F(AppDelegateTest, QuittingDuringAnImportAsksFirst) {
    struct Case {
        appkit::ModalResponse response;
        bool quits;
        const char *logged;
    };
    const Case cases[] = {
        {appkit::ModalResponses::alertFirstButton, false, "Blocking application termination for activity in progress"},
        {appkit::ModalResponses::alertSecondButton, true, "User-confirmed termination despite activity in progress"},
        {appkit::ModalResponses::abort, false,
         "Unknown return from NSAlert.runModal() in applicationShouldTerminate(_:)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        SetUp();
        oslog::CaptureSink log;
        std::optional<appkit::TerminateReply> reply;
        runApplication([&] {
            // begin() and end() bracket the question, so the tracker reports an operation in
            // progress exactly while the delegate decides.
            LXActivityTracker::shared().begin();
            // The queued response is what the alert's modal run returns in this test.
            appkit::TestAnswers::answerNext({.response = c.response, .urls = {}, .suppress = false});
            reply = delegate->applicationShouldTerminate();
            LXActivityTracker::shared().end();
        });
        ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1U);
        const auto &alert = appkit::TestAnswers::presentations().front();
        EXPECT_EQ(alert.messageText, "There is currently an import or sync operation in progress.");
        EXPECT_EQ(alert.informativeText,
                  "If you quit now it will be cancelled and the import or sync will be incomplete.");
        EXPECT_EQ(alert.buttonTitles, (Names{"Finish", "Quit"}));
        EXPECT_EQ(reply, c.quits ? appkit::TerminateReply::now : appkit::TerminateReply::cancel);
        EXPECT_TRUE(log.contains(c.response == appkit::ModalResponses::abort ? oslog::Level::debug : oslog::Level::info,
                                 c.logged));
        TearDown();
    }
}

// The alert gets no queued answer. A terminate() from a timer 50 ms later arrives during the
// alert's own loop and makes applicationShouldTerminate() answer now, and quitting still stores
// the window list.
TEST_F(AppDelegateTest, ASecondQuitWhileTheAlertWaitsAnswersItWithQuit) {
    // Lifting the requirement lets the alert wait without a queued response until the timer's quit
    // ends it.
    appkit::TestAnswers::setAnswersRequired(false);
    std::optional<appkit::TerminateReply> reply;
    runApplication([&] {
        LXActivityTracker::shared().begin();
        // The signal's quit, arriving while the alert's own loop runs.
        QTimer::singleShot(50, [] { appkit::Application::shared().terminate(nullptr); });
        reply = delegate->applicationShouldTerminate();
        LXActivityTracker::shared().end();
    });
    // Restores the requirement before the checks, for the tests that follow.
    appkit::TestAnswers::setAnswersRequired(true);
    EXPECT_EQ(reply, appkit::TerminateReply::now);
    EXPECT_EQ(storedWindowList(), Names{"lyrafon-library-window-0"});
}

// One wave file sits in a watched folder and is also passed as a launch URL, which yields one
// imported track. The test plays that track, then checks after the quit that the player has
// stopped and that createFlags no longer reports the folder.
TEST_F(AppDelegateTest, QuittingStopsThePlayersAndTheFolderWatcher) {
    LXFolderWatcher::install();
    const std::filesystem::path watched = folder.path() / "watched";
    std::filesystem::create_directories(watched);
    // The watch list in the defaults is an array holding the folder's path as one string.
    defaults().setObject(foundation::Value(foundation::Array{foundation::Value(watched.string())}),
                         "LXWatchFolderPaths");
    audio_fixtures::WriteFile(watched / "a.wav",
                              audio_fixtures::WAVEFile(audio_fixtures::Signal(441000, 2, 16), 2, 16, 44100));
    std::shared_ptr<LXPlayer> player;
    runApplication(
        [&] {
            EXPECT_TRUE(fsevents::testing::createFlags(watched.string()));
            const auto &controller = delegate->windowControllers().front()->library()->playerController();
            player = controller->player();
            auto query = [&](const char *sql) {
                return collection->databaseQueue()->sync(
                    [&](vantordb::Database &db) { return db.prepare(sql)->front<std::int64_t>(); });
            };
            // Polls the track count through the database queue until the import has written its
            // one track; the same query then supplies that track's id.
            ASSERT_TRUE(test_support::runUntil([&] { return query("SELECT count(*) FROM track;") == 1; }));
            controller->playTrack(query("SELECT id FROM track;"));
            ASSERT_TRUE(test_support::runUntil([&] { return player->isPlaying(); }));
        },
        {foundation::URL::fileURL((watched / "a.wav").string())});
    EXPECT_FALSE(fsevents::testing::createFlags(watched.string()));
    EXPECT_FALSE(player->isPlaying());
    // Clears the collection's folder watcher factory again, so later tests start without one.
    LXCollection::setFolderWatcherFactory(nullptr);
}

// A new window takes the lowest free index: after closing window 1 of 0, 1, 2, the next new window
// is named with 1 again. A lone window's close button is off, and performClose on it leaves it
// open.
TEST_F(AppDelegateTest, WindowsTakeTheLowestFreeNameAndTheLastOneCannotBeClosed) {
    runApplication([&] {
        auto window = [&](std::size_t index) { return delegate->windowControllers()[index]->window(); };
        EXPECT_FALSE(window(0)->isCloseButtonEnabled());
        delegate->newDocument(nullptr);
        EXPECT_TRUE(window(0)->isCloseButtonEnabled());
        EXPECT_TRUE(window(1)->isCloseButtonEnabled());
        delegate->newDocument(nullptr);
        // Closing the window at controller index 1 leaves the names with 0 and 2 and frees index
        // 1.
        window(1)->performClose(nullptr);
        EXPECT_EQ(windowNames(), (Names{"lyrafon-library-window-0", "lyrafon-library-window-2"}));
        delegate->newDocument(nullptr);
        EXPECT_EQ(windowNames().back(), "lyrafon-library-window-1");

        // The controllers are now in the order 0, 2, 1 by name, so index 2 is the window named
        // with 1 and index 0 the one named with 0. Only the window named with 2 is left.
        window(2)->performClose(nullptr);
        window(0)->performClose(nullptr);
        EXPECT_EQ(windowNames(), Names{"lyrafon-library-window-2"});
        EXPECT_FALSE(window(0)->isCloseButtonEnabled());
        // Its close button is off: the user cannot close it.
        window(0)->performClose(nullptr);
        EXPECT_EQ(windowNames(), Names{"lyrafon-library-window-2"});
    });
}

// A closed window's state is kept under its name, and a new window of that name reads it back.
// Undecodable state bytes are dropped quietly, with nothing logged at notice level or above.
TEST_F(AppDelegateTest, AClosedWindowsStateComesBackWithItsNameAndDamagedStateIsIgnored) {
    runApplication([&] {
        delegate->newDocument(nullptr);
        delegate->windowControllers()[1]->window()->performClose(nullptr);
        EXPECT_TRUE(defaults().dataForKey("lyrafon-library-window-1-state"));

        // Three bytes of text replace the stored archive so the next window of that name meets
        // undecodable state.
        defaults().setObject(foundation::Value(foundation::Data{'n', 'o', 't'}), "lyrafon-library-window-1-state");
        oslog::CaptureSink log;
        delegate->newDocument(nullptr);
        EXPECT_EQ(windowNames().back(), "lyrafon-library-window-1");
        for (const oslog::Entry &entry : log.entries())
            EXPECT_LT(entry.level, oslog::Level::notice) << entry.message;
    });
}

// For an open window's name, restoreWindowWithIdentifier hands back that window and adds none. For
// an unknown name, it makes a new window whose identifier is that name. The callback receives no
// error either way.
TEST_F(AppDelegateTest, RestorationReturnsAnOpenWindowOrMakesOneOfThatName) {
    runApplication([&] {
        appkit::Window *restored = nullptr;
        auto restore = [&](const std::string &identifier) {
            LXAppDelegate::restoreWindowWithIdentifier(identifier,
                                                       [&](appkit::Window *window, foundation::NSErrorPtr error) {
                                                           EXPECT_EQ(error, nullptr);
                                                           restored = window;
                                                       });
        };
        restore("lyrafon-library-window-0");
        EXPECT_EQ(restored, delegate->windowControllers().front()->window());
        EXPECT_EQ(delegate->windowControllers().size(), 1U);
        restore("elsewhere");
        ASSERT_EQ(delegate->windowControllers().size(), 2U);
        EXPECT_EQ(restored, delegate->windowControllers().back()->window());
        EXPECT_EQ(restored->identifier(), "elsewhere");
    });
}

// menuNeedsUpdate rebuilds only the playlist submenu: another menu keeps its one item. The submenu
// loses its stale item and gets one item per playlist, sorted by title so b, A, c come out A, b,
// c. Each item has the add-to-playlist action, no fixed target and an integer represented object.
TEST_F(AppDelegateTest, ThePlaylistSubmenuListsThePlaylistsByTitle) {
    runApplication([&] {
        collection->databaseQueue()->sync([](vantordb::Database &db) {
            for (const char *title : {"b", "A", "c"})
                db.execute("INSERT INTO playlist (title) VALUES (?1);", {vantordb::DatabaseValue(title)});
        });
        appkit::Menu *submenu = delegate->addSelectionToPlaylistSubmenu();
        ASSERT_NE(submenu, nullptr);
        auto other = appkit::Menu::make();
        other->addItemWithTitle("kept");
        delegate->menuNeedsUpdate(*other);
        EXPECT_EQ(other->numberOfItems(), 1);

        submenu->addItemWithTitle("stale");
        delegate->menuNeedsUpdate(*submenu);
        Names titles;
        for (const auto &item : submenu->items()) {
            titles.push_back(item->title());
            EXPECT_EQ(item->action(), "addSelectionToPlaylist:");
            EXPECT_EQ(item->target(), nullptr);
            EXPECT_TRUE(item->representedObject().asInt64());
        }
        EXPECT_EQ(titles, (Names{"A", "b", "c"}));
    });
}

// The appearance default drives the application's appearance. 1 gives the dark one and 0 clears
// it. A value such as 7 changes nothing, so the aqua set before launch stays at first, and later
// the dark one stays.
TEST_F(AppDelegateTest, TheStoredAppearanceAppliesAndFollowsItsChanges) {
    defaults().setInteger(7, "LXAppAppearance");
    appkit::Application::shared().setAppearance(appkit::Appearance::aqua());
    runApplication([&] {
        auto appearance = [] { return appkit::Application::shared().appearance(); };
        ASSERT_TRUE(appearance());
        EXPECT_EQ(appearance()->name(), appkit::Appearance::Name::aqua);
        defaults().setInteger(1, "LXAppAppearance");
        ASSERT_TRUE(appearance());
        EXPECT_EQ(appearance()->name(), appkit::Appearance::Name::darkAqua);
        defaults().setInteger(7, "LXAppAppearance");
        EXPECT_EQ(appearance()->name(), appkit::Appearance::Name::darkAqua);
        defaults().setInteger(0, "LXAppAppearance");
        EXPECT_FALSE(appearance());
    });
}

// A file given at launch is imported. A cancelled open panel imports nothing, and a folder chosen
// in the panel imports both of its files, for three tracks in all.
TEST_F(AppDelegateTest, FilesGivenToTheApplicationOrChosenInThePanelAreImported) {
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music / "chosen");
    const auto wave = audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100);
    audio_fixtures::WriteFile(music / "given.wav", wave);
    audio_fixtures::WriteFile(music / "chosen" / "one.wav", wave);
    audio_fixtures::WriteFile(music / "chosen" / "two.wav", wave);
    auto trackCount = [&] {
        return collection->databaseQueue()->sync(
            [](vantordb::Database &db) { return db.prepare("SELECT count(*) FROM track;")->front<std::int64_t>(); });
    };
    // A wait with a deadline of now succeeds only when the importer's dispatch group has no work
    // left.
    auto importsDone = [&] {
        return collection->importer()->dispatchGroup()->wait(dispatch::DispatchTime::now()) ==
               dispatch::DispatchTimeoutResult::success;
    };

    runApplication(
        [&] {
            ASSERT_TRUE(test_support::runUntil([&] { return importsDone() && trackCount() == 1; }));

            appkit::TestAnswers::answerNext(
                {.response = appkit::ModalResponses::cancel, .urls = {}, .suppress = false});
            delegate->tryToPerform("openDocument:", nullptr);
            // Running until idle gives any import that the cancelled panel might start a chance to
            // finish before the count is checked.
            ASSERT_TRUE(test_support::runUntilIdle());
            EXPECT_EQ(trackCount(), 1);

            appkit::TestAnswers::answerNext({.response = appkit::ModalResponses::ok,
                                             .urls = {foundation::URL::fileURL((music / "chosen").string(), true)},
                                             .suppress = false});
            delegate->tryToPerform("openDocument:", nullptr);
            EXPECT_TRUE(test_support::runUntil([&] { return importsDone() && trackCount() == 3; }));
            // The last presentation must be the open panel itself, with the add-to-library
            // message.
            const auto &panel = appkit::TestAnswers::presentations().back();
            EXPECT_EQ(panel.kind, appkit::TestAnswers::Presentation::Kind::openPanel);
            EXPECT_EQ(panel.messageText, "Add to Library");
        },
        {foundation::URL::fileURL((music / "given.wav").string())});
}

} // namespace
} // namespace app_tests

namespace app_tests {
namespace {

// A target of the Touch Bar's actions that answers validation as told.
class ValidatingTarget : public appkit::Object, public LXTouchBarItemValidation {
public:
    // Handling playPause: makes this object answer the action, so validation reaches it and asks
    // the Touch Bar hook.
    explicit ValidatingTarget(bool answer) : answer_(answer) {
        setActionHandler("playPause:", [](appkit::Object *) {});
    }
    bool validateTouchBarItem(appkit::TouchBarItem &) override { return answer_; }

private:
    bool answer_;
};

// A target that answers the action but validates only through the general user interface hook, not
// the Touch Bar one.
class UserInterfaceTarget : public appkit::Object {
public:
    explicit UserInterfaceTarget(bool answer) : answer_(answer) {
        setActionHandler("playPause:", [](appkit::Object *) {});
    }
    bool validateUserInterfaceItem(const appkit::ValidatedUserInterfaceItem &) override { return answer_; }

private:
    bool answer_;
};

// Builds a Touch Bar over its items map: the map's identifiers, in sorted key order, become the
// default items. The delegate call hands back the item stored under an identifier, or null when
// there is none.
class TouchBarOwner : public appkit::Responder, public appkit::TouchBarDelegate {
public:
    std::map<std::string, std::shared_ptr<appkit::TouchBarItem>> items;
    std::shared_ptr<appkit::TouchBarItem> makeItemForIdentifier(appkit::TouchBar &,
                                                                const std::string &identifier) override {
        return items.contains(identifier) ? items.at(identifier) : nullptr;
    }
    std::shared_ptr<appkit::TouchBar> makeTouchBar() override {
        auto touchBar = std::make_shared<appkit::TouchBar>();
        touchBar->setDelegate(this);
        std::vector<std::string> identifiers;
        for (const auto &[identifier, item] : items)
            identifiers.push_back(identifier);
        touchBar->setDefaultItemIdentifiers(identifiers);
        return touchBar;
    }
};

// validateTouchBarItems sets each visible button's enabled state from the target of its action. A
// Touch Bar validator or a user interface validator decides. A target that does not handle the
// action leaves the state as it was, and a hidden button is left untouched.
TEST(AppDelegateTouchBarTest, EachButtonIsEnabledByTheTargetOfItsAction) {
    ValidatingTarget validatesYes(true), validatesNo(false);
    UserInterfaceTarget userInterfaceNo(false);
    appkit::Object answersNothing;
    struct Case {
        const char *identifier;
        appkit::Object *target;
        bool visible;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"a.touch-bar-validation-yes", &validatesYes, true, true},
        {"b.touch-bar-validation-no", &validatesNo, true, false},
        {"c.user-interface-validation", &userInterfaceNo, true, false},
        // No object answers the action: the state stays.
        {"d.no-target", &answersNothing, true, true},
        {"e.hidden", &validatesNo, false, true},
    };
    TouchBarOwner owner;
    for (const Case &c : cases) {
        auto item = std::make_shared<appkit::ButtonTouchBarItem>(c.identifier);
        item->setAction("playPause:");
        item->setTarget(c.target);
        item->setVisible(c.visible);
        owner.items[c.identifier] = item;
    }
    LXAppDelegate::validateTouchBarItems(owner);
    for (const Case &c : cases) {
        // The map stores items by their base type; the cast reaches the button's enabled state.
        auto *item = dynamic_cast<appkit::ButtonTouchBarItem *>(owner.items.at(c.identifier).get());
        EXPECT_EQ(item->isEnabled(), c.enabledAfter) << c.identifier;
    }
}

} // namespace
} // namespace app_tests
