// The application's windows under a window manager, as the X server has them: where they go and what their
// title bars say.

#include "app/LXPreferences.h"

#include "platform/appkit/ViewController.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/XTestInput.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace desktop_tests {
namespace {

using ApplicationWindows = DesktopApplicationTest;

// Where the library window's frame was left by an earlier start, if anywhere.
struct SavedFrameCase {
    const char *name;
    // The client area saved at the available area's top left, as the window used to place itself at its first
    // start: its frame's title bar above the screen.
    bool savedAtTheTop;
};
constexpr SavedFrameCase savedFrameCases[] = {{"none saved", false}, {"saved at the screen's top", true}};

// The first start lets the window manager place the window (whole on the screen), or moves a frame restored with
// its title bar above the screen down onto it; each of three restarts puts it back exactly where the last run left it,
// client area and frame alike (it used to come back lower by the frame's title bar each time, the frame placed where
// the client had been, and then to come up with its title bar above the screen, out of the user's reach).
TEST_F(ApplicationWindows, ThreeRestartsKeepTheLibraryWindowsFrameExactlyWithItsTitleBarOnTheScreen) {
    const std::string key = appkit::Window::frameDefaultsKey("lyrafon-library-window-0");
    foundation::UserDefaults &defaults = foundation::UserDefaults::standardUserDefaults();
    for (const SavedFrameCase &each : savedFrameCases) {
        SCOPED_TRACE(each.name);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        defaults.removeObjectForKey("open-lyrafon-library-windows");
        if (each.savedAtTheTop) {
            defaults.setObject(
                foundation::Value(std::to_string(available.x()) + " " + std::to_string(available.y()) + " 900 600 " +
                                  std::to_string(available.x()) + " " + std::to_string(available.y()) + " " +
                                  std::to_string(available.width()) + " " + std::to_string(available.height())),
                key);
        } else {
            defaults.removeObjectForKey(key);
        }
        std::vector<ServerGeometry> runs;
        std::vector<std::string> saved;
        QImage screen;
        for (int run = 0; run < 4; ++run) {
            runApplication([&] {
                appkit::Window *window = firstWindowShown();
                ASSERT_NE(window, nullptr);
                // What the window manager did with the window's request, once a move onto the screen and the frame
                // save that follows have run.
                test_support::runUntil([&] {
                    const std::optional<ServerGeometry> geometry = serverGeometry(window);
                    return geometry && geometry->frame.top() >= available.top();
                });
                ASSERT_TRUE(test_support::runUntilIdle());
                const std::optional<ServerGeometry> geometry = serverGeometry(window);
                ASSERT_TRUE(geometry.has_value());
                runs.push_back(*geometry);
                saved.push_back(defaults.stringForKey(key).value_or("<none>"));
                if (run == 3) {
                    // The pixels reach the server once Qt has painted and flushed them.
                    test_support::XTestInput::pause(std::chrono::milliseconds(300));
                    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                }
            });
            ASSERT_EQ(runs.size(), static_cast<std::size_t>(run + 1)) << "run " << run;
        }
        test_support::saveTestArtefact(screen, std::string("library-window-after-three-restarts-") +
                                                   (each.savedAtTheTop ? "saved-at-top" : "none-saved"));
        EXPECT_NE(runs[0].frame, runs[0].client) << "the window manager framed no window";
        // Placed by the window manager, not pulled down from where it would have gone.
        if (!each.savedAtTheTop) {
            EXPECT_TRUE(available.contains(runs[0].frame)) << runs[0];
        }
        for (std::size_t restart = 0; restart < runs.size(); ++restart)
            EXPECT_GE(runs[restart].frame.top(), available.top()) << "run " << restart << ": " << runs[restart];
        for (std::size_t restart = 1; restart < runs.size(); ++restart) {
            EXPECT_EQ(runs[restart], runs[0]) << "restart " << restart;
            EXPECT_EQ(saved[restart], saved[0]) << "restart " << restart;
        }
    }
}

// Preferences opens centred on the screen the first time; moved by its title bar, closed and opened again, it
// comes back where the user left it. It used to open in a corner of the screen.
TEST_F(ApplicationWindows, PreferencesOpensCentredThenKeepsItsPlace) {
    std::optional<ServerGeometry> first;
    std::optional<ServerGeometry> moved;
    std::optional<ServerGeometry> again;
    QRect available;
    runApplication([&] {
        ASSERT_NE(firstWindowShown(), nullptr);
        appkit::Application::shared().sendAction("showPreferencesWindow:", nullptr, nullptr);
        appkit::Window *preferences = LXPreferencesWindowController::shared()->window();
        ASSERT_TRUE(test_support::runUntil([&] { return isFramed(preferences); }));
        ASSERT_TRUE(test_support::runUntilIdle());
        available = preferences->screen()->availableGeometry();
        first = serverGeometry(preferences);
        ASSERT_TRUE(first.has_value());

        // Dragged by its title bar, a little more than its own size's tenth.
        test_support::XTestInput input;
        ASSERT_TRUE(input.isOpen());
        const QPoint grip(first->client.center().x(), (first->frame.top() + first->client.top()) / 2);
        input.moveTo(grip.x(), grip.y());
        input.press();
        for (int step = 1; step <= 10; ++step)
            input.moveTo(grip.x() - 12 * step, grip.y() + 8 * step);
        input.release();
        ASSERT_TRUE(test_support::runUntil([&] { return serverGeometry(preferences) != first; }));
        ASSERT_TRUE(test_support::runUntilIdle());
        moved = serverGeometry(preferences);

        preferences->performClose(nullptr);
        ASSERT_TRUE(test_support::runUntil([&] { return !preferences->isVisible(); }));
        appkit::Application::shared().sendAction("showPreferencesWindow:", nullptr, nullptr);
        ASSERT_TRUE(test_support::runUntil([&] { return isFramed(preferences); }));
        ASSERT_TRUE(test_support::runUntilIdle());
        again = serverGeometry(preferences);
        preferences->orderOut(nullptr);
    });
    ASSERT_TRUE(first && moved && again);
    // Its content centred, to the pixel that halving leaves; the title bar above it takes the frame no further
    // from the centre than its own height.
    EXPECT_LE(std::abs(first->client.center().x() - available.center().x()), 1) << *first;
    EXPECT_LE(std::abs(first->client.center().y() - available.center().y()), 1) << *first;
    EXPECT_LE(std::abs(first->frame.center().y() - available.center().y()), first->client.top() - first->frame.top())
        << *first;
    EXPECT_NE(*moved, *first);
    EXPECT_EQ(*again, *moved);
}

// What the title bars say before anything plays: the application's name, capitalised as it is everywhere
// else, for a fresh library window and for a sheet on it (the editors' windows). Both used to say "lyrafon".
TEST_F(ApplicationWindows, AFreshWindowAndItsSheetAreTitledLyrafon) {
    std::string windowTitle;
    std::string sheetTitle;
    runApplication([&] {
        appkit::Window *window = firstWindowShown();
        ASSERT_NE(window, nullptr);
        windowTitle = serverTitle(window);
        const std::shared_ptr<appkit::ViewController> content = window->contentViewController();
        ASSERT_NE(content, nullptr);
        auto sheetContent = std::make_shared<appkit::ViewController>();
        sheetContent->setPreferredContentSize(QSize(320, 200));
        content->presentViewControllerAsSheet(sheetContent);
        QWidget *sheet = nullptr;
        ASSERT_TRUE(test_support::runUntil([&] {
            sheet = sheetContent->isViewLoaded() ? sheetContent->view()->window() : nullptr;
            return sheet != nullptr && sheet != window && isFramed(sheet);
        })) << (sheet != nullptr ? ::testing::PrintToString(serverGeometry(sheet)) : "no sheet");
        sheetTitle = serverTitle(sheet);
        content->dismissViewController(sheetContent);
    });
    EXPECT_EQ(windowTitle, "Lyrafon");
    EXPECT_EQ(sheetTitle, "Lyrafon");
}

} // namespace
} // namespace desktop_tests
