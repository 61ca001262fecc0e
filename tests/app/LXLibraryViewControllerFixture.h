#pragma once

#include "app/LXLibraryBrowsers.h"
#include "app/LXLibraryClient.h"
#include "app/LXLibraryViewController.h"
#include "app/LXPlayableCommands.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/UserInterfaceValidator.h"
#include "platform/appkit/ToolbarItem.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"

#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app_tests {

// Holds a pane's queue until opened, standing in for a reload the pane queued before a selection.
class QueueGate {
public:
    void hold(dispatch::DispatchQueue &queue) {
        {
            std::lock_guard guard(mutex_);
            open_ = false;
            passed_ = false;
        }
        queue.async([this] {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return open_; });
            passed_ = true;
        });
    }
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    bool passed() const {
        std::lock_guard guard(mutex_);
        return passed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
    bool passed_ = true;
};

// One selection call that reached a fake pane: its operation, ids, and whether the work its queue held
// when the selection was asked for had run by then.
struct SelectionCall {
    std::string operation;
    std::vector<std::int64_t> ids;
    bool afterQueuedWork = false;
    friend bool operator==(const SelectionCall &, const SelectionCall &) = default;
};

inline void PrintTo(const SelectionCall &call, std::ostream *os) {
    *os << call.operation << "([";
    for (std::int64_t id : call.ids)
        *os << id << ",";
    *os << "], " << (call.afterQueuedWork ? "after queued work" : "AHEAD of queued work") << ")";
}

// A list or detail pane of a fake browser: a view that takes the focus, a queue of its own, and the
// selection calls it heard. It answers "playDefault:" as a browser does.
class FakePane : public appkit::ViewController, public virtual LXBrowserPane, public LXPlayableCommands {
public:
    explicit FakePane(std::string name)
        : name(std::move(name)), queue_(dispatch::DispatchQueue::create("org.lyrafon.tests." + this->name)) {
        setActionHandler("playDefault:", [this](appkit::Object *sender) { playDefault(sender); });
    }

    void loadView() override {
        collectionView_ = new appkit::CollectionView;
        setView(collectionView_);
    }

    std::shared_ptr<dispatch::DispatchQueue> queue() const override { return queue_; }
    appkit::CollectionView *grid() const {
        const_cast<FakePane *>(this)->view();
        return collectionView_;
    }

    void record(std::string operation, std::vector<std::int64_t> ids) {
        calls.push_back({std::move(operation), std::move(ids), gate.passed()});
    }

    bool canPlayDefault() const override { return playsDefault; }
    bool canPlaySelection() const override { return false; }
    bool canSelectNowPlaying() const override { return false; }
    void playDefault(appkit::Object *) override { ++defaultPlays; }
    void playSelection(appkit::Object *) override {}
    void selectNowPlaying(appkit::Object *) override {}

    const std::string name;
    QueueGate gate;
    std::vector<SelectionCall> calls;
    bool playsDefault = false;
    int defaultPlays = 0;

private:
    std::shared_ptr<dispatch::DispatchQueue> queue_;
    QPointer<appkit::CollectionView> collectionView_;
};

class FakeAlbumList : public FakePane, public LXAlbumListing {
public:
    FakeAlbumList() : FakePane("albums") {}
    appkit::CollectionView *collectionView() const override { return grid(); }
    void selectAlbums(const std::vector<std::int64_t> &ids, bool, bool) override { record("selectAlbums", ids); }
};

class FakeAlbumDetail : public FakePane, public LXAlbumDetail {
public:
    FakeAlbumDetail() : FakePane("album-tracks") {}
    appkit::CollectionView *collectionView() const override { return grid(); }
    void selectTracks(const std::vector<std::int64_t> &ids, bool, bool) override { record("selectTracks", ids); }
};

class FakeArtistList : public FakePane, public LXArtistListing {
public:
    FakeArtistList() : FakePane("artists") {}
    appkit::CollectionView *collectionView() const override { return grid(); }
    void selectArtists(const std::vector<std::int64_t> &ids, bool, bool) override { record("selectArtists", ids); }
};

class FakeArtistDetail : public FakePane, public LXArtistDetail {
public:
    FakeArtistDetail() : FakePane("artist-tracks") {}
    appkit::CollectionView *collectionView() const override { return grid(); }
    void selectTracks(const std::vector<std::int64_t> &ids, bool, bool) override { record("selectTracks", ids); }
};

// A table pane: a table view that takes the focus.
class FakeTablePane : public FakePane {
public:
    using FakePane::FakePane;
    void loadView() override {
        tableView_ = new appkit::TableView;
        setView(tableView_);
    }
    appkit::TableView *table() const {
        const_cast<FakeTablePane *>(this)->view();
        return tableView_;
    }

private:
    QPointer<appkit::TableView> tableView_;
};

class FakePlaylistDetail : public FakeTablePane, public LXPlaylistDetail {
public:
    FakePlaylistDetail() : FakeTablePane("playlist-entries") {}
    appkit::TableView *tableView() const override { return table(); }
    std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary() const override { return nullptr; }
    void selectEntries(const std::vector<std::int64_t> &ids, bool) override { record("selectEntries", ids); }
};

class FakeSmartPlaylistDetail : public FakeTablePane, public LXSmartPlaylistDetail {
public:
    FakeSmartPlaylistDetail() : FakeTablePane("smart-playlist-tracks") {}
    appkit::TableView *tableView() const override { return table(); }
    void selectTracks(const std::vector<std::int64_t> &ids, bool) override { record("selectTracks", ids); }
};

class FakeTrackBrowser : public FakeTablePane, public LXTrackListing, public LXLibraryClient {
public:
    FakeTrackBrowser() : FakeTablePane("tracks") {}
    void selectTracks(const std::vector<std::int64_t> &ids, bool) override { record("selectTracks", ids); }
    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

private:
    std::shared_ptr<LXLibrary> library_;
};

// A split browser of a list and a detail.
class FakeSplitBrowser : public appkit::SplitViewController, public LXLibraryClient {
public:
    FakeSplitBrowser(std::shared_ptr<FakePane> list, std::shared_ptr<FakePane> detail) : list(list), detail(detail) {
        addSplitViewItem(appkit::SplitViewItem::splitViewItemWithViewController(list));
        addSplitViewItem(appkit::SplitViewItem::splitViewItemWithViewController(detail));
    }
    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    std::shared_ptr<FakePane> list;
    std::shared_ptr<FakePane> detail;

protected:
    void showDetail(const std::shared_ptr<FakePane> &pane) {
        if (detail == pane)
            return;
        const std::shared_ptr<appkit::SplitViewItem> shown = splitViewItems().at(1);
        removeSplitViewItem(shown);
        addSplitViewItem(appkit::SplitViewItem::splitViewItemWithViewController(pane));
        detail = pane;
    }

private:
    std::shared_ptr<LXLibrary> library_;
};

// The playlist list, which shows the playlist detail for a playlist and the smart-playlist detail for a
// smart playlist, as the playlist browser does.
class FakePlaylistBrowser : public FakeSplitBrowser {
public:
    class List : public FakePane, public LXPlaylistListing {
    public:
        List() : FakePane("playlists") {}
        appkit::CollectionView *collectionView() const override { return grid(); }
        void selectPlaylistContainer(const LXPlaylistContainer &container, bool, bool) override {
            const bool playlist = container.kind == LXPlaylistContainer::Kind::playlist;
            record(playlist ? "selectPlaylist" : "selectSmartPlaylist", {container.id});
            if (browser != nullptr)
                browser->showDetail(playlist ? browser->playlistDetail : browser->smartPlaylistDetail);
        }
        void newPlaylist(appkit::Object *) override { record("newPlaylist", {}); }
        void newSmartPlaylist(appkit::Object *) override { record("newSmartPlaylist", {}); }
        FakePlaylistBrowser *browser = nullptr;
    };

    FakePlaylistBrowser()
        : FakeSplitBrowser(std::make_shared<List>(), std::make_shared<FakePlaylistDetail>()), playlistDetail(detail),
          smartPlaylistDetail(std::make_shared<FakeSmartPlaylistDetail>()) {
        std::static_pointer_cast<List>(list)->browser = this;
    }

    const std::shared_ptr<FakePane> playlistDetail;
    const std::shared_ptr<FakePane> smartPlaylistDetail;
};

// Stands in for the view-mode toolbar item: a segmented control of four segments.
class ViewModeToolbar : public appkit::Object, public appkit::ToolbarDelegate {
public:
    std::shared_ptr<appkit::ToolbarItem> itemForItemIdentifier(appkit::Toolbar &, const std::string &identifier,
                                                               bool) override {
        auto item = std::make_shared<appkit::ToolbarItem>(identifier);
        auto *control = new appkit::SegmentedControl;
        control->setSegmentCount(4);
        item->setView(control);
        return item;
    }
    std::vector<std::string> allowedItemIdentifiers(appkit::Toolbar &) override {
        return {LXLibraryViewController::viewModeToolbarItemIdentifier};
    }
    std::vector<std::string> defaultItemIdentifiers(appkit::Toolbar &) override {
        return {LXLibraryViewController::viewModeToolbarItemIdentifier};
    }
};

// The four fake browsers registered under the browsers' names, or none of them.
inline void registerFakeBrowsers(bool registered = true) {
    appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
    const std::vector<std::string> &names = LXLibraryViewController::browserClassNames();
    if (!registered) {
        for (const std::string &name : names)
            registry.registerClass(name, [] { return nullptr; });
        return;
    }
    registry.registerClass(names[0], [] {
        return std::make_shared<FakeSplitBrowser>(std::make_shared<FakeAlbumList>(),
                                                  std::make_shared<FakeAlbumDetail>());
    });
    registry.registerClass(names[1], [] { return std::make_shared<FakeTrackBrowser>(); });
    registry.registerClass(names[2], [] {
        return std::make_shared<FakeSplitBrowser>(std::make_shared<FakeArtistList>(),
                                                  std::make_shared<FakeArtistDetail>());
    });
    registry.registerClass(names[3], [] { return std::make_shared<FakePlaylistBrowser>(); });
}

// A library window's content controller over the sources' library and its real player on the virtual
// device, with the fake browsers, in a window with a view-mode toolbar item.
class LibraryViewTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        appkit::TestAnswers::reset();
        registerFakeBrowsers(browsersRegistered);
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerLibraryViewController(registry);
        viewController = registry.instantiate<LXLibraryViewController>("LXLibraryViewController");
        ASSERT_NE(viewController, nullptr);
        viewController->setLibrary(library);
    }

    void TearDown() override {
        if (window != nullptr) {
            window->close();
            delete window;
        }
        viewController.reset();
        test_support::runUntilIdle();
        appkit::TestAnswers::reset();
        ControllerTest::TearDown();
    }

    // Shows the controller in a window of its own, active, with the view-mode toolbar item.
    void showWindow() {
        window = new appkit::Window;
        toolbar = std::make_shared<appkit::Toolbar>("LXLibraryWindowToolbar");
        toolbar->setDelegate(&toolbarDelegate);
        window->setToolbar(toolbar);
        window->setContentViewController(viewController);
        window->resize(800, 600);
        ASSERT_TRUE(test_support::activate(window));
        test_support::runUntilIdle();
    }

    appkit::SegmentedControl *modeControl() const {
        return dynamic_cast<appkit::SegmentedControl *>(toolbar->items().at(0)->view());
    }

    template <typename Browser = FakeSplitBrowser>
    std::shared_ptr<Browser> browser(std::size_t mode) const {
        return std::dynamic_pointer_cast<Browser>(viewController->children().at(mode));
    }
    std::shared_ptr<FakePane> list(std::size_t mode) const {
        if (mode == 1)
            return browser<FakePane>(1);
        return browser(mode)->list;
    }
    std::shared_ptr<FakePane> detail(std::size_t mode) const { return browser(mode)->detail; }

    // Puts the focus into the browser on screen (its first pane) unless it is in the content already, so
    // that actions without a target reach the controller through the responder chain.
    void focusContent() {
        QWidget *focus = QApplication::focusWidget();
        if (focus != nullptr && viewController->view()->isAncestorOf(focus))
            return;
        std::shared_ptr<appkit::ViewController> shown = viewController->displayedLibraryContentViewController();
        std::shared_ptr<FakePane> pane = std::dynamic_pointer_cast<FakePane>(shown);
        if (auto split = std::dynamic_pointer_cast<FakeSplitBrowser>(shown))
            pane = split->list;
        if (pane != nullptr)
            window->makeFirstResponder(dynamic_cast<appkit::Responder *>(pane->view()));
    }

    // Sends the action without a target, as a menu item or control does; it must reach the controller.
    void send(const std::string &action, appkit::Object *sender = nullptr) {
        focusContent();
        appkit::Application &application = appkit::Application::shared();
        ASSERT_EQ(application.targetForAction(action, nullptr, sender), viewController.get()) << action;
        EXPECT_TRUE(application.sendAction(action, nullptr, sender)) << action;
    }

    // A menu item of the action after validation: whether it is enabled, and its title and state.
    struct Validated {
        bool enabled;
        std::string title;
        bool on;
    };
    Validated validate(const std::string &action) {
        focusContent();
        std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Item", action);
        const bool enabled = appkit::UserInterfaceValidator::isEnabled(*item);
        return {enabled, item->title(), item->state() == appkit::ControlStateValue::on};
    }

    // The engine's state and the one its delegate was told, which comes later.
    void waitUntil(KMRAudioPlayerPlaybackState state) {
        ASSERT_TRUE(playback_tests::eventually([&] {
            const bool engine = state == KMRAudioPlayerPlaybackState::playing  ? player->isPlaying()
                                : state == KMRAudioPlayerPlaybackState::paused ? player->isPaused()
                                                                               : player->isStopped();
            return engine && player->playbackState() == state;
        }));
    }
    // Renders a little of the item, so that the graph has been set up for its format (which stops and
    // restarts the engine) before a test reads the state.
    void waitUntilPlaying() {
        const std::size_t rendered = device.device->recordedFrameCount();
        ASSERT_TRUE(playback_tests::eventually([&] {
            if (playback_tests::readyToRender(*player, [] { return true; }))
                device.device->runCycles(1);
            return player->nowPlaying().has_value() && device.device->recordedFrameCount() > rendered + 1024;
        }));
        waitUntil(KMRAudioPlayerPlaybackState::playing);
    }

    // Gives the track a file of the length (mono, 8 kHz, to keep it small), for seeks far into it.
    void giveLongFile(std::int64_t track, double seconds) {
        const std::filesystem::path path = directory.path() / ("long" + std::to_string(track) + ".wav");
        const auto frames = static_cast<std::size_t>(seconds * 8000);
        audio_fixtures::WriteFile(path, audio_fixtures::WAVEFile(audio_fixtures::Signal(frames, 1, 16), 1, 16, 8000));
        const foundation::URL url = foundation::URL::fileURL(path.string());
        write([&](vantordb::Database &db) {
            db.prepare("UPDATE track SET url = ?1, url_bookmark = ?2, sample_rate = 8000 WHERE id = ?3;")
                ->bind(url.absoluteString(), 1)
                .bind(foundation::createBookmark(url), 2)
                .bind(track, 3)
                .execute();
        });
    }

    double now() const { return player->currentTime().value_or(-1); }

    // Waits until the pane heard the number of selection calls.
    static bool heard(const std::shared_ptr<FakePane> &pane, std::size_t count) {
        return test_support::runUntil([&] { return pane->calls.size() >= count; });
    }

    bool browsersRegistered = true;
    std::shared_ptr<LXLibraryViewController> viewController;
    ViewModeToolbar toolbarDelegate;
    std::shared_ptr<appkit::Toolbar> toolbar;
    appkit::Window *window = nullptr;
};

} // namespace app_tests
