#include "ui/tracks/LXSmartPlaylistDetailViewController.h"
#include "ui/tracks/LXTrackViewController.h"

#include "library/LXLibrary.h"
#include "library/LXSingleSmartPlaylistLibrary.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"

#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Ids = std::set<std::int64_t>;

// The detail over the sources' library: smart playlist 1 holds b2, a3, c1 and a1, smart playlist 2 holds c2.
class SmartPlaylistDetailTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        appkit::TestAnswers::reset();
        appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
        registerTrackViewController(registry);
        registerSmartPlaylistDetailViewController(registry);
        detail =
            registry.instantiate<LXSmartPlaylistDetailViewController>(LXSmartPlaylistDetailViewController::className);
        ASSERT_NE(detail, nullptr);
        detail->setLibrary(library);
    }

    void TearDown() override {
        if (window != nullptr) {
            window->close();
            delete window;
        }
        detail.reset();
        test_support::runUntilIdle();
        ControllerTest::TearDown();
    }

    void show() {
        window = new appkit::Window;
        window->setContentViewController(detail);
        window->resize(700, 400);
        ASSERT_TRUE(test_support::activate(window));
    }

    // The snapshot queue's stores, the library's rebuilds and the reloads they lead to.
    void settleDetail() {
        for (int round = 0; round < 3; ++round) {
            detail->snapshotQueue()->sync([] {});
            library->dispatchGroup()->wait();
            test_support::runUntilIdle();
        }
    }

    Ids rows() const {
        const auto items = detail->dataSource()->snapshot().itemIdentifiers();
        return Ids(items.begin(), items.end());
    }
    std::optional<std::int64_t> storedSmartPlaylist() const {
        const std::shared_ptr<LXSingleSmartPlaylistLibrary> smart = detail->smartPlaylistLibrary();
        return smart ? std::optional<std::int64_t>(smart->smartPlaylist) : std::nullopt;
    }

    std::shared_ptr<LXSmartPlaylistDetailViewController> detail;
    appkit::Window *window = nullptr;
};

TEST_F(SmartPlaylistDetailTest, TheRowsAreTheRepresentedSmartPlaylistsTracks) {
    // Set before the view loads: the first reload shows it.
    detail->setRepresentedObject(foundation::Value(std::int64_t{1}));
    show();
    settleDetail();
    EXPECT_EQ(rows(), (Ids{b2, a3, c1, a1}));

    // The same rowid again rebuilds nothing.
    const std::shared_ptr<LXSingleSmartPlaylistLibrary> before = detail->smartPlaylistLibrary();
    detail->setRepresentedObject(foundation::Value(std::int64_t{1}));
    settleDetail();
    EXPECT_EQ(detail->smartPlaylistLibrary(), before);

    detail->setRepresentedObject(foundation::Value(std::int64_t{2}));
    settleDetail();
    EXPECT_EQ(rows(), (Ids{c2}));

    // Anything but a rowid shows none.
    detail->setRepresentedObject(foundation::Value(std::string("2")));
    settleDetail();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(detail->smartPlaylistLibrary(), nullptr);
}

TEST_F(SmartPlaylistDetailTest, ChangesEndAtTheLastOneInTheirOrder) {
    show();
    struct Case {
        const char *name;
        std::vector<std::optional<std::int64_t>> changes;
        std::optional<std::int64_t> stored;
        Ids shown;
    };
    for (const Case &entry :
         {Case{"A, nil, B", {1, std::nullopt, 2}, 2, Ids{c2}}, Case{"A, nil", {1, std::nullopt}, std::nullopt, Ids{}},
          Case{"B, A", {2, 1}, 1, Ids{b2, a3, c1, a1}}}) {
        // No settling between the changes: each block is still queued when the next change comes.
        for (const std::optional<std::int64_t> &change : entry.changes)
            detail->setRepresentedObject(change ? foundation::Value(*change) : foundation::Value());
        settleDetail();
        EXPECT_EQ(storedSmartPlaylist(), entry.stored) << entry.name;
        EXPECT_EQ(rows(), entry.shown) << entry.name;
        detail->setRepresentedObject(foundation::Value());
        settleDetail();
    }
}

TEST_F(SmartPlaylistDetailTest, FilterAndOrderChangesReloadOnceTheLibraryIsIdle) {
    detail->setRepresentedObject(foundation::Value(std::int64_t{1}));
    show();
    settleDetail();
    library->setFilter("Zed");
    settleDetail();
    EXPECT_EQ(rows(), (Ids{a3}));
    library->setFilter(std::nullopt);
    settleDetail();
    EXPECT_EQ(rows(), (Ids{b2, a3, c1, a1}));

    // By title, descending: Zed, Two, Delta, Charlie.
    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::title, false});
    settleDetail();
    EXPECT_EQ(detail->dataSource()->snapshot().itemIdentifiers(), (std::vector<std::int64_t>{a3, a1, c1, b2}));
}

TEST_F(SmartPlaylistDetailTest, ClickedRowsStoreTheTracksShownThereWhileARebuildIsPending) {
    detail->setRepresentedObject(foundation::Value(std::int64_t{1}));
    show();
    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::title, true});
    settleDetail();
    const std::vector<std::int64_t> shown = detail->dataSource()->snapshot().itemIdentifiers();
    ASSERT_EQ(shown.size(), 4u);
    // The order changes and the smart playlist's table is rebuilt; the rows shown stay until the reload.
    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::title, false});
    library->dispatchGroup()->wait();
    ASSERT_EQ(detail->dataSource()->snapshot().itemIdentifiers(), shown);
    detail->tableView()->selectRowIndexes({0, 2}, false);
    detail->tableViewSelectionDidChange(*detail->tableView());
    settleDetail();
    const std::vector<std::int64_t> selected = library->selectedTracks();
    EXPECT_EQ(Ids(selected.begin(), selected.end()), (Ids{shown[0], shown[2]}));
}

TEST_F(SmartPlaylistDetailTest, TheTableTakesNoDropsAndHasNoDeleteAction) {
    show();
    EXPECT_FALSE(detail->tableView()->viewport()->acceptDrops());
    EXPECT_FALSE(detail->respondsToSelector("delete:"));
    EXPECT_TRUE(detail->respondsToSelector("playSelection:"));
}

} // namespace
