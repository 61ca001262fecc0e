#include "app/LXAppDelegate.h"
#include "app/LXApplicationSetup.h"
#include "app/LXLibraryWindowController.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"

#include "tests/support/CommandOutput.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/UITest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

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
