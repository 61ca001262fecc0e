#pragma once

#include "ui/editors/LXEditorInterfaces.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "tests/library/support/LibraryFixture.h"

#include "database/DatabaseQueue.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowController.h"
#include "tests/support/UITest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// A collection on a fresh library file, one window's library over it, and a window whose content controller
// presents the editor. The windows keep their working files in the test's folder.
class TrackMetadataEditorTest : public CollectionTest {
protected:
    void SetUp() override {
        appkit::TestAnswers::reset();
        appkit::TestAnswers::setAnswersRequired(true);
        std::filesystem::create_directory(directory.path() / "windows");
        previousTemporaryFolder_ =
            std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        ::setenv("TMPDIR", (directory.path() / "windows").c_str(), 1);
        CollectionTest::SetUp();
        collection->setChangeNotificationCoalesceInterval(0.01);
        library = LXLibrary::create(collection);
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        windowController->setContentViewController(presenter);
        windowController->window()->resize(900, 760);
        ASSERT_TRUE(test_support::activate(windowController->window()));
    }

    void TearDown() override {
        for (const auto &presented : std::vector(presenter->presentedViewControllers())) {
            presenter->dismissViewController(presented);
        }
        settle();
        // A test that replaced the editor's class puts the real one back.
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        windowController->close();
        test_support::runUntilIdle();
        library.reset();
        appkit::TestAnswers::reset();
        if (previousTemporaryFolder_) {
            ::setenv("TMPDIR", previousTemporaryFolder_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Waits until the collection's queue and then the main queue have nothing left to run.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            collection->databaseQueue()->sync([](vantordb::Database &) {});
            test_support::runUntilIdle();
        }
    }

    std::int64_t addTrack(const TrackSpec &spec) {
        std::int64_t id = 0;
        write([&](vantordb::Database &db) { id = insertTrack(db, spec); });
        return id;
    }

    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<appkit::WindowController> windowController = std::make_shared<appkit::WindowController>();
    std::shared_ptr<appkit::ViewController> presenter = std::make_shared<appkit::ViewController>();

private:
    std::optional<std::string> previousTemporaryFolder_;
};
