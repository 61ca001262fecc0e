#pragma once

#include "app/LXAppDelegate.h"
#include "app/LXTouchBarItemValidation.h"
#include "app/LXLibraryWindowController.h"

#include "import/LXImporter.h"
#include "library/LXCollection.h"
#include "playback/LXPlayerController.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/coreaudio/AudioDeviceRegistry.h"
#include "platform/coreaudio/VirtualOutputDevice.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UITest.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app_tests {

// The application delegate with its support folder in a folder of the test's own.
class TestAppDelegate : public LXAppDelegate {
public:
    TestAppDelegate(std::filesystem::path supportFolder, Environment environment)
        : LXAppDelegate(std::move(environment)),
          supportFolder_(foundation::URL::fileURL(supportFolder.string(), true)) {}

    const foundation::URL &applicationSupportDirectory() override { return supportFolder_; }

private:
    const foundation::URL supportFolder_;
};

// Runs the application in-process, as the program does, on a fresh collection in a temporary support folder,
// with the players on a virtual device. SQLite was started by the test main.
class AppDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        LXPlayerController::installFactory();
        LXImporter::install();
        // Never removed: players may still hold it while the process ends.
        static auto *device = new std::shared_ptr<coreaudio::VirtualOutputDevice>(
            coreaudio::VirtualOutputDevice::make(coreaudio::VirtualOutputDevice::Configuration{}));
        coreaudio::AudioDeviceRegistry::shared().addDevice(*device);
        coreaudio::AudioDeviceRegistry::shared().setDefaultOutputDevice((*device)->objectID());
    }

    void SetUp() override {
        foundation::UserDefaults &defaults = foundation::UserDefaults::standardUserDefaults();
        for (const auto &[key, value] : defaults.dictionaryRepresentation())
            defaults.removeObjectForKey(key);
        appkit::TestAnswers::reset();
        supportFolder = folder.path() / "support";
        delegate = makeDelegate();
    }

    void TearDown() override {
        appkit::Application::shared().setDelegate(nullptr);
        delegate.reset();
        test_support::runUntilIdle();
        appkit::TestAnswers::reset();
    }

    std::shared_ptr<TestAppDelegate> makeDelegate() {
        LXAppDelegate::Environment environment;
        environment.collection = collection = std::make_shared<LXCollection>();
        environment.startSQLite = [] {};
        return std::make_shared<TestAppDelegate>(supportFolder, std::move(environment));
    }

    // Launches the application with the URLs, calls whileRunning from its event loop, then quits it (when it
    // still runs); answers run()'s status.
    int runApplication(const std::function<void()> &whileRunning, const std::vector<foundation::URL> &urls = {}) {
        appkit::Application &application = appkit::Application::shared();
        application.setDelegate(delegate);
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            launched = true;
            whileRunning();
            application.terminate(nullptr);
            // A cancelled quit leaves the loop running: the test has seen what it wanted.
            if (application.isRunning())
                QCoreApplication::exit(0);
        });
        timer.start(0);
        launched = false;
        return application.run(urls);
    }

    std::vector<std::string> windowNames() const {
        std::vector<std::string> names;
        for (const auto &controller : delegate->windowControllers())
            names.push_back(controller->windowFrameAutosaveName());
        return names;
    }

    static foundation::UserDefaults &defaults() { return foundation::UserDefaults::standardUserDefaults(); }

    static std::vector<std::string> storedWindowList() {
        std::vector<std::string> names;
        if (std::optional<foundation::Array> stored = defaults().arrayForKey("open-lyrafon-library-windows")) {
            for (const foundation::Value &name : *stored)
                names.push_back(name.asString() != nullptr ? *name.asString() : "<not a string>");
        }
        return names;
    }

    TemporaryDirectory folder;
    std::filesystem::path supportFolder;
    std::shared_ptr<LXCollection> collection;
    std::shared_ptr<TestAppDelegate> delegate;
    bool launched = false;
};

} // namespace app_tests
