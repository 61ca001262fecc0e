#pragma once

#include "app/LXLibraryViewModeToolbarItem.h"
#include "app/LXLibraryWindowController.h"
#include "app/LXNowPlayingToolbarItem.h"
#include "app/LXPlaybackControlsToolbarItem.h"
#include "app/LXSearchField.h"
#include "app/LXSearchToolbarItem.h"
#include "app/LXTrackSequencingControlsToolbarItem.h"
#include "app/LXUserDefaults.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/app/LXLibraryViewControllerFixture.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace toolbar_tests {

// Stands in for the search-results controller: records the searches the field sends while the user types.
class FakeSearchResults : public appkit::ViewController, public LXLibraryClient, public LXSearchFieldClient {
public:
    FakeSearchResults() {
        setActionHandler("performSearch:", [this](appkit::Object *) {
            searches.push_back(field != nullptr ? field->stringValue() : std::string("<no field>"));
        });
    }
    void loadView() override {
        auto *view = new QWidget;
        view->setFixedSize(240, 160);
        setView(view);
    }
    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }
    void setSearchField(LXSearchField *searchField) override { field = searchField; }

    LXSearchField *field = nullptr;
    std::vector<std::string> searches;

private:
    std::shared_ptr<LXLibrary> library_;
};

// A view of the window's content that, as the first responder, hears the actions that the toolbar's
// controls send up the responder chain and hands each on to the content controller, which acts on it as it
// would.
class ActionRecorder : public QWidget, public appkit::Responder {
public:
    ActionRecorder(QWidget *parent, appkit::Object *content) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(0, 0, 2, 2);
        for (const char *action :
             {"playPreviousTrack:", "playNextTrack:", "seekBackward:", "seekForward:", "displayNowPlaying:",
              "selectAlbumViewMode:", "selectTrackViewMode:", "selectArtistViewMode:", "selectPlaylistViewMode:"}) {
            setActionHandler(action, [this, content, action = std::string(action)](appkit::Object *sender) {
                actions.push_back(action);
                content->tryToPerform(action, sender);
            });
        }
    }

    std::vector<std::string> actions;
};

// A library window made by the window controller over the sources' library, whose real player plays into
// the virtual device, with the library view controller over the fake browsers and the toolbar's items.
class ToolbarTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        foundation::UserDefaults::standardUserDefaults().registerDefaults(LXUserDefaults::registrationDictionary());
        appkit::TestAnswers::reset();
        app_tests::registerFakeBrowsers();
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerLibraryViewController(registry);
        registerPlaybackControlsToolbarItems(registry);
        registerTrackSequencingControlsToolbarItem(registry);
        registerLibraryViewModeToolbarItem(registry);
        registerSearchToolbarItem(registry);
        registry.registerClass(LXSearchToolbarItem::searchResultsClassName,
                               [] { return std::make_shared<FakeSearchResults>(); });
        windowController = std::make_shared<LXLibraryWindowController>(library);
        window = windowController->window();
        ASSERT_NE(window, nullptr);
        const std::shared_ptr<appkit::ViewController> content = windowController->contentViewController();
        ASSERT_NE(content, nullptr);
        recorder = new ActionRecorder(content->view(), content.get());
        ASSERT_TRUE(test_support::activate(window));
        test_support::runUntilIdle();
    }

    void TearDown() override {
        if (window != nullptr)
            window->close();
        windowController.reset();
        test_support::runUntilIdle();
        appkit::InterfaceRegistry::shared().registerClass(LXSearchToolbarItem::searchResultsClassName,
                                                          [] { return nullptr; });
        appkit::TestAnswers::reset();
        ControllerTest::TearDown();
    }

    template <typename Item>
    Item *item() const {
        for (const std::shared_ptr<appkit::ToolbarItem> &candidate : window->toolbar()->items()) {
            if (auto *found = dynamic_cast<Item *>(candidate.get()))
                return found;
        }
        ADD_FAILURE() << "no such toolbar item";
        return nullptr;
    }

    void validateToolbar() { window->toolbar()->validateVisibleItems(); }

    // The recorder becomes the first responder, with nothing heard yet.
    void listen() {
        ASSERT_TRUE(window->makeFirstResponder(recorder));
        recorder->actions.clear();
    }

    QPoint centreInWindow(const QWidget *widget) const { return widget->mapTo(window, widget->rect().center()); }

    void click(const QWidget *widget, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, modifiers, centreInWindow(widget));
        test_support::runUntilIdle();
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

    // Plays the track until it is heard: before, the engine stops and starts again while its graph takes
    // the track's format.
    void playUntilHeard(std::int64_t track) {
        controller->playTrack(track);
        const std::size_t rendered = device.device->recordedFrameCount();
        ASSERT_TRUE(playback_tests::eventually([&] {
            if (playback_tests::readyToRender(*player, [] { return true; }))
                device.device->runCycles(1);
            return player->nowPlaying().has_value() && device.device->recordedFrameCount() > rendered + 1024;
        }));
        waitUntil(KMRAudioPlayerPlaybackState::playing);
    }

    std::shared_ptr<LXLibraryWindowController> windowController;
    ActionRecorder *recorder = nullptr;
    appkit::Window *window = nullptr;
};

} // namespace toolbar_tests
