/*
 * Tests the library window controller over a library built on a collection in a temporary folder,
 * whose player uses a virtual output device. Small classes registered in the interface registry
 * let the tests see which library the content controller and the toolbar items are given; without
 * them the window has a plain content controller and only three button items. The tests drive the
 * controller through its delegate methods and through notifications posted straight on the
 * window's player: toolbar, touch bar, resize snapping, find, the seeks sent by the arrow keys,
 * the title of the track playing, the Now Playing centre for the main window, overloads, engine
 * errors and replay gain preferences. The last group archives a window's state and restores it
 * into another window, also from archives with missing or damaged values.
 */
#include "app/LXBezel.h"
#include "app/LXLibraryWindowController.h"

#include "app/LXLibraryClient.h"
#include "app/LXUserDefaults.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SearchToolbarItem.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/appkit/TouchBarItem.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/hal/Backend.h"
#include "platform/coreaudio/hal/DeviceLayerBackend.h"
#include "platform/coreaudio/hal/InstrumentedBackend.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"
#include "platform/mediaplayer/MPNowPlayingInfoCenter.h"

#include "tests/library/support/LibraryFixture.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/UITest.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using playback_tests::VirtualDevice;

// The defaults that SetUp registers and TearDown cleans.
foundation::UserDefaults &defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Registers the classes under their names for one test, each made by the function; afterwards the names
// make nothing again, as before the classes exist.
class RegisteredClasses {
public:
    // Each name is registered at once and remembered, so the destructor can undo exactly these
    // names.
    explicit RegisteredClasses(std::vector<std::pair<std::string, appkit::InterfaceRegistry::Factory>> classes) {
        for (auto &[name, factory] : classes) {
            names_.push_back(name);
            appkit::InterfaceRegistry::shared().registerClass(name, std::move(factory));
        }
    }
    // Registers a factory that returns nullptr under each name, so the next test finds no such
    // class.
    ~RegisteredClasses() {
        for (const std::string &name : names_)
            appkit::InterfaceRegistry::shared().registerClass(name, [] { return nullptr; });
    }

private:
    std::vector<std::string> names_;
};

// The content controller as the window sees it: its library, and a "mode" of its own in the archive.
class ContentController final : public appkit::ViewController, public LXLibraryClient, public LXRestorableState {
public:
    // The window hands its library to the content controller, which keeps it here for the tests to
    // compare.
    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }
    // Writes mode under its own key, so an archive round trip shows whether the window passes its
    // coder on to the content.
    void encodeRestorableStateWithCoder(foundation::NSKeyedArchiver &coder) override {
        coder.encodeInt64(mode, "mode");
    }
    void restoreStateWithCoder(const foundation::NSKeyedUnarchiver &coder) override {
        mode = coder.decodeInt64("mode");
    }

    // Public so that tests set it before archiving and read it after restoring.
    std::int64_t mode = 0;

private:
    std::shared_ptr<LXLibrary> library_;
};

// A toolbar item of a later piece, given its window's library.
template <typename Base>
class ClientItem final : public Base, public LXLibraryClient {
public:
    using Base::Base;
    // Keeps the library the window gives each toolbar item that is a library client.
    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

private:
    std::shared_ptr<LXLibrary> library_;
};

// Counts what the window controller hands on: overloads while playing, and the seeks that the arrow keys
// send up the responder chain.
class CountingWindowController final : public LXLibraryWindowController {
public:
    // The two handlers record the action names in order, so a test can see which seeks reached the
    // window controller.
    explicit CountingWindowController(std::shared_ptr<LXLibrary> library)
        : LXLibraryWindowController(std::move(library)) {
        setActionHandler("seekBackward:", [this](appkit::Object *) { seeks.emplace_back("seekBackward:"); });
        setActionHandler("seekForward:", [this](appkit::Object *) { seeks.emplace_back("seekForward:"); });
    }
    // Counts overloads in place of the base behaviour.
    void audioProcessingOverloadWhilePlaying() override { ++overloads; }

    int overloads = 0;
    std::vector<std::string> seeks;
};

std::shared_ptr<appkit::Object> makeContentController() {
    return std::make_shared<ContentController>();
}

template <typename Base>
appkit::InterfaceRegistry::Factory clientItem(const char *identifier) {
    // The factory captures the identifier pointer and passes it to the item's constructor each
    // time it is called.
    return [identifier] { return std::make_shared<ClientItem<Base>>(identifier); };
}

// The registrations of the content controller and every library item, for the tests that need them.
RegisteredClasses registerContentAndItems() {
    // One object holds every registration, so all of them are undone together when the test's
    // object goes out of scope.
    return RegisteredClasses({
        {"LXLibraryViewController", makeContentController},
        {"LXPlaybackControlsToolbarItem",
         clientItem<appkit::ToolbarItem>(LXLibraryWindowController::playbackControlsItemIdentifier)},
        {"LXTrackSequencingControlsToolbarItem",
         clientItem<appkit::ToolbarItem>(LXLibraryWindowController::trackSequencingControlsItemIdentifier)},
        {"LXNowPlayingToolbarItem",
         clientItem<appkit::ToolbarItem>(LXLibraryWindowController::nowPlayingItemIdentifier)},
        {"LXLibraryViewModeToolbarItem",
         clientItem<appkit::ToolbarItem>(LXLibraryWindowController::libraryViewModeItemIdentifier)},
        {"LXSearchToolbarItem",
         clientItem<appkit::SearchToolbarItem>(LXLibraryWindowController::searchLibraryItemIdentifier)},
    });
}

// Item identifiers in toolbar order, for comparing with an expected list.
std::vector<std::string> identifiers(const std::vector<std::shared_ptr<appkit::ToolbarItem>> &items) {
    std::vector<std::string> result;
    for (const auto &item : items)
        result.push_back(item->itemIdentifier());
    return result;
}

// A square red PNG of the given side; the two sizes used below tell which image became the
// document icon.
foundation::Data pngOfSize(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Library windows over a collection in a temporary folder, each with its player on the virtual device.
class LibraryWindowTest : public CollectionTest {
protected:
    // The first virtual device is made the default output again before the players exist, and the
    // player controller factory is installed before the collection fixture sets up.
    void SetUp() override {
        defaults().registerDefaults(LXUserDefaults::registrationDictionary());
        coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice(device.device->objectID());
        LXPlayerController::installFactory();
        CollectionTest::SetUp();
        appkit::TestAnswers::reset();
    }

    // The players are collected before the controllers are released, the queues drain, and only
    // then is each player released.
    void TearDown() override {
        std::vector<std::shared_ptr<LXPlayer>> players;
        for (const auto &controller : controllers)
            players.push_back(controller->library()->playerController()->player());
        controllers.clear();
        test_support::runUntilIdle();
        for (std::shared_ptr<LXPlayer> &player : players)
            playback_tests::release(player);
        LXLibrary::setPlayerControllerFactory(nullptr);
        // Removes the replay gain keys that one test sets, so no later window starts with them.
        for (const char *key : {"LXReplayGainEnabled", "LXReplayGainPreamplification", "LXReplayGainPreferredGain",
                                "LXReplayGainClippingPrevention"})
            defaults().removeObjectForKey(key);
        // The preference tests read a store that no test has written.
        std::filesystem::remove(defaults().filePath());
        appkit::TestAnswers::reset();
    }

    // Each window gets a new library over the same collection; keeping it in controllers lets
    // TearDown release its player.
    std::shared_ptr<CountingWindowController> makeWindow() {
        auto controller = std::make_shared<CountingWindowController>(LXLibrary::create(collection));
        EXPECT_NE(controller->window(), nullptr);
        controllers.push_back(controller);
        return controller;
    }

    static LXPlayer &playerOf(const LXLibraryWindowController &controller) {
        return *controller.library()->playerController()->player();
    }

    // A track whose file is a short WAVE file, playable by the players.
    std::int64_t addPlayableTrack() {
        // The track row is made first with a placeholder URL, then pointed at the real WAVE file
        // with its bookmark once the file exists; nextFile_ keeps the file names apart.
        const std::int64_t track =
            addTrack({.url = "file:///placeholder" + std::to_string(nextFile_), .title = "Wave"});
        const std::filesystem::path path = directory.path() / ("track" + std::to_string(nextFile_++) + ".wav");
        audio_fixtures::WriteFile(path, audio_fixtures::WAVEFile(audio_fixtures::Signal(44100, 2, 16), 2, 16, 44100));
        const foundation::URL url = foundation::URL::fileURL(path.string());
        write([&](vantordb::Database &db) {
            db.prepare("UPDATE track SET url = ?1, url_bookmark = ?2, sample_rate = 44100 WHERE id = ?3;")
                ->bind(url.absoluteString(), 1)
                .bind(foundation::createBookmark(url), 2)
                .bind(track, 3)
                .execute();
        });
        return track;
    }

    // Inserts a track through the fixture's write and returns its id.
    std::int64_t addTrack(const TrackSpec &spec) {
        std::int64_t id = 0;
        write([&](vantordb::Database &db) { id = insertTrack(db, spec); });
        return id;
    }

    // Plays the track in the window until it is heard: before, the engine stops and starts again while its
    // graph takes the track's format.
    bool play(LXLibraryWindowController &controller, std::int64_t track) {
        // The log must be listening before playTrack so it cannot miss the start notification.
        LXPlayer &player = playerOf(controller);
        const NotificationLog started(&player, {LXPlayerPlaybackStarted()});
        controller.library()->playerController()->playTrack(track);
        // Until playback has started, the virtual device is driven one cycle at a time whenever
        // the player is ready to render; after that, the result is whether the player plays.
        return test_support::runUntil([&] {
            if (started.count(LXPlayerPlaybackStarted()) > 0)
                return player.isPlaying();
            if (playback_tests::readyToRender(player, [] { return true; }))
                device.device->runCycles(1);
            return false;
        });
    }

    // Posts the now-playing notification as the player would: a track becomes an item with no
    // container, nullopt an empty value that means nothing plays.
    static void postNowPlaying(LXLibraryWindowController &controller, std::optional<std::int64_t> track) {
        foundation::Value item;
        if (track)
            item = foundation::Value::object(
                std::make_shared<const LXPlayableItem>(LXPlayableItem{*track, LXTrackContainerType::none()}));
        playerOf(controller)
            .postNotification(LXPlayerNowPlayingChanged(), {{LXNowPlayingKey(), item}, {LXPreviouslyPlayingKey(), {}}});
    }

    // Archives through the window delegate method, as the window's own state restoration would.
    static foundation::Data archive(LXLibraryWindowController &controller) {
        foundation::NSKeyedArchiver coder;
        controller.windowWillEncodeRestorableState(*controller.window(), coder);
        return coder.encodedData();
    }

    // Restores through the window delegate method, with the window the controller owns.
    static void restore(LXLibraryWindowController &controller, const foundation::Data &data) {
        const foundation::NSKeyedUnarchiver coder(data);
        controller.windowDidDecodeRestorableState(*controller.window(), coder);
    }

    // The player of each window plays on this device.
    VirtualDevice device{coreaudio::VirtualOutputDevice::Configuration{.uid = "org.lyrafon.WindowTest.First"}};
    // Made last, it became the default device: SetUp makes the first one the default again.
    VirtualDevice second{coreaudio::VirtualOutputDevice::Configuration{.uid = "org.lyrafon.WindowTest.Second"}};
    // Every window made by makeWindow, released in TearDown.
    std::vector<std::shared_ptr<CountingWindowController>> controllers;

private:
    int nextFile_ = 0;
};

// With the classes registered, the content controller and every library toolbar item get the
// window's library, and the toolbar is the default set.
TEST_F(LibraryWindowTest, TheContentControllerAndTheLibraryItemsAreGivenTheLibrary) {
    const RegisteredClasses registered = registerContentAndItems();
    const auto window = makeWindow();
    auto *content = dynamic_cast<ContentController *>(window->contentViewController().get());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->library(), window->library());

    const std::shared_ptr<appkit::Toolbar> toolbar = window->window()->toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->identifier(), "LXLibraryWindowToolbarIdentifier");
    EXPECT_TRUE(toolbar->allowsUserCustomization());
    EXPECT_TRUE(toolbar->autosavesConfiguration());
    EXPECT_EQ(identifiers(toolbar->items()), window->defaultItemIdentifiers(*toolbar));
    for (const auto &item : toolbar->items()) {
        // Only items that are library clients are checked; spaces and button items are not.
        if (auto *client = dynamic_cast<LXLibraryClient *>(item.get())) {
            EXPECT_EQ(client->library(), window->library()) << item->itemIdentifier();
        }
    }
    ASSERT_NE(window->searchField(), nullptr);
    // Ten identifiers may be placed in the toolbar, and none of them is selectable.
    EXPECT_EQ(window->allowedItemIdentifiers(*toolbar).size(), 10U);
    EXPECT_TRUE(window->selectableItemIdentifiers(*toolbar).empty());
}

// With nothing registered, the window still makes a content controller, but no search field and
// only the output, equalizer and volume buttons between spaces.
TEST_F(LibraryWindowTest, WithoutTheLaterClassesAPlainControllerAndOnlyTheThreeButtonItems) {
    const auto window = makeWindow();
    ASSERT_NE(window->contentViewController(), nullptr);
    EXPECT_EQ(window->searchField(), nullptr);
    const std::shared_ptr<appkit::Toolbar> toolbar = window->window()->toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(identifiers(toolbar->items()),
              (std::vector<std::string>{
                  appkit::ToolbarItem::spaceIdentifier, appkit::ToolbarItem::flexibleSpaceIdentifier,
                  LXLibraryWindowController::outputSettingsItemIdentifier,
                  LXLibraryWindowController::equalizerControlsItemIdentifier,
                  LXLibraryWindowController::volumeControlsItemIdentifier, appkit::ToolbarItem::spaceIdentifier}));
    struct Case {
        std::string identifier;
        std::string label;
        std::string toolTip;
        std::string action;
    };
    const std::vector<Case> cases{
        {LXLibraryWindowController::outputSettingsItemIdentifier, "Output", "Output Device Settings",
         "displayPlayerSettings:"},
        {LXLibraryWindowController::equalizerControlsItemIdentifier, "Equalizer", "Equalizer Settings",
         "displayEqualizerControls:"},
        {LXLibraryWindowController::volumeControlsItemIdentifier, "Volume", "Volume Controls",
         "displayVolumeControls:"},
    };
    // Each button has an image and no target, so its action goes up the responder chain.
    for (const Case &expected : cases) {
        const auto item = window->itemForItemIdentifier(*toolbar, expected.identifier, true);
        ASSERT_NE(item, nullptr) << expected.identifier;
        EXPECT_EQ(item->label(), expected.label);
        EXPECT_EQ(item->toolTip(), expected.toolTip);
        auto *button = dynamic_cast<appkit::Button *>(item->view());
        ASSERT_NE(button, nullptr) << expected.identifier;
        EXPECT_FALSE(button->image().isNull()) << expected.identifier;
        EXPECT_EQ(button->target(), nullptr);
        EXPECT_EQ(button->action(), expected.action);
    }
    // An unknown identifier makes no item.
    EXPECT_EQ(window->itemForItemIdentifier(*toolbar, "LXUnknownToolbarItemIdentifier", true), nullptr);
}

// The touch bar has rewind, play/pause and fast forward, each with its template image and a nil
// target.
TEST_F(LibraryWindowTest, TheTouchBarHasTheThreeTransportButtons) {
    const auto window = makeWindow();
    const std::shared_ptr<appkit::TouchBar> touchBar = window->touchBar();
    ASSERT_NE(touchBar, nullptr);
    EXPECT_EQ(touchBar->customizationIdentifier(), "org.lyrafon.Lyrafon.LibraryWindowController.TouchBar");
    const std::string prefix = "org.lyrafon.Lyrafon.LibraryWindowController.TouchBar";
    EXPECT_EQ(touchBar->defaultItemIdentifiers(),
              (std::vector<std::string>{prefix + ".Rewind", prefix + ".PlayPause", prefix + ".FastForward"}));
    struct Case {
        std::string identifier;
        std::string label;
        const char *image;
        std::string action;
    };
    const std::vector<Case> cases{
        {prefix + ".Rewind", "Rewind", appkit::ImageName::touchBarRewindTemplate, "playPreviousTrack:"},
        {prefix + ".PlayPause", "Play", appkit::ImageName::touchBarPlayTemplate, "playPause:"},
        {prefix + ".FastForward", "Fast Forward", appkit::ImageName::touchBarFastForwardTemplate, "playNextTrack:"},
    };
    for (const Case &expected : cases) {
        const auto item =
            std::dynamic_pointer_cast<appkit::ButtonTouchBarItem>(touchBar->itemForIdentifier(expected.identifier));
        ASSERT_NE(item, nullptr) << expected.identifier;
        EXPECT_EQ(item->customizationLabel(), expected.label);
        EXPECT_EQ(item->image(), appkit::Image::named(expected.image));
        EXPECT_EQ(item->target(), nullptr);
        EXPECT_EQ(item->action(), expected.action);
    }
    // An identifier under the same prefix but unknown makes no item.
    EXPECT_EQ(touchBar->itemForIdentifier(prefix + ".Other"), nullptr);
}

// Each dimension snaps to 960 by 720 when less than 20 points away: 950 goes to 960 and 941 to
// 960, but 980 and 940, exactly 20 away, stay; width and height snap on their own, so 600 by 715
// becomes 600 by 720.
TEST_F(LibraryWindowTest, ResizingSnapsEachDimensionWithinLessThanTwentyPoints) {
    const auto window = makeWindow();
    const std::vector<std::pair<QSize, QSize>> cases{
        {{950, 705}, {960, 720}}, {{975, 701}, {960, 720}}, {{980, 700}, {980, 700}},
        {{941, 739}, {960, 720}}, {{940, 740}, {940, 740}}, {{600, 715}, {600, 720}},
    };
    for (const auto &[proposed, expected] : cases) {
        EXPECT_EQ(window->windowWillResize(*window->window(), proposed), expected)
            << proposed.width() << " x " << proposed.height();
    }
}

// Find with tag 1 focuses the search field, tag 2 is disabled; once the search item is removed,
// find does nothing but is still enabled.
TEST_F(LibraryWindowTest, FindStartsTheSearchAndDoesNothingOnceTheSearchItemIsRemoved) {
    const RegisteredClasses registered = registerContentAndItems();
    const auto window = makeWindow();
    ASSERT_TRUE(test_support::activate(window->window()));
    appkit::SearchField *field = window->searchField();
    ASSERT_NE(field, nullptr);

    const auto find = appkit::MenuItem::make("Find…", "performFindPanelAction:");
    find->setTag(2);
    // Tag 2 is not validated, and performing it leaves the field without focus.
    EXPECT_FALSE(window->validateMenuItem(*find));
    window->tryToPerform("performFindPanelAction:", find.get());
    test_support::runUntilIdle();
    EXPECT_FALSE(field->hasFocus());

    find->setTag(1);
    EXPECT_TRUE(window->validateMenuItem(*find));
    window->tryToPerform("performFindPanelAction:", find.get());
    EXPECT_TRUE(test_support::runUntil([&] { return field->hasFocus(); }));

    const std::shared_ptr<appkit::Toolbar> toolbar = window->window()->toolbar();
    // Removes the last toolbar item, the search item, leaving a space at the end.
    toolbar->removeItemAtIndex(static_cast<int>(toolbar->items().size()) - 1);
    ASSERT_EQ(identifiers(toolbar->items()).back(), appkit::ToolbarItem::spaceIdentifier);
    test_support::runUntilIdle();
    // The field is dropped once the toolbar change is handled on the main queue.
    EXPECT_EQ(window->searchField(), nullptr);
    window->tryToPerform("performFindPanelAction:", find.get());
    EXPECT_TRUE(window->validateMenuItem(*find));

    const auto other = appkit::MenuItem::make("Other", "LXNoSuchAction:");
    // An action the window knows nothing of is disabled, while moveLeft: is enabled.
    EXPECT_FALSE(window->validateMenuItem(*other));
    const auto left = appkit::MenuItem::make("Left", "moveLeft:");
    EXPECT_TRUE(window->validateMenuItem(*left));
}

// moveLeft: and moveRight: become seekBackward: and seekForward:, sent up the responder chain in
// the order of the keys.
TEST_F(LibraryWindowTest, ArrowKeysSendTheSeeksUpTheResponderChain) {
    const auto window = makeWindow();
    ASSERT_TRUE(test_support::activate(window->window()));
    window->tryToPerform("moveLeft:", nullptr);
    window->tryToPerform("moveRight:", nullptr);
    EXPECT_EQ(window->seeks, (std::vector<std::string>{"seekBackward:", "seekForward:"}));
}

// The title is the track's title, or the application name when it has none; the subtitle joins
// artist and album with an em dash, or shows whichever is not empty.
TEST_F(LibraryWindowTest, TheTitleShowsTheTrackPlayingAndResetsWhenNothingPlays) {
    struct Case {
        std::optional<std::string> title;
        std::string artist;
        std::optional<std::string> album;
        std::string expectedTitle;
        std::string expectedSubtitle;
    };
    const std::vector<Case> cases{
        {"Song", "A", std::nullopt, "Song", "A"},          {"Song", "A", "B", "Song", "A \u2014 B"},
        {std::nullopt, "A", "B", "Lyrafon", "A \u2014 B"}, {"Song", "", "B", "Song", "B"},
        {std::nullopt, "", std::nullopt, "Lyrafon", ""},
    };
    const auto window = makeWindow();
    appkit::Window &shown = *window->window();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case &expected = cases[index];
        const std::string url = "file:///music/song" + std::to_string(index) + ".flac";
        const std::int64_t track =
            addTrack({.url = url, .title = expected.title, .artist = expected.artist, .albumTitle = expected.album});
        // Setting a known title first lets runUntil tell when the window has handled the
        // notification.
        shown.setTitle("Before");
        postNowPlaying(*window, track);
        EXPECT_TRUE(test_support::runUntil([&] { return shown.title() != "Before"; })) << index;
        EXPECT_EQ(shown.title(), expected.expectedTitle) << index;
        EXPECT_EQ(shown.subtitle(), expected.expectedSubtitle) << index;
        // The represented URL is the playing track's URL, and without artwork there is no document
        // icon.
        EXPECT_EQ(shown.representedURL(), foundation::URL::fromString(url)) << index;
        EXPECT_TRUE(shown.documentIcon().isNull()) << index;
    }

    const std::int64_t withArtwork = addTrack({.url = "file:///music/art.flac", .title = "Art", .artist = "C"});
    write([&](vantordb::Database &db) {
        // The data column holds one byte; only thumbnail_data holds the PNGs of side 3 and 5.
        db.prepare("INSERT INTO image (id, hash, data, thumbnail_data) VALUES (1, 1, x'00', ?1), (2, 2, x'00', ?2);")
            ->bind(pngOfSize(3), 1)
            .bind(pngOfSize(5), 2)
            .execute();
        // The track has both images, image 2 inserted first; the 3 by 3 icon expected below is
        // image 1's thumbnail.
        db.prepare("INSERT INTO artwork (track_id, image_id) VALUES (?1, 2), (?1, 1);")->bind(withArtwork, 1).execute();
    });
    postNowPlaying(*window, withArtwork);
    EXPECT_TRUE(test_support::runUntil([&] { return shown.title() == "Art"; }));
    EXPECT_EQ(shown.documentIcon().size(), QSizeF(3, 3));

    // Nothing plays any more, also when that comes right after a track.
    postNowPlaying(*window, withArtwork);
    postNowPlaying(*window, std::nullopt);
    EXPECT_TRUE(test_support::runUntil([&] { return shown.title() == "Lyrafon"; }));
    window->library()->dispatchGroup()->wait();
    test_support::runUntilIdle();
    EXPECT_EQ(shown.title(), "Lyrafon");
    EXPECT_EQ(shown.subtitle(), "");
    EXPECT_EQ(shown.representedURL(), std::nullopt);
    EXPECT_TRUE(shown.documentIcon().isNull());
}

// State 0 shows stopped, 1 paused and 3 playing; 2 is logged as an error and a missing key as a
// fault, both leaving the centre at unknown.
TEST_F(LibraryWindowTest, APlaybackStateReachesTheNowPlayingCentre) {
    using mediaplayer::MPNowPlayingPlaybackState;
    mediaplayer::MPNowPlayingInfoCenter &centre = mediaplayer::MPNowPlayingInfoCenter::defaultCenter();
    const auto window = makeWindow();
    // The centre shows the main window's player.
    ASSERT_TRUE(test_support::activate(window->window()));
    ASSERT_TRUE(window->window()->isMainWindow());
    const oslog::CaptureSink log;
    struct Case {
        std::optional<std::int64_t> state;
        MPNowPlayingPlaybackState expected;
    };
    // Each case starts from unknown: a state that is not the engine's leaves it so.
    const std::vector<Case> cases{
        {0, MPNowPlayingPlaybackState::stopped},
        {1, MPNowPlayingPlaybackState::paused},
        {3, MPNowPlayingPlaybackState::playing},
        {2, MPNowPlayingPlaybackState::unknown},
        {std::nullopt, MPNowPlayingPlaybackState::unknown},
    };
    for (const Case &expected : cases) {
        // Each case starts from unknown, so a state the window ignores shows as unknown.
        centre.setPlaybackState(MPNowPlayingPlaybackState::unknown);
        foundation::Dictionary userInfo;
        if (expected.state)
            userInfo[LXPlaybackStateKey()] = foundation::Value(*expected.state);
        playerOf(*window).postNotification(LXPlayerPlaybackStateChanged(), userInfo);
        test_support::runUntilIdle();
        EXPECT_EQ(centre.playbackState(), expected.expected) << expected.state.value_or(-1);
    }
    EXPECT_TRUE(log.contains(oslog::Level::error, "Unknown AudioPlayer playbackState: 2"));
    EXPECT_TRUE(
        log.contains(oslog::Level::fault, "Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification"));

    // Resigning main sets the centre to stopped.
    centre.setPlaybackState(MPNowPlayingPlaybackState::playing);
    window->windowDidResignMain(*window->window());
    EXPECT_EQ(centre.playbackState(), MPNowPlayingPlaybackState::stopped);
    centre.setPlaybackState(MPNowPlayingPlaybackState::playing);
    // Becoming main brings the window's player state, stopped here because nothing plays.
    window->windowDidBecomeMain(*window->window());
    EXPECT_EQ(centre.playbackState(), MPNowPlayingPlaybackState::stopped);
}

// Two windows, each with its player: the centre shows the main window's player, whatever the other one does (its
// album ending used to show Stopped while the main window played on); the window that becomes main brings its
// player's state, and from then on only its player's changes reach the centre.
TEST_F(LibraryWindowTest, OnlyTheMainWindowsPlayerReachesTheNowPlayingCentre) {
    using mediaplayer::MPNowPlayingPlaybackState;
    const mediaplayer::MPNowPlayingInfoCenter &centre = mediaplayer::MPNowPlayingInfoCenter::defaultCenter();
    const auto first = makeWindow();
    const auto second = makeWindow();
    // The second window is activated first, so the first ends up main.
    ASSERT_TRUE(test_support::activate(second->window()));
    ASSERT_TRUE(test_support::activate(first->window()));
    ASSERT_TRUE(first->window()->isMainWindow());
    ASSERT_FALSE(second->window()->isMainWindow());
    ASSERT_TRUE(play(*first, addPlayableTrack()));
    ASSERT_TRUE(test_support::runUntil([&] { return centre.playbackState() == MPNowPlayingPlaybackState::playing; }));

    // The engine's states as the other window's player tells them (0 stopped, 1 paused, 3 playing): none
    // reaches the centre, which keeps what the main window's player does.
    const auto tell = [&](LXLibraryWindowController &window, std::int64_t state) {
        // Posts a state straight from the given window's player and lets the main queue handle it.
        playerOf(window).postNotification(LXPlayerPlaybackStateChanged(),
                                          {{LXPlaybackStateKey(), foundation::Value(state)}});
        test_support::runUntilIdle();
    };
    // None of these states from the other window's player changes the centre, which keeps playing.
    for (const std::int64_t state : {3, 0, 1, 0}) {
        tell(*second, state);
        EXPECT_EQ(centre.playbackState(), MPNowPlayingPlaybackState::playing) << "the other player told " << state;
    }

    // The main window's own player still reaches it.
    ASSERT_TRUE(playerOf(*first).pause());
    EXPECT_TRUE(test_support::runUntil([&] { return centre.playbackState() == MPNowPlayingPlaybackState::paused; }));
    tell(*second, 3);
    EXPECT_EQ(centre.playbackState(), MPNowPlayingPlaybackState::paused);
    ASSERT_TRUE(playerOf(*first).resume());
    EXPECT_TRUE(test_support::runUntil([&] { return centre.playbackState() == MPNowPlayingPlaybackState::playing; }));

    // The other window becomes main with its player stopped: the first one's changes no longer count.
    ASSERT_TRUE(test_support::activate(second->window()));
    ASSERT_TRUE(second->window()->isMainWindow());
    EXPECT_EQ(centre.playbackState(), MPNowPlayingPlaybackState::stopped);
    {
        // The log is made before the pause so it catches the first player's notification.
        const NotificationLog told(&playerOf(*first), {LXPlayerPlaybackStateChanged()});
        ASSERT_TRUE(playerOf(*first).pause());
        ASSERT_TRUE(test_support::runUntil([&] { return told.count(LXPlayerPlaybackStateChanged()) > 0; }));
        // The window heard it before the log did, and handed it to the main queue.
        test_support::runUntilIdle();
        EXPECT_EQ(centre.playbackState(), MPNowPlayingPlaybackState::stopped);
    }
    // The first window is no longer main, so its player's playing state is ignored while the
    // second's paused state is shown.
    tell(*first, 3);
    EXPECT_EQ(centre.playbackState(), MPNowPlayingPlaybackState::stopped);
    tell(*second, 1);
    EXPECT_EQ(centre.playbackState(), MPNowPlayingPlaybackState::paused);
}

// An overload counts only when it comes from the window's own player while that player plays; the
// other window's count stays 0.
TEST_F(LibraryWindowTest, OverloadsCountOnlyForTheWindowsOwnPlayerWhilePlaying) {
    const auto first = makeWindow();
    const auto second = makeWindow();
    ASSERT_TRUE(play(*first, addPlayableTrack()));
    // Playing, the main window shows its player's state.
    first->windowDidBecomeMain(*first->window());
    EXPECT_EQ(mediaplayer::MPNowPlayingInfoCenter::defaultCenter().playbackState(),
              mediaplayer::MPNowPlayingPlaybackState::playing);

    playerOf(*first).postNotification(LXPlayerAudioProcessingOverload(), {});
    test_support::runUntilIdle();
    EXPECT_EQ(first->overloads, 1);
    EXPECT_EQ(second->overloads, 0);

    // Once paused, another overload leaves the count at 1.
    ASSERT_TRUE(playerOf(*first).pause());
    playerOf(*first).postNotification(LXPlayerAudioProcessingOverload(), {});
    test_support::runUntilIdle();
    EXPECT_EQ(first->overloads, 1);

    // Closing the window stops its player.
    ASSERT_TRUE(playerOf(*first).resume());
    // windowWillClose stops the player even while it plays.
    first->windowWillClose(*first->window());
    EXPECT_TRUE(playerOf(*first).isStopped());
}

// A plain window controller, not kept in controllers, so the test closes it itself at the end.
TEST_F(LibraryWindowTest, AnOverloadWhilePlayingShowsTheOverloadBezelForOneAndAHalfSeconds) {
    const auto controller = std::make_shared<LXLibraryWindowController>(LXLibrary::create(collection));
    ASSERT_NE(controller->window(), nullptr);
    ASSERT_TRUE(play(*controller, addPlayableTrack()));
    LXBezelWindow &bezel = *LXBezelWindowController::shared()->bezelWindow();
    // The bezel is hidden first, so its showing can only come from the overload.
    bezel.orderOut(nullptr);

    playerOf(*controller).postNotification(LXPlayerAudioProcessingOverload(), {});
    ASSERT_TRUE(test_support::runUntil([&] { return bezel.isVisible(); }));
    EXPECT_EQ(bezel.bezelView()->text(), std::optional<std::string>("Audio Processing Overload"));
    EXPECT_EQ(bezel.backgroundTint(), LXBezelWindowController::errorTint());
    // The bezel hides by itself after its time is up.
    EXPECT_TRUE(test_support::runUntil([&] { return !bezel.isVisible(); }));
    controller->windowWillClose(*controller->window());
}

// The player reports the errors of the item playing on the engine's threads: the player is stopped and the
// error shown only on the main queue.
TEST_F(LibraryWindowTest, AnErrorOfTheItemPlayingStopsThePlayerAndIsPresentedOnTheMainQueue) {
    // Each case reports the same POSIX error through one of the player's two error paths.
    struct Case {
        const char *name;
        std::function<void(LXPlayer &player, const foundation::NSErrorPtr &error)> report;
    };
    for (const Case &c :
         {Case{"an engine error event",
               [](LXPlayer &player, const foundation::NSErrorPtr &error) {
                   player.audioPlayerEncounteredError(player, error);
               }},
          Case{"the item's decoding aborted", [](LXPlayer &player, const foundation::NSErrorPtr &error) {
                   player.audioPlayerDecodingAborted(player, player.currentDecoder(), error, 0);
               }}}) {
        SCOPED_TRACE(c.name);
        // Answers are reset for each case, so the presentation count starts at 0.
        appkit::TestAnswers::reset();
        const auto window = makeWindow();
        ASSERT_TRUE(play(*window, addPlayableTrack()));
        LXPlayer &player = playerOf(*window);
        const foundation::NSErrorPtr error = foundation::posixError(EIO);
        // The alert's sheet is answered at once, as by a click on "OK".
        appkit::TestAnswers::answerNext({});
        // Reported on another thread and joined: the player still plays and nothing is presented
        // until the main queue runs.
        std::thread engineThread([&] { c.report(player, error); });
        engineThread.join();
        EXPECT_TRUE(player.isPlaying());
        EXPECT_TRUE(appkit::TestAnswers::presentations().empty());

        EXPECT_TRUE(test_support::runUntil([&] { return !appkit::TestAnswers::presentations().empty(); }));
        EXPECT_TRUE(player.isStopped());
        ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1U);
        EXPECT_TRUE(appkit::TestAnswers::presentations().front().asSheet);
        // One sheet is shown, whose message is the error's localized description.
        EXPECT_EQ(appkit::TestAnswers::presentations().front().messageText, error->localizedDescription());
    }
}

// The replay gain preferences are read when the window is made and followed after: preferred gain
// 1 is album, 0 track; clipping prevention 0 is hard limit, 1 reduce gain.
TEST_F(LibraryWindowTest, TheReplayGainPreferencesArePushedAtLoadAndFollowed) {
    LXUserDefaults::setLXReplayGainEnabled(true);
    LXUserDefaults::setLXReplayGainPreamplification(-3.5F);
    LXUserDefaults::setLXReplayGainPreferredGain(1);
    LXUserDefaults::setLXReplayGainClippingPrevention(0);
    const auto window = makeWindow();
    LXPlayerController &controller = *window->library()->playerController();
    EXPECT_TRUE(controller.enableReplayGain());
    EXPECT_EQ(controller.replayGainPreamplification(), -3.5F);
    EXPECT_EQ(controller.replayGainPreferredGain(), LXReplayGainPreferredGain::album);
    EXPECT_EQ(controller.replayGainClippingClippingPrevention(), LXReplayGainClippingPrevention::hardLimit);

    LXUserDefaults::setLXReplayGainEnabled(false);
    LXUserDefaults::setLXReplayGainPreamplification(2.0F);
    LXUserDefaults::setLXReplayGainPreferredGain(0);
    LXUserDefaults::setLXReplayGainClippingPrevention(1);
    EXPECT_FALSE(controller.enableReplayGain());
    EXPECT_EQ(controller.replayGainPreamplification(), 2.0F);
    EXPECT_EQ(controller.replayGainPreferredGain(), LXReplayGainPreferredGain::track);
    EXPECT_EQ(controller.replayGainClippingClippingPrevention(), LXReplayGainClippingPrevention::reduceGain);

    // Values outside the enumerations change nothing in an open window; a window made afterwards logs them
    // and uses the first value.
    const oslog::CaptureSink log;
    // Valid 1 is written before 5, so the open window keeps album, the last valid value, and logs
    // nothing.
    LXUserDefaults::setLXReplayGainPreferredGain(1);
    LXUserDefaults::setLXReplayGainPreferredGain(5);
    LXUserDefaults::setLXReplayGainClippingPrevention(7);
    EXPECT_EQ(controller.replayGainPreferredGain(), LXReplayGainPreferredGain::album);
    EXPECT_EQ(controller.replayGainClippingClippingPrevention(), LXReplayGainClippingPrevention::reduceGain);
    EXPECT_FALSE(log.contains(oslog::Level::error, "Unknown preferred gain mode"));

    // A new window logs both values and falls back to the first enum values, track and hard limit.
    const auto later = makeWindow();
    EXPECT_TRUE(log.contains(oslog::Level::error, "Unknown preferred gain mode: 5"));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Unknown clipping prevention mode: 7"));
    EXPECT_EQ(later->library()->playerController()->replayGainPreferredGain(), LXReplayGainPreferredGain::track);
    EXPECT_EQ(later->library()->playerController()->replayGainClippingClippingPrevention(),
              LXReplayGainClippingPrevention::hardLimit);
}

// The state of one window, archived when it closes, comes back in the next window of its name.
TEST_F(LibraryWindowTest, TheArchivedStateRestoresPlayerLibraryAndContentSettings) {
    // Settings of the closing window's library, player controller, player, equalizer and content
    // are archived, then restored into a new window.
    const RegisteredClasses registered = registerContentAndItems();

    const auto closing = makeWindow();
    LXPlayerController &controller = *closing->library()->playerController();
    LXPlayer &player = playerOf(*closing);
    closing->library()->setFilter("Song");
    controller.setShuffling(true);
    controller.setShuffleMode(LXPlayerShuffleMode::byAlbum);
    controller.setRepeatMode(LXPlayerRepeatMode::all);
    ASSERT_TRUE(player.setOutputDeviceID(second.device->objectID()));
    player.setEnableSampleRateSwitching(true);
    player.setEnableDoP(true);
    player.setDigitalVolume(0.25F);
    player.equalizer()->setBypass(true);
    ASSERT_TRUE(player.equalizer()->auAudioUnit()->setFullState({{"globalGain", foundation::Value(-6.5)}}));
    dynamic_cast<ContentController &>(*closing->contentViewController()).mode = 2;
    const foundation::Data data = archive(*closing);

    const auto reopened = makeWindow();
    LXPlayerController &restoredController = *reopened->library()->playerController();
    LXPlayer &restoredPlayer = playerOf(*reopened);
    // The new window starts on the default device, so the device check below shows a real restore.
    ASSERT_EQ(restoredPlayer.outputDeviceID(), device.device->objectID());
    restore(*reopened, data);
    EXPECT_EQ(reopened->library()->filter(), "Song");
    ASSERT_NE(reopened->searchField(), nullptr);
    EXPECT_EQ(reopened->searchField()->stringValue(), "Song");
    EXPECT_TRUE(restoredController.isShuffling());
    EXPECT_EQ(restoredController.shuffleMode(), LXPlayerShuffleMode::byAlbum);
    EXPECT_EQ(restoredController.repeatMode(), LXPlayerRepeatMode::all);
    // A restored shuffle or repeat setting marks the play sequence to be rebuilt.
    EXPECT_TRUE(restoredController.playSequenceNeedsUpdating());
    EXPECT_EQ(restoredPlayer.outputDeviceID(), second.device->objectID());
    EXPECT_TRUE(restoredPlayer.enableSampleRateSwitching());
    EXPECT_TRUE(restoredPlayer.enableDoP());
    EXPECT_EQ(restoredPlayer.sampleRateConverterComplexity(), player.sampleRateConverterComplexity());
    EXPECT_EQ(restoredPlayer.sampleRateConverterQuality(), player.sampleRateConverterQuality());
    EXPECT_EQ(restoredPlayer.digitalVolume(), 0.25F);
    EXPECT_FALSE(restoredPlayer.digitalVolumeMuted());
    EXPECT_TRUE(restoredPlayer.equalizer()->bypass());
    EXPECT_EQ(restoredPlayer.equalizer()->globalGain(), -6.5F);
    EXPECT_EQ(dynamic_cast<ContentController &>(*reopened->contentViewController()).mode, 2);

    // Muted, the volume that comes back is the silence the archive holds.
    player.setDigitalVolumeMuted(true);
    restore(*reopened, archive(*closing));
    EXPECT_TRUE(restoredPlayer.digitalVolumeMuted());
}

// An archive without a device UID, or with one no device has, leaves the device alone while its
// other values, here shuffling, still apply.
TEST_F(LibraryWindowTest, AnArchiveWithoutTheDeviceOrWithAMissingOneLeavesTheDevice) {
    const auto window = makeWindow();
    const AudioObjectID initial = playerOf(*window).outputDeviceID();
    for (const std::optional<std::string> &uid :
         std::vector<std::optional<std::string>>{std::nullopt, "org.lyrafon.WindowTest.Disconnected"}) {
        foundation::NSKeyedArchiver coder;
        if (uid)
            coder.encodeString(*uid, "deviceUID");
        coder.encodeBool(true, "isShuffling");
        restore(*window, coder.encodedData());
        EXPECT_EQ(playerOf(*window).outputDeviceID(), initial) << uid.value_or("none");
        EXPECT_TRUE(window->library()->playerController()->isShuffling());
    }
}

// Values that no window writes: each is skipped, and the rest of the archive still applies.
TEST_F(LibraryWindowTest, ADamagedArchiveSkipsWhatDoesNotFit) {
    // Each value below either lies outside its range or has a type no window writes; enableDoP and
    // digitalVolume are valid and must still apply.
    const auto window = makeWindow();
    LXPlayerController &controller = *window->library()->playerController();
    LXPlayer &player = playerOf(*window);
    const UInt32 complexity = player.sampleRateConverterComplexity();
    const UInt32 quality = player.sampleRateConverterQuality();
    ASSERT_TRUE(player.equalizer()->auAudioUnit()->setFullState({{"globalGain", foundation::Value(-1.0)}}));
    foundation::NSKeyedArchiver coder;
    coder.encodeInt64(7, "shuffleMode");
    coder.encodeInt64(-1, "repeatMode");
    coder.encodeString("yes", "isShuffling");
    // 2 to the 40th, 1099511627776, which the log names as out of range.
    coder.encodeInt64(std::int64_t{1} << 40, "sampleRateConverterComplexity");
    coder.encodeInt64(-5, "sampleRateConverterQuality");
    // A gain of 1000 is rejected, so the equalizer keeps its -1.
    coder.encodeValue(foundation::Value(foundation::Dictionary{{"globalGain", foundation::Value(1000.0)}}),
                      "equalizerFullState");
    // A filter stored as an integer is rejected and the library keeps no filter.
    coder.encodeInt64(3, "filter");
    coder.encodeBool(true, "enableDoP");
    coder.encodeDouble(0.5, "digitalVolume");
    const oslog::CaptureSink log;
    restore(*window, coder.encodedData());
    for (const char *line : {"Error restoring \"shuffleMode\" of the window's state: 7 is out of range",
                             "Error restoring \"repeatMode\" of the window's state: -1 is out of range",
                             "Error restoring \"sampleRateConverterComplexity\" of the window's state: 1099511627776 "
                             "is out of range",
                             "Error restoring \"isShuffling\" of the window's state", "Error restoring \"filter\"",
                             "Error restoring the equalizer's state"}) {
        EXPECT_TRUE(log.contains(oslog::Level::error, line)) << line;
    }

    // Each rejected value leaves the default or the value set before: shuffle by track, repeat
    // off, not shuffling, the converter settings and the gain of -1.
    EXPECT_EQ(controller.shuffleMode(), LXPlayerShuffleMode::byTrack);
    EXPECT_EQ(controller.repeatMode(), LXPlayerRepeatMode::off);
    EXPECT_FALSE(controller.isShuffling());
    EXPECT_EQ(player.sampleRateConverterComplexity(), complexity);
    EXPECT_EQ(player.sampleRateConverterQuality(), quality);
    EXPECT_EQ(player.equalizer()->globalGain(), -1.0F);
    EXPECT_EQ(window->library()->filter(), std::nullopt);
    EXPECT_TRUE(player.enableDoP());
    EXPECT_EQ(player.digitalVolume(), 0.5F);
}

// Without a search item there is no field to fill, but the archived filter still reaches the
// library.
TEST_F(LibraryWindowTest, WithoutTheSearchItemTheFilterAloneIsRestored) {
    const auto window = makeWindow();
    ASSERT_EQ(window->searchField(), nullptr);
    foundation::NSKeyedArchiver coder;
    coder.encodeString("Alpha", "filter");
    restore(*window, coder.encodedData());
    EXPECT_EQ(window->library()->filter(), "Alpha");
}

// The HAL fails to tell what the engine's device is: the player has no device object.
class DevicelessLibraryWindowTest : public LibraryWindowTest {
protected:
    // The failing backend is installed before the base SetUp, so every player made in the test
    // meets the failing base class query.
    void SetUp() override {
        faults_->failWith(
            hal::Function::getPropertyData, device.device->objectID(),
            {kAudioObjectPropertyBaseClass, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
            kAudioHardwareUnspecifiedError);
        hal::setBackend(faults_);
        LibraryWindowTest::SetUp();
    }
    // The backend is reset only after the players are released by the base TearDown.
    void TearDown() override {
        LibraryWindowTest::TearDown();
        hal::setBackend(nullptr);
    }

private:
    // Wraps the device layer backend so that only the call given to failWith fails.
    std::shared_ptr<hal::InstrumentedBackend> faults_ =
        std::make_shared<hal::InstrumentedBackend>(std::make_shared<hal::DeviceLayerBackend>());
};

// Without a device object, the archive has no device UID but still holds the other values, such as
// the equalizer's bypass.
TEST_F(DevicelessLibraryWindowTest, ThePlayersDeviceIsLeftOutAndNotRestored) {
    const auto window = makeWindow();
    ASSERT_EQ(playerOf(*window).outputDevice(), nullptr);
    const foundation::Data data = archive(*window);
    const foundation::NSKeyedUnarchiver coder(data);
    EXPECT_FALSE(coder.containsValueForKey("deviceUID"));
    EXPECT_TRUE(coder.containsValueForKey("equalizerBypassed"));

    foundation::NSKeyedArchiver withDevice;
    // Restoring a device UID into this window leaves the player on the first device.
    withDevice.encodeString("org.lyrafon.WindowTest.Second", "deviceUID");
    restore(*window, withDevice.encodedData());
    EXPECT_EQ(playerOf(*window).outputDeviceID(), device.device->objectID());
}

} // namespace
