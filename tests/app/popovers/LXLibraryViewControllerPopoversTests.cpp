/*
 * Tests how the library window's controller presents its popovers: the three control popovers,
 * with FakeControls registered in their place, the now-playing popover, the player status bar in
 * the bottom bar, and the playlist submenu of the track actions menu. The control cases are a
 * table of action name, display method and controller accessor, reached through member pointers so
 * that each check runs once per popover. Placement is checked in window coordinates against the
 * sender: a button anchors the popover under itself, a menu item anchors it to the top of the key
 * window's content, and any other sender opens nothing. Controllers are dismissed through close,
 * which waits until the dismissal has finished.
 */
#include "app/LXNowPlayingViewController.h"
#include "app/LXPlayerStatusViewController.h"
#include "tests/app/LXLibraryViewControllerFixture.h"

#include "library/LXPlayableItem.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TextField.h"
#include "tests/support/UITest.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace app_tests {
namespace {

// Stands in for a control popover's controller: a view of a fixed size, and the library it was handed.
class FakeControls : public appkit::ViewController, public LXLibraryClient {
public:
    // The preferred size matches the view's size, so the placement checks see the same size
    // whichever of the two the presenter uses.
    FakeControls() { setPreferredContentSize(QSize(160, 90)); }
    void loadView() override {
        auto *view = new QWidget;
        view->resize(160, 90);
        setView(view);
    }
    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

private:
    std::shared_ptr<LXLibrary> library_;
};

class ControlPopovers : public LibraryViewTest {
protected:
    // The fakes and the real controllers are registered before the base fixture's setup runs, so
    // the registry already knows these names whenever they are looked up.
    void SetUp() override {
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        for (const char *name :
             {LXLibraryViewController::volumeControlClassName, LXLibraryViewController::equalizerControlClassName,
              LXLibraryViewController::playerSettingsClassName})
            registry.registerClass(name, [] { return std::make_shared<FakeControls>(); });
        registerNowPlayingViewController(registry);
        registerPlayerStatusViewController(registry);
        LibraryViewTest::SetUp();
    }

    void TearDown() override {
        // Only the menu test creates this window; deleting nullptr in the other tests does
        // nothing.
        delete otherWindow;
        LibraryViewTest::TearDown();
    }

    // A toolbar-like button well inside a container that does not start at the window's origin, so that
    // its frame and its bounds differ.
    appkit::Button *placeButton() {
        // The container starts at (100, 60) in the view and the button at (280, 120) in the
        // container, so the button's frame sits at (380, 180) in the view while its bounds start
        // at (0, 0).
        auto *container = new QWidget(viewController->view());
        container->setGeometry(100, 60, 500, 300);
        auto *button = new appkit::Button(container);
        button->setGeometry(280, 120, 40, 24);
        container->show();
        // Raised above the view's other children so that the button is not hidden beneath them.
        container->raise();
        return button;
    }

    // The controller's view in its window's coordinates, while presented.
    static QRect shownRect(appkit::ViewController &controller) {
        QWidget *view = controller.view();
        // Maps the view's own origin into its window and keeps the view's size, giving the
        // rectangle the popover occupies on screen.
        return QRect(view->mapTo(view->window(), QPoint(0, 0)), view->size());
    }

    static void close(LXLibraryViewController &presenter, const std::shared_ptr<appkit::ViewController> &controller) {
        presenter.dismissViewController(controller);
        ASSERT_TRUE(test_support::runUntil([&] { return controller->presentingViewController() == nullptr; }));
    }

    appkit::Window *otherWindow = nullptr;
};

using Display = void (LXLibraryViewController::*)(appkit::Object *);

struct PopoverCase {
    const char *action;
    Display display;
    // A pointer to a const accessor that returns the stored controller, so the test can read the
    // field after sending the action.
    const std::shared_ptr<appkit::ViewController> &(LXLibraryViewController::*field)() const;
};

const PopoverCase controlCases[] = {
    {"displayVolumeControls:", &LXLibraryViewController::displayVolumeControls,
     &LXLibraryViewController::volumeControlViewController},
    {"displayEqualizerControls:", &LXLibraryViewController::displayEqualizerControls,
     &LXLibraryViewController::equalizerControlViewController},
    {"displayPlayerSettings:", &LXLibraryViewController::displayPlayerSettings,
     &LXLibraryViewController::playerSettingsViewController},
};

TEST_F(ControlPopovers, AButtonOpensThePopoverBelowItselfOnceAndAgainAfterItClosed) {
    showWindow();
    appkit::Button *button = placeButton();
    const QRect buttonRect(button->mapTo(window, QPoint(0, 0)), button->size());
    for (const PopoverCase &c : controlCases) {
        SCOPED_TRACE(c.action);
        send(c.action, button);
        // Calls the case's accessor on the view controller through its member pointer.
        const std::shared_ptr<appkit::ViewController> controller = ((*viewController).*c.field)();
        ASSERT_NE(std::dynamic_pointer_cast<FakeControls>(controller), nullptr);
        EXPECT_EQ(std::dynamic_pointer_cast<FakeControls>(controller)->library(), library);
        EXPECT_EQ(controller->presentingViewController(), viewController);
        // Anchored to the button where it is: centred under it, just below its bottom edge.
        const QRect shown = shownRect(*controller);
        EXPECT_EQ(controller->view()->window(), window);
        // Centred within 2 pixels, which allows for rounding when halving odd widths.
        EXPECT_LE(std::abs(shown.center().x() - buttonRect.center().x()), 2) << shown.x() << " " << buttonRect.x();
        EXPECT_GT(shown.top(), buttonRect.bottom());
        // The popover's top must fall below the button's bottom edge and lie within 24 pixels of
        // it.
        EXPECT_LT(shown.top(), buttonRect.bottom() + 24);

        // A second press while it is open neither closes nor moves it.
        send(c.action, button);
        // Lets any queued presentation or dismissal run before checking that the popover neither
        // closed nor moved.
        test_support::runUntilIdle();
        EXPECT_EQ(controller->presentingViewController(), viewController);
        EXPECT_EQ(shownRect(*controller), shown);
        EXPECT_EQ(viewController->presentedViewControllers().size(), 1U);

        // After it closed the next press opens the same controller again.
        close(*viewController, controller);
        send(c.action, button);
        // The second opening must hand back the same controller instance rather than a new one
        // from the registry.
        EXPECT_EQ(((*viewController).*c.field)(), controller);
        EXPECT_EQ(controller->presentingViewController(), viewController);
        close(*viewController, controller);
    }
}

TEST_F(ControlPopovers, AMenuCommandOpensDownwardFromTheTopOfTheKeyWindowsContent) {
    showWindow();
    // A second window made key, so that a menu command has to open the popover in it rather than
    // in the library window.
    otherWindow = new appkit::Window;
    auto *content = new QWidget;
    otherWindow->setCentralWidget(content);
    otherWindow->resize(640, 420);
    ASSERT_TRUE(test_support::activate(otherWindow));
    ASSERT_EQ(appkit::Application::shared().keyWindow(), otherWindow);
    const std::shared_ptr<appkit::MenuItem> item = appkit::MenuItem::make("Volume…", "displayVolumeControls:");
    // Called directly with a MenuItem as the sender, as the menu would call it.
    viewController->displayVolumeControls(item.get());
    const std::shared_ptr<appkit::ViewController> controller = viewController->volumeControlViewController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->presentingViewController(), viewController);
    EXPECT_EQ(controller->view()->window(), otherWindow);
    const QRect shown = shownRect(*controller);
    const QPoint contentTop = content->mapTo(otherWindow, QPoint(0, 0));
    EXPECT_GE(shown.top(), contentTop.y());
    EXPECT_LT(shown.top(), contentTop.y() + 24);
    // Centred horizontally on the key window's content, within 2 pixels.
    EXPECT_LE(std::abs(shown.center().x() - (contentTop.x() + content->width() / 2)), 2);
}

TEST_F(ControlPopovers, AnyOtherSenderOpensNothing) {
    showWindow();
    appkit::Object other;
    for (const PopoverCase &c : controlCases) {
        SCOPED_TRACE(c.action);
        // Both an unrelated object and a null sender are tried, and the check for no presentation
        // runs only after the queue is idle.
        for (appkit::Object *sender : {&other, static_cast<appkit::Object *>(nullptr)}) {
            ((*viewController).*c.display)(sender);
            test_support::runUntilIdle();
            EXPECT_TRUE(viewController->presentedViewControllers().empty());
        }
    }
}

TEST_F(ControlPopovers, NowPlayingOpensOnlyWhileSomethingPlaysWithTheItemPlaying) {
    showWindow();
    appkit::Button *button = placeButton();
    send("displayNowPlaying:", button);
    // Nothing is playing yet, so the action opens no popover.
    EXPECT_TRUE(viewController->presentedViewControllers().empty());

    giveLongFile(b1, 10);
    giveLongFile(c1, 10);
    controller->playTrack(b1);
    waitUntilPlaying();
    // Paused still counts as playing, so the popover opens for the paused track.
    player->pause();
    waitUntil(KMRAudioPlayerPlaybackState::paused);
    send("displayNowPlaying:", button);
    const auto nowPlaying =
        std::dynamic_pointer_cast<LXNowPlayingViewController>(viewController->nowPlayingViewController());
    ASSERT_NE(nowPlaying, nullptr);
    EXPECT_EQ(nowPlaying->library(), library);
    EXPECT_EQ(nowPlaying->presentingViewController(), viewController);
    const std::shared_ptr<const LXPlayableItem> shown =
        nowPlaying->representedObject().asObject<const LXPlayableItem>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(*shown, item(b1));
    // The title is filled in later, so the test polls until it reads "Bravo".
    EXPECT_TRUE(test_support::runUntil([&] { return nowPlaying->textField()->stringValue() == "Bravo"; }));

    // The next opening hands over what plays then.
    close(*viewController, nowPlaying);
    // After closing, a different track plays; reopening must give the same controller the item
    // that is playing then.
    controller->playTrack(c1);
    waitUntilPlaying();
    send("displayNowPlaying:", button);
    EXPECT_EQ(*nowPlaying->representedObject().asObject<const LXPlayableItem>(), item(c1));
    EXPECT_EQ(viewController->nowPlayingViewController(), nowPlaying);
}

TEST_F(ControlPopovers, APlayingWindowsBottomBarShowsTheTrack) {
    giveLongFile(b1, 10);
    showWindow();
    controller->playTrack(b1);
    waitUntilPlaying();
    // Finds the status bar among the child controllers by its dynamic type.
    const auto statusBar = std::find_if(viewController->children().begin(), viewController->children().end(),
                                        [](const std::shared_ptr<appkit::ViewController> &child) {
                                            return dynamic_cast<LXPlayerStatusViewController *>(child.get()) != nullptr;
                                        });
    ASSERT_NE(statusBar, viewController->children().end());
    auto *bar = static_cast<LXPlayerStatusViewController *>(statusBar->get());
    EXPECT_TRUE(viewController->bottomBar()->isAncestorOf(bar->view()));
    // The bar hears of the track as the device renders on.
    EXPECT_TRUE(test_support::runUntil([&] {
        // Each poll runs one device cycle once the player can render, so playback moves on and the
        // bar can be told of the track.
        if (playback_tests::readyToRender(*player, [] { return true; }))
            device.device->runCycles(1);
        return bar->textField()->stringValue() == "Bravo";
    })) << "shows \""
        << bar->textField()->stringValue() << "\"";
    // Drawn once the artwork has slid to the leading edge and the text has faded in.
    ASSERT_TRUE(test_support::runUntil(
        [&] { return bar->imageView()->pos() == QPoint(0, 4) && bar->textField()->graphicsEffect() == nullptr; }));
    test_support::saveTestArtefact(viewController->bottomBar()->grab().toImage(), "library-window-bottom-bar-playing");
}

TEST_F(ControlPopovers, TheTrackActionsMenuListsThePlaylistsInTitleOrderAsItOpens) {
    showWindow();
    const std::shared_ptr<appkit::Menu> &menu = viewController->trackActionsContextMenu();
    ASSERT_NE(menu, nullptr);
    // The controller is the menu's delegate, so updating the menu calls its menuNeedsUpdate.
    EXPECT_EQ(menu->delegate(), viewController.get());
    const std::shared_ptr<appkit::MenuItem> holder = menu->itemWithTag(LXLibraryViewController::addToPlaylistItemTag);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->submenu(), nullptr);
    auto listed = [&] {
        std::vector<std::string> titles;
        for (const std::shared_ptr<appkit::MenuItem> &entry : holder->submenu()->items())
            titles.push_back(entry->title());
        return titles;
    };

    // Another menu with this delegate is left alone.
    const std::shared_ptr<appkit::Menu> other = appkit::Menu::make();
    other->addItem(appkit::MenuItem::make("Keep"));
    // A different menu passed to the same delegate must keep its single item.
    viewController->menuNeedsUpdate(*other);
    EXPECT_EQ(other->numberOfItems(), 1);

    menu->update();
    // The fixture's two playlists, "One" and "Two".
    EXPECT_EQ(listed(), (std::vector<std::string>{"One", "Two"}));

    write([](vantordb::Database &db) {
        // Playlist 11 has title "B" and no sort title, 12 has title "a" sorted as "A", and 13 has
        // an empty title; the expected order below is a, B, One, Two and then the empty title
        // last.
        db.execute("INSERT INTO playlist (id, title, sort_title) VALUES (11, 'B', NULL), (12, 'a', 'A'), "
                   "(13, '', NULL);");
    });
    menu->update();
    EXPECT_EQ(listed(), (std::vector<std::string>{"a", "B", "One", "Two", ""}));
    // The row ids in menu order; 1 and 2 are the fixture's "One" and "Two".
    const std::vector<std::int64_t> rowids = {12, 11, 1, 2, 13};
    for (std::size_t i = 0; i < rowids.size(); ++i) {
        const std::shared_ptr<appkit::MenuItem> &entry = holder->submenu()->items().at(i);
        EXPECT_EQ(entry->action(), "addTrackToPlaylistContextualAction:");
        EXPECT_EQ(entry->target(), nullptr);
        EXPECT_EQ(entry->keyEquivalent(), "");
        // Each entry carries its playlist's row id as its represented object, along with the
        // shared action, no target and no key equivalent.
        EXPECT_EQ(entry->representedObject().asInt64(), rowids[i]);
    }
}

} // namespace
} // namespace app_tests
