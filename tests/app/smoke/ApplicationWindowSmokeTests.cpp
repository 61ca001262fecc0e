#include "tests/app/menus/ShellFixture.h"

#include "app/LXAppDelegate.h"
#include "app/LXApplicationSetup.h"
#include "app/LXLibraryWindowController.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"

#include "tests/support/CommandOutput.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/UITest.h"
#include "tests/support/XTestInput.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Whether every pixel of the image has the colour of the first; an empty image is flat.
bool isFlat(const QImage &image) {
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

} // namespace

// The program's start on a desktop session (an X server with a window manager), as a person sees it: one library window
// whose pixels are not all one colour. The screenshot is left as app-window.png.
TEST(ApplicationWindowSmoke, OneLibraryWindowOpensAndShowsMoreThanOneColour) {
    REQUIRE_DESKTOP_SESSION(true);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    LXSetUpApplication();
    LXAppDelegate::Environment environment;
    // The test main started SQLite already; the collection is the program's own, in the test's user folders.
    environment.startSQLite = [] {};
    auto delegate = std::make_shared<LXAppDelegate>(std::move(environment));
    appkit::Application &application = appkit::Application::shared();
    application.setDelegate(delegate);

    std::size_t windows = 0;
    QRect frame;
    QImage screen;
    QTimer::singleShot(0, [&] {
        appkit::Window *window = nullptr;
        test_support::runUntil([&] {
            window = delegate->windowControllers().empty() ? nullptr : delegate->windowControllers().front()->window();
            return window != nullptr && window->windowHandle() != nullptr && window->windowHandle()->isExposed();
        });
        windows = delegate->windowControllers().size();
        if (window != nullptr) {
            frame = window->frameGeometry().intersected(QGuiApplication::primaryScreen()->geometry());
            // The server has the window's pixels once Qt has painted and flushed them: until then its area is
            // the black of the root window.
            test_support::runUntil(
                [&] {
                    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                    return !isFlat(screen.copy(frame));
                },
                std::chrono::seconds(30));
        }
        application.terminate(nullptr);
        // A quit that was cancelled leaves the loop running: the test has seen what it came for.
        if (application.isRunning())
            QCoreApplication::exit(0);
    });
    EXPECT_EQ(application.run(), 0);
    application.setDelegate(nullptr);

    test_support::saveTestArtefact(screen, "app-window");
    EXPECT_EQ(windows, 1u);
    ASSERT_FALSE(frame.isEmpty()) << "no window was shown";
    EXPECT_FALSE(isFlat(screen.copy(frame))) << "the window's area is one colour; see app-window.png";
}

namespace {

// A menu of the program as a person opened it, and what the screen showed then.
struct OpenedMenu {
    std::string name;
    bool shown = false;
    QRect geometry;
    QImage screen;
    std::vector<std::string> titles;
};

// The titles of the menu's items as it shows them, with their keys.
std::vector<std::string> shownTitles(const QMenu &menu) {
    std::vector<std::string> titles;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        QString title = action->text();
        if (!action->shortcut().isEmpty())
            title += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
        titles.push_back(title.toStdString());
    }
    return titles;
}

bool contains(const std::vector<std::string> &titles, const std::string &title) {
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

} // namespace

// The menus as a person opens them with the mouse, on the program with a library of generated files: File and
// Edit from the window's menu bar, and the track actions menu with a right-click on a row of the track table.
// The screen with each menu open is left as menu-file.png, menu-edit.png and menu-track-actions.png.
TEST(ApplicationMenusSmoke, TheMenusOpenUnderTheMouse) {
    REQUIRE_DESKTOP_SESSION(true);
    test_support::XTestInput input;
    ASSERT_TRUE(input.isOpen()) << "the server has no XTEST extension";

    LXSetUpApplication();
    TemporaryDirectory folder("lyrafon-menus-");
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music);
    for (const shell_tests::GeneratedTrack &track : shell_tests::generatedTracks())
        ASSERT_TRUE(shell_tests::writeTaggedFile(music / track.fileName(), track));
    LXAppDelegate::Environment environment;
    environment.collection = std::make_shared<LXCollection>();
    environment.startSQLite = [] {};
    auto delegate = std::make_shared<app_tests::TestAppDelegate>(folder.path() / "support", std::move(environment));
    appkit::Application &application = appkit::Application::shared();
    application.setDelegate(delegate);

    std::vector<OpenedMenu> opened;
    QTimer::singleShot(0, [&] {
        const auto finish = [&] {
            application.terminate(nullptr);
            if (application.isRunning())
                QCoreApplication::exit(0);
        };
        appkit::Window *window = nullptr;
        test_support::runUntil([&] {
            window = delegate->windowControllers().empty() ? nullptr : delegate->windowControllers().front()->window();
            return window != nullptr && window->windowHandle() != nullptr && window->windowHandle()->isExposed();
        });
        if (window == nullptr)
            return finish();
        const std::shared_ptr<LXLibrary> library = delegate->windowControllers().front()->library();
        auto content = std::dynamic_pointer_cast<LXLibraryViewController>(window->contentViewController());
        auto tracks = std::dynamic_pointer_cast<LXTrackViewController>(content->children().at(1));
        content->setWindowDisplayMode(1, false);
        // Every file imported and shown, the second row selected.
        test_support::runUntil(
            [&] {
                return tracks->dataSource() != nullptr && tracks->dataSource()->snapshot().numberOfItems() ==
                                                              static_cast<int>(shell_tests::generatedTracks().size());
            },
            std::chrono::seconds(60));
        tracks->tableView()->selectRowIndexes({1}, false);
        window->makeFirstResponder(tracks->tableView());

        const auto grab = [&](const std::string &name, QMenu *menu, const std::function<void()> &open) {
            OpenedMenu shot;
            shot.name = name;
            open();
            shot.shown = test_support::runUntil([&] { return menu->isVisible(); }, std::chrono::seconds(10));
            if (shot.shown) {
                shot.geometry = menu->geometry();
                // The menu's pixels reach the server once Qt has painted and flushed them.
                test_support::XTestInput::pause(std::chrono::milliseconds(300));
                shot.screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                shot.titles = shownTitles(*menu);
            }
            input.key(XK_Escape);
            test_support::runUntil([&] { return !menu->isVisible(); });
            opened.push_back(std::move(shot));
        };
        QMenuBar *bar = window->menuBar();
        for (const char *title : {"File", "Edit"}) {
            const std::shared_ptr<appkit::MenuItem> item = application.mainMenu()->itemWithTitle(title);
            if (item == nullptr || !item->hasSubmenu())
                continue;
            grab(std::string("menu-") + (title == std::string("File") ? "file" : "edit"), item->submenu()->qmenu(),
                 [&] {
                     const QPoint centre = bar->mapToGlobal(bar->actionGeometry(item->qaction()).center());
                     input.click(centre.x(), centre.y());
                 });
        }
        LXTrackTableView &table = *tracks->tableView();
        grab("menu-track-actions", content->trackActionsContextMenu()->qmenu(), [&] {
            const QRect cell = table.visualRect(table.model()->index(3, table.columnWithIdentifier("title")));
            const QPoint centre = table.viewport()->mapToGlobal(cell.center());
            input.click(centre.x(), centre.y(), 3);
        });
        finish();
    });
    EXPECT_EQ(application.run({foundation::URL::fileURL(music.string(), true)}), 0);
    application.setDelegate(nullptr);

    ASSERT_EQ(opened.size(), 3u);
    for (const OpenedMenu &menu : opened) {
        test_support::saveTestArtefact(menu.screen, menu.name);
        EXPECT_TRUE(menu.shown) << menu.name << " never opened";
        EXPECT_FALSE(isFlat(menu.screen.copy(menu.geometry))) << "see " << menu.name << ".png";
    }
    EXPECT_TRUE(contains(opened[0].titles, "New Playlist\tCtrl+Shift+N"));
    EXPECT_TRUE(contains(opened[0].titles, "Close Window\tCtrl+W"));
    EXPECT_TRUE(contains(opened[1].titles, "Delete\tDel"));
    EXPECT_TRUE(contains(opened[1].titles, "Edit Track…\tCtrl+I")) << "the track table titles the item";
    EXPECT_EQ(opened[2].titles,
              (std::vector<std::string>{"Play", "Add to Playlist", "Edit Metadata…", "Reload Metadata",
                                        "Show in File Manager", "Remove from Library"}));
}
