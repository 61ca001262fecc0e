#pragma once

// The program as a person starts it on the desktop session (an X server with the openbox window manager):
// the application set up as main() sets it up, its delegate over a library in a support folder of the test's
// own (kept from one run to the next, as the user's is across starts), and the players on a virtual device
// that plays at the clock's pace. A test runs the application one or more times, each run turning Qt's event
// loop until the test's code, called from inside it, returns.

#include "app/LXAppDelegate.h"
#include "app/LXApplicationSetup.h"
#include "app/LXLibraryWindowController.h"

#include "library/LXCollection.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/foundation/URL.h"

#include "tests/app/smoke/ServerWindows.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UITest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace desktop_tests {

// The delegate with its support folder in the test's.
class DesktopAppDelegate : public LXAppDelegate {
public:
    DesktopAppDelegate(const std::filesystem::path &supportFolder, Environment environment)
        : LXAppDelegate(std::move(environment)),
          supportFolder_(foundation::URL::fileURL(supportFolder.string(), true)) {}

    const foundation::URL &applicationSupportDirectory() override { return supportFolder_; }

private:
    const foundation::URL supportFolder_;
};

class DesktopApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DESKTOP_SESSION(true);
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        static std::once_flag setUp;
        std::call_once(setUp, [] {
            LXSetUpApplication();
            // Never removed: players may still hold it while the process ends.
            coreaudio::VirtualOutputDevice::Configuration configuration;
            configuration.paced = true;
            static auto *device = new std::shared_ptr<coreaudio::VirtualOutputDevice>(
                coreaudio::VirtualOutputDevice::make(configuration));
            coreaudio::AudioDeviceRegistry::shared().addDevice(*device);
            coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice((*device)->objectID());
            outputDevice() = *device;
        });
        supportFolder = folder.path() / "support";
    }

    static std::shared_ptr<coreaudio::VirtualOutputDevice> &outputDevice() {
        static std::shared_ptr<coreaudio::VirtualOutputDevice> device;
        return device;
    }

    // Launches the application (a new delegate over a new collection on the same library file), calls
    // whileRunning from its event loop, then quits it; answers run()'s status. `environment` may set the
    // media controls' bus.
    int runApplication(const std::function<void()> &whileRunning, const std::vector<foundation::URL> &urls = {},
                       LXAppDelegate::Environment environment = {}) {
        environment.collection = collection = std::make_shared<LXCollection>();
        environment.startSQLite = [] {};
        delegate = std::make_shared<DesktopAppDelegate>(supportFolder, std::move(environment));
        appkit::Application &application = appkit::Application::shared();
        application.setDelegate(delegate);
        QTimer::singleShot(0, [&] {
            whileRunning();
            application.terminate(nullptr);
            // A cancelled quit leaves the loop running: the test has seen what it came for.
            if (application.isRunning())
                QCoreApplication::exit(0);
        });
        const int status = application.run(urls);
        application.setDelegate(nullptr);
        delegate.reset();
        collection.reset();
        // The windows of this run are deleted before the next one starts.
        test_support::runUntilIdle();
        return status;
    }

    // The first library window, once it is on the screen and framed by the window manager.
    appkit::Window *firstWindowShown() {
        appkit::Window *window = nullptr;
        const bool shown = test_support::runUntil(
            [&] {
                window =
                    delegate->windowControllers().empty() ? nullptr : delegate->windowControllers().front()->window();
                return window != nullptr && isFramed(window);
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(shown) << "no library window was shown and framed";
        return shown ? window : nullptr;
    }

    // Whether the window is mapped, exposed and has its window manager's frame.
    static bool isFramed(QWidget *window) {
        if (window->windowHandle() == nullptr || !window->windowHandle()->isExposed())
            return false;
        const std::optional<ServerGeometry> geometry = serverGeometry(window);
        return geometry && geometry->frame != geometry->client;
    }

    TemporaryDirectory folder;
    std::filesystem::path supportFolder;
    std::shared_ptr<LXCollection> collection;
    std::shared_ptr<DesktopAppDelegate> delegate;
};

} // namespace desktop_tests
