/*
 * A gtest fixture that builds a real library window through the window controller and reaches its
 * search toolbar item, field, popover and results controller by walking the toolbar. SetUp
 * registers defaults, fake browsers and interface factories before constructing the controller,
 * then checks that a window and a results controller exist. Tests type into the window one key at
 * a time, and settle() drains the library's group, the snapshot queue and the main loop after each
 * key. The helpers dereference window and results() without checks, so they rely on SetUp having
 * succeeded.
 */
#pragma once

#include "ui/tracks/LXSearchResultsCollectionView.h"
#include "ui/tracks/LXSearchResultsViewController.h"

#include "app/LXLibraryViewModeToolbarItem.h"
#include "app/LXLibraryWindowController.h"
#include "app/LXPlaybackControlsToolbarItem.h"
#include "app/LXSearchField.h"
#include "app/LXSearchToolbarItem.h"
#include "app/LXTrackSequencingControlsToolbarItem.h"
#include "app/LXUserDefaults.h"

#include "library/LXLibrary.h"

#include "platform/appkit/FieldEditor.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Popover.h"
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
#include <set>
#include <string>
#include <vector>

namespace search_tests {

using Section = LXSearchResultsSection;
using Ids = std::set<std::int64_t>;

// A library window made by the window controller over the sources' library (its real player on the virtual
// device, the fake browsers), whose search item makes the real results controller.
class SearchResultsTest : public playback_tests::ControllerTest {
protected:
    using WindowLibraryTest::settle;

    void SetUp() override {
        ControllerTest::SetUp();
        // A fatal failure in the base setup stops here, so no window is built and window stays
        // nullptr for TearDown.
        if (HasFatalFailure())
            return;
        foundation::UserDefaults::standardUserDefaults().registerDefaults(LXUserDefaults::registrationDictionary());
        // FTS5 syntax is switched off here and again in TearDown, so each test starts and leaves
        // with it off whatever it sets.
        LXUserDefaults::setLXSearchingEnableFTS5Syntax(false);
        appkit::TestAnswers::reset();
        app_tests::registerFakeBrowsers();
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerLibraryViewController(registry);
        registerPlaybackControlsToolbarItems(registry);
        registerTrackSequencingControlsToolbarItem(registry);
        registerLibraryViewModeToolbarItem(registry);
        registerSearchToolbarItem(registry);
        registerSearchResultsViewController(registry);
        // Every registration above comes before this construction, which builds the window and its
        // toolbar.
        windowController = std::make_shared<LXLibraryWindowController>(library);
        window = windowController->window();
        ASSERT_NE(window, nullptr);
        // From here on results() is non-null, which settle() and resultsView() depend on.
        ASSERT_NE(results(), nullptr);
        ASSERT_TRUE(test_support::activate(window));
        test_support::runUntilIdle();
    }

    void TearDown() override {
        // A shown popover is closed before its window is closed. The controller is then dropped
        // and the loop run idle, so deferred work ends before the base TearDown.
        if (window != nullptr && field() != nullptr && field()->popover()->isShown())
            field()->popover()->close();
        if (window != nullptr)
            window->close();
        windowController.reset();
        test_support::runUntilIdle();
        LXUserDefaults::setLXSearchingEnableFTS5Syntax(false);
        appkit::TestAnswers::reset();
        ControllerTest::TearDown();
    }

    LXSearchToolbarItem *search() const {
        // Returns the first toolbar item that is an LXSearchToolbarItem, or nullptr if there is
        // none.
        for (const std::shared_ptr<appkit::ToolbarItem> &candidate : window->toolbar()->items()) {
            if (auto *found = dynamic_cast<LXSearchToolbarItem *>(candidate.get()))
                return found;
        }
        return nullptr;
    }
    LXSearchField *field() const { return search() != nullptr ? search()->libraryField() : nullptr; }
    // Unlike field() and results(), this and resultsView() do not check for a missing search item.
    appkit::Popover &popover() const { return *field()->popover(); }
    std::shared_ptr<LXSearchResultsViewController> results() const {
        return search() != nullptr
                   ? std::dynamic_pointer_cast<LXSearchResultsViewController>(search()->searchResultsViewController())
                   : nullptr;
    }
    LXSearchResultsCollectionView *resultsView() const { return results()->collectionView(); }

    // The track browser's fake, which hears "selectTrack:" through the library view controller.
    app_tests::FakeTrackBrowser *trackBrowser() const {
        // Only direct children of the content view controller are searched.
        for (const auto &child : windowController->contentViewController()->children()) {
            if (auto *browser = dynamic_cast<app_tests::FakeTrackBrowser *>(child.get()))
                return browser;
        }
        return nullptr;
    }

    // Text typed through the window, one key at a time, each search's results shown before the next key.
    void type(const QString &text) {
        // Each QChar becomes its own key event carrying that character as text, so a character
        // outside the BMP would arrive as two surrogate halves.
        for (const QChar character : text) {
            QTest::sendKeyEvent(QTest::Click, window->windowHandle(), Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
            settle();
        }
    }
    void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
        settle();
    }
    void startSearching() {
        search()->beginSearchInteraction();
        test_support::runUntilIdle();
        // A failed ASSERT here only returns from this helper, and the calling test goes on.
        ASSERT_TRUE(fieldHasFocus());
    }
    // The searches and loads on the window's queue, the snapshots on the controller's queue, the main queue.
    void settle() {
        // Two passes, so work that a later stage queues back onto an earlier one during the first
        // pass is also waited for.
        for (int round = 0; round < 2; ++round) {
            library->dispatchGroup()->wait();
            // An empty sync block returns only after every block queued before it has run.
            results()->snapshotQueue()->sync([] {});
            test_support::runUntilIdle();
        }
    }

    bool fieldHasFocus() const { return QApplication::focusWidget() == field(); }
    std::vector<std::int64_t> shown(Section section) const {
        std::vector<std::int64_t> ids;
        // The ids come back in the snapshot's order for that section; shownSet() drops order and
        // duplicates.
        for (const LXSearchResultContainer &container : results()->dataSource()->snapshot().itemIdentifiers(section))
            ids.push_back(container.id);
        return ids;
    }
    Ids shownSet(Section section) const {
        const std::vector<std::int64_t> ids = shown(section);
        return Ids(ids.begin(), ids.end());
    }
    std::size_t caret() const {
        std::optional<appkit::FieldEditor> editor = field()->fieldEditor();
        // With a field editor the caret is its selection start, in UTF-16 units. Without one, the
        // widget's cursor position is used instead.
        return editor ? editor->selectedRange().location : static_cast<std::size_t>(field()->cursorPosition());
    }

    std::shared_ptr<LXLibraryWindowController> windowController;
    appkit::Window *window = nullptr;
};

} // namespace search_tests
