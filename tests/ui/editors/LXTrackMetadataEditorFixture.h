/*
 * Fixture for the track metadata editor tests, built on the collection test fixture with a library
 * over the collection and a window whose content controller presents the editor as a sheet. SetUp
 * redirects TMPDIR into the test folder before the collection is set up, and TearDown dismisses
 * every sheet, closes the window and restores TMPDIR. Helpers present the editor on records made
 * by the test, pick a tab and its pane, wait for the database and main queues, and send clicks and
 * key presses to the sheet's window.
 */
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
#include "tests/support/EncodedImage.h"
#include "tests/support/UITest.h"
#include "ui/editors/LXTrackMetadataEditorTabViewController.h"

#include "library/sources/LXTrackArrayTrackSource.h"

#include <QImage>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// A list of tracks as a track table hands it over.
class TrackList final : public LXTrackArrayTrackSource {
public:
    TrackList(std::vector<std::int64_t> tracks, std::optional<std::int64_t> starting)
        : LXTrackArrayTrackSource(std::move(tracks), starting) {}
};

using test_support::encodedImage;

// A collection on a fresh library file, one window's library over it, and a window whose content controller
// presents the editor. The windows keep their working files in the test's folder.
class TrackMetadataEditorTest : public CollectionTest {
protected:
    void SetUp() override {
        appkit::TestAnswers::reset();
        appkit::TestAnswers::setAnswersRequired(true);
        std::filesystem::create_directory(directory.path() / "windows");
        // Saves the old TMPDIR, or its absence, so TearDown can restore it or unset it.
        previousTemporaryFolder_ =
            std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        ::setenv("TMPDIR", (directory.path() / "windows").c_str(), 1);
        // Runs after TMPDIR is changed, so the collection setup already sees the test's folder.
        CollectionTest::SetUp();
        // A short coalescing interval, so change notifications arrive quickly during tests.
        collection->setChangeNotificationCoalesceInterval(0.01);
        library = LXLibrary::create(collection);
        // Registers the editor classes so that present can instantiate the editor by its interface
        // name.
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        windowController->setContentViewController(presenter);
        windowController->window()->resize(900, 760);
        ASSERT_TRUE(test_support::activate(windowController->window()));
    }

    void TearDown() override {
        // Walks a copy of the presented list, so that dismissing controllers cannot disturb the
        // list being walked.
        for (const auto &presented : std::vector(presenter->presentedViewControllers())) {
            presenter->dismissViewController(presented);
        }
        // Lets work queued by dismissal finish before the window and library go away.
        settle();
        // A test that replaced the editor's class puts the real one back.
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        windowController->close();
        test_support::runUntilIdle();
        library.reset();
        appkit::TestAnswers::reset();
        // Puts TMPDIR back as it was, unsetting it if it had no value before.
        if (previousTemporaryFolder_) {
            ::setenv("TMPDIR", previousTemporaryFolder_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Waits until the collection's queue and then the main queue have nothing left to run.
    void settle() {
        // Three rounds, so that work one queue hands on to the other gets drained as well.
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

    // Presents an editor on the records (made by the test, no read) and shows the tab.
    void present(LXTagMetadata::Values tags, LXArtworkMetadata::Values images = {}, int tab = 0,
                 std::string fragment = "0") {
        // Wraps the values in fresh records, so the editor works on test data without reading the
        // library.
        present(std::make_shared<LXTagMetadata>(std::move(tags)),
                std::make_shared<LXArtworkMetadata>(std::move(images)), tab, std::move(fragment));
    }
    void present(std::shared_ptr<LXTagMetadata> tags, std::shared_ptr<LXArtworkMetadata> images, int tab,
                 std::string fragment, std::shared_ptr<LXTrackSource> source = nullptr) {
        // Instantiates the editor through the registry, so a class that a test registered in place
        // of the real one is used.
        editor = appkit::InterfaceRegistry::shared().instantiate<LXTrackMetadataEditorViewController>(
            LXTrackMetadataEditorViewController::interfaceName);
        ASSERT_NE(editor, nullptr);
        editor->setLibrary(library);
        editor->setMetadata(std::move(tags));
        editor->setArtwork(std::move(images));
        editor->setTrackIDsSQLFragment(std::move(fragment));
        editor->setTrackSource(std::move(source));
        presenter->presentViewControllerAsSheet(editor);
        // Waits until the sheet is visible and its window is active before switching tabs.
        ASSERT_TRUE(test_support::runUntil([&] { return editor->view()->isVisible(); }));
        ASSERT_TRUE(test_support::activate(editor->view()->window()));
        selectTab(tab);
    }
    void selectTab(int tab) {
        editor->tabViewController()->setSelectedTabViewItemIndex(tab);
        test_support::runUntilIdle();
    }
    template <typename Pane>
    std::shared_ptr<Pane> pane(int tab) {
        // Returns null when the tab's controller is not of type Pane. at throws when the tab index
        // is out of range.
        return std::dynamic_pointer_cast<Pane>(editor->tabViewController()->tabViewItems().at(tab)->viewController());
    }
    QWindow *sheetWindow() { return editor->view()->window()->windowHandle(); }
    void clickOn(QWidget *widget, std::optional<QPoint> at = std::nullopt) {
        QWidget *top = editor->view()->window();
        // QTest clicks on the sheet's window in its own coordinates, so the point is mapped from
        // the widget into the top-level widget. It defaults to the widget's centre.
        QTest::mouseClick(sheetWindow(), Qt::LeftButton, {}, widget->mapTo(top, at.value_or(widget->rect().center())));
        test_support::runUntilIdle();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(sheetWindow(), static_cast<Qt::Key>(key), modifiers);
        test_support::runUntilIdle();
    }
    // Focuses the field, replaces its text by typing (nothing types nothing) and presses Return.
    void commit(QWidget *field, const QString &text) {
        clickOn(field);
        // Ctrl+A selects all the text and Delete clears it, so an empty text leaves the field
        // empty.
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Delete);
        for (const QChar character : text) {
            // Types each character by its Latin-1 code.
            QTest::keyClick(sheetWindow(), character.toLatin1());
        }
        key(Qt::Key_Return);
    }
    // Focuses the empty field and presses Backspace.
    void backspace(QWidget *field) {
        clickOn(field);
        key(Qt::Key_Backspace);
    }

    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXTrackMetadataEditorViewController> editor;
    std::shared_ptr<appkit::WindowController> windowController = std::make_shared<appkit::WindowController>();
    std::shared_ptr<appkit::ViewController> presenter = std::make_shared<appkit::ViewController>();

private:
    // The TMPDIR value seen before SetUp changed it. It is empty when the variable was not set.
    std::optional<std::string> previousTemporaryFolder_;
};
