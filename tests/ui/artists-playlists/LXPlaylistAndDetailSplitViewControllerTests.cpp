/*
 * Checks how the playlist browser split view arranges a sidebar beside one of two detail panes,
 * routes the sidebar's selection notification and the new-playlist commands, and names its split
 * view after the window. SetUp lets the shared interface registry make recording panes for the
 * three child class names, so each test can read what every child received. open builds each
 * browser inside a window's content controller, as the library window holds it, and select and
 * post play the part of the sidebar. TearDown closes and deletes the windows, drains the main
 * queue and registers the real interfaces again, because the registry is shared and outlives the
 * fixture.
 */
#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"
#include "ui/artists-playlists/LXPlaylistAndDetailSplitViewController.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Window.h"
#include "tests/support/UITest.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A pane as the tests register it under a child's class name: it records its library, the represented
// objects it was given and the commands it heard.
class RecordingPane : public appkit::ViewController, public LXLibraryClient {
public:
    // The name is only used to label failures, as in the library count check of the first test.
    explicit RecordingPane(std::string name) : name(std::move(name)) {}
    std::shared_ptr<LXLibrary> library() const override { return nullptr; }
    // Counts the calls; the first test expects exactly one library for each child.
    void setLibrary(std::shared_ptr<LXLibrary>) override { ++librariesGiven; }
    void setRepresentedObject(foundation::Value value) override {
        // A value holding no int64 is logged as "nil", so a detail told to show nothing leaves a
        // visible mark in the log. The base class is still called so the pane keeps its
        // represented object as usual.
        represented.push_back(value.asInt64() ? std::to_string(*value.asInt64()) : "nil");
        appkit::ViewController::setRepresentedObject(std::move(value));
    }
    std::string name;
    int librariesGiven = 0;
    std::vector<std::string> represented;
};

// Registered under the sidebar's class name; of its listing methods only the two new-playlist
// commands leave a trace, logged by name so the forwarding order can be checked.
class RecordingSidebar : public RecordingPane, public LXPlaylistListing {
public:
    RecordingSidebar() : RecordingPane("sidebar") {}
    std::shared_ptr<dispatch::DispatchQueue> queue() const override { return nullptr; }
    appkit::CollectionView *collectionView() const override { return nullptr; }
    void selectPlaylistContainer(const LXPlaylistContainer &, bool, bool) override {}
    void newPlaylist(appkit::Object *) override { commands.push_back("newPlaylist"); }
    void newSmartPlaylist(appkit::Object *) override { commands.push_back("newSmartPlaylist"); }
    std::vector<std::string> commands;
};

class PlaylistSplitViewTest : public testing::Test {
protected:
    void SetUp() override {
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerArtistPlaylistInterfaces(registry);
        // These come after registerArtistPlaylistInterfaces so that the same three names now make
        // recording panes; TearDown restores the real ones.
        registry.registerClass("LXPlaylistViewController", [] { return std::make_shared<RecordingSidebar>(); });
        registry.registerClass("LXPlaylistDetailViewController",
                               [] { return std::make_shared<RecordingPane>("playlist"); });
        registry.registerClass("LXSmartPlaylistDetailViewController",
                               [] { return std::make_shared<RecordingPane>("smart playlist"); });
    }
    // Windows are closed before they are deleted; the idle run lets work they queued on the main
    // thread finish before the next test.
    void TearDown() override {
        for (appkit::Window *window : windows) {
            window->close();
            delete window;
        }
        test_support::runUntilIdle();
        registerArtistPlaylistInterfaces(appkit::InterfaceRegistry::shared());
    }

    // The browser as the library window's content controller holds it, in a window with the identifier.
    std::shared_ptr<LXPlaylistAndDetailSplitViewController> open(const std::string &identifier) {
        // Owned through the fixture's list and deleted in TearDown.
        auto *window = new appkit::Window;
        windows.push_back(window);
        window->setIdentifier(identifier);
        auto content = std::make_shared<appkit::ViewController>();
        window->setContentViewController(content);
        // Made by the registry, so its children are the recording panes SetUp registered.
        auto browser = appkit::InterfaceRegistry::shared().instantiate<LXPlaylistAndDetailSplitViewController>(
            "LXPlaylistAndDetailSplitViewController");
        // The browser is added as a child and its view is laid out to fill the content view, which
        // is how it ends up visible in the window.
        content->addChild(browser);
        (new QVBoxLayout(content->view()))->addWidget(browser->view());
        window->resize(800, 400);
        // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in functions that
        // return void.
        EXPECT_TRUE(test_support::activate(window));
        return browser;
    }

    // Index 0 is the sidebar and index 1 whichever detail is shown; at() throws past the end, and
    // the cast gives null for a child that is not a recording pane.
    static std::shared_ptr<RecordingPane> pane(const LXPlaylistAndDetailSplitViewController &browser, int index) {
        return std::dynamic_pointer_cast<RecordingPane>(browser.splitViewItems().at(index)->viewController());
    }
    static void post(const LXPlaylistAndDetailSplitViewController &browser,
                     std::optional<foundation::Dictionary> userInfo) {
        // The sender is the controller of item 0, so the notification appears to come from this
        // browser's own sidebar; the user info may be missing altogether.
        foundation::NotificationCenter::defaultCenter().post(LXPlaylistSelectionDidChange(),
                                                             browser.splitViewItems().at(0)->viewController().get(),
                                                             std::move(userInfo));
    }
    static void select(const LXPlaylistAndDetailSplitViewController &browser, LXPlaylistContainers containers) {
        // The containers are wrapped as a shared const object under the containers key, the form
        // the browser reads.
        post(browser,
             foundation::Dictionary{
                 {LXPlaylistContainersKey(),
                  foundation::Value::object(std::make_shared<const LXPlaylistContainers>(std::move(containers)))}});
    }

    std::vector<appkit::Window *> windows;
};

// Covers the layout, the single library each child gets, and how the first container of a
// selection picks the detail and its playlist.
TEST_F(PlaylistSplitViewTest, TheSelectionsFirstContainerChoosesTheDetailAndItsPlaylist) {
    const auto browser = open("window-1");
    ASSERT_EQ(browser->splitViewItems().size(), 2u);
    EXPECT_EQ(pane(*browser, 0)->name, "sidebar");
    EXPECT_EQ(browser->splitViewItems()[0]->behavior(), appkit::SplitViewItem::Behavior::sidebar);
    EXPECT_EQ(browser->splitViewItems()[1], browser->playlistDetailSplitViewItem());
    const auto playlists = pane(*browser, 1);
    const auto smartPlaylists =
        std::dynamic_pointer_cast<RecordingPane>(browser->smartPlaylistDetailSplitViewItem()->viewController());
    // Sidebar, plain detail and smart detail each get the library once, including the smart
    // detail, which is not in the split view yet.
    for (const auto &child : {pane(*browser, 0), playlists, smartPlaylists})
        EXPECT_EQ(child->librariesGiven, 1) << child->name;

    // A smart playlist comes first, so the smart detail is shown and receives 4; playlist 1
    // further down is ignored.
    select(*browser, {LXPlaylistContainer::smartPlaylist(4), LXPlaylistContainer::playlist(1)});
    EXPECT_EQ(browser->splitViewItems()[1], browser->smartPlaylistDetailSplitViewItem());
    select(*browser, {LXPlaylistContainer::smartPlaylist(5)});
    EXPECT_EQ(browser->splitViewItems()[1], browser->smartPlaylistDetailSplitViewItem());
    EXPECT_EQ(smartPlaylists->represented, (std::vector<std::string>{"4", "5"}));
    // A plain playlist first brings the plain detail back. Its log holds only "2", so the earlier
    // smart selections never reached it, and the item count stays 2 because the detail item is
    // swapped rather than added.
    select(*browser, {LXPlaylistContainer::playlist(2), LXPlaylistContainer::smartPlaylist(4)});
    EXPECT_EQ(browser->splitViewItems()[1], browser->playlistDetailSplitViewItem());
    EXPECT_EQ(playlists->represented, (std::vector<std::string>{"2"}));
    EXPECT_EQ(browser->splitViewItems().size(), 2u);

    // An empty selection, no user info, or something else under the key: both details show nothing, and the
    // pane stays.
    select(*browser, {});
    post(*browser, std::nullopt);
    post(*browser, foundation::Dictionary{{LXPlaylistContainersKey(), foundation::Value(std::int64_t{3})}});
    // Each of the three posts clears both details, which is why each log ends with three "nil"
    // entries.
    EXPECT_EQ(playlists->represented, (std::vector<std::string>{"2", "nil", "nil", "nil"}));
    EXPECT_EQ(smartPlaylists->represented, (std::vector<std::string>{"4", "5", "nil", "nil", "nil"}));
    // The plain detail, shown before the three posts, is still the shown item.
    EXPECT_EQ(browser->splitViewItems()[1], browser->playlistDetailSplitViewItem());
}

// The commands are sent to the browser and must reach the sidebar, in the order they were given.
TEST_F(PlaylistSplitViewTest, NewPlaylistCommandsGoToTheSidebar) {
    const auto browser = open("window-1");
    browser->tryToPerform("newPlaylist:", nullptr);
    browser->tryToPerform("newSmartPlaylist:", nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<RecordingSidebar>(pane(*browser, 0))->commands,
              (std::vector<std::string>{"newPlaylist", "newSmartPlaylist"}));
}

// Each name is the window identifier followed by "-playlist-browser-split-view". An empty window
// identifier leaves both the autosave name and the identifier empty instead of yielding a name
// that starts with a hyphen.
TEST_F(PlaylistSplitViewTest, TheDividerIsKeptPerWindowIdentifierOnly) {
    const auto first = open("window-1");
    const auto second = open("window-2");
    const auto anonymous = open("");
    EXPECT_EQ(first->splitView()->autosaveName(), "window-1-playlist-browser-split-view");
    EXPECT_EQ(first->splitView()->identifier(), "window-1-playlist-browser-split-view");
    EXPECT_EQ(second->splitView()->autosaveName(), "window-2-playlist-browser-split-view");
    EXPECT_EQ(anonymous->splitView()->autosaveName(), "");
    EXPECT_EQ(anonymous->splitView()->identifier(), "");
}

// While the window is hidden, the selection reaches neither detail. Once it is shown again, the
// next selection arrives. The idle runs let hiding and showing take effect before anything is
// posted.
TEST_F(PlaylistSplitViewTest, TheSelectionIsHeardOnlyWhileShown) {
    const auto browser = open("window-1");
    const auto playlists = pane(*browser, 1);
    windows[0]->hide();
    test_support::runUntilIdle();
    select(*browser, {LXPlaylistContainer::playlist(7)});
    EXPECT_TRUE(playlists->represented.empty());
    windows[0]->show();
    test_support::runUntilIdle();
    select(*browser, {LXPlaylistContainer::playlist(8)});
    EXPECT_EQ(playlists->represented, std::vector<std::string>{"8"});
}

} // namespace
