#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"
#include "ui/artists-playlists/LXPlaylistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"
#include "ui/artists-playlists/LXPlaylistViewItem.h"

#include "library/LXPlaylistCache.h"
#include "library/LXSmartPlaylistCache.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchGroup.h"
#include "tests/library/sources/SourceFixture.h"
#include "tests/support/UITest.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Containers = std::vector<LXPlaylistContainer>;
using Section = LXPlaylistViewController::Section;

// The sidebar over the sources' library (playlists 1 "One" and 2 "Two", smart playlists 1 "One" and 2
// "Two"), alone in a window of its own.
class PlaylistSidebarTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        if (HasFatalFailure())
            return;
        LXPlaylistCache::shared().cache->removeAll();
        LXSmartPlaylistCache::shared().cache->removeAll();
        registerArtistPlaylistInterfaces(appkit::InterfaceRegistry::shared());
        sidebar = appkit::InterfaceRegistry::shared().instantiate<LXPlaylistViewController>("LXPlaylistViewController");
        ASSERT_NE(sidebar, nullptr);
        sidebar->setLibrary(library);
        window = new appkit::Window;
        window->setContentViewController(sidebar);
        window->resize(240, 400);
        ASSERT_TRUE(test_support::activate(window));
        selections = foundation::NotificationCenter::defaultCenter().addObserver(
            LXPlaylistSelectionDidChange(), sidebar.get(), [this](const foundation::Notification &notification) {
                posted.push_back(
                    *notification.userInfo->at(LXPlaylistContainersKey()).asObject<const LXPlaylistContainers>());
            });
        ASSERT_TRUE(waitForList({LXPlaylistContainer::playlist(1), LXPlaylistContainer::playlist(2),
                                 LXPlaylistContainer::smartPlaylist(1), LXPlaylistContainer::smartPlaylist(2)}));
    }

    void TearDown() override {
        selections = {};
        if (window != nullptr) {
            window->close();
            delete window;
        }
        sidebar.reset();
        test_support::runUntilIdle();
        SourceTest::TearDown();
    }

    // Waits until the list shows the containers, in order, and every row is placed.
    bool waitForList(const Containers &containers) {
        const bool shown = test_support::runUntil([&] {
            settle(*library);
            return sidebar->dataSource()->snapshot().itemIdentifiers() == containers;
        });
        sidebar->listView()->layoutIfNeeded();
        return shown;
    }
    std::shared_ptr<LXPlaylistViewItem> item(const LXPlaylistContainer &container) {
        const std::optional<appkit::IndexPath> path = sidebar->dataSource()->indexPath(container);
        return path ? std::dynamic_pointer_cast<LXPlaylistViewItem>(sidebar->listView()->itemAtIndexPath(*path))
                    : nullptr;
    }
    // The row's title once its record is shown, or its placeholder in brackets.
    std::string shown(const LXPlaylistContainer &container) {
        test_support::runUntil([&] {
            settle(*library);
            return item(container) && item(container)->library() != nullptr;
        });
        const auto row = item(container);
        if (!row)
            return "missing";
        const appkit::TextField &field = *row->textField();
        return field.stringValue().empty() ? "[" + field.placeholderString() + "]" : field.stringValue();
    }
    std::vector<std::string> headers() {
        std::vector<std::string> texts;
        for (int section = 0; section < sidebar->listView()->numberOfSections(); ++section) {
            auto *header = dynamic_cast<LXPlaylistViewHeader *>(
                sidebar->listView()->supplementaryView(appkit::collectionElementKindSectionHeader, {section, 0}));
            texts.push_back(header ? header->textField()->stringValue() : "missing");
        }
        return texts;
    }
    void select(const std::set<appkit::IndexPath> &paths) {
        sidebar->listView()->setSelectionIndexPaths(paths);
        test_support::runUntilIdle();
    }

    std::shared_ptr<LXPlaylistViewController> sidebar;
    appkit::Window *window = nullptr;
    foundation::ObserverToken selections;
    std::vector<Containers> posted;
};

TEST_F(PlaylistSidebarTest, ListsPlaylistsThenSmartPlaylistsUnderTheirHeadersInRowsOfTheListLayout) {
    EXPECT_EQ(sidebar->dataSource()->snapshot().sectionIdentifiers(),
              (std::vector<Section>{Section::playlists, Section::smartPlaylists}));
    EXPECT_EQ(headers(), (std::vector<std::string>{"Playlists", "Smart Playlists"}));
    // A playlist and a smart playlist with the same id are two rows, each with its own record and icon.
    EXPECT_EQ(shown(LXPlaylistContainer::playlist(2)), "Two");
    EXPECT_EQ(shown(LXPlaylistContainer::smartPlaylist(2)), "Two");
    EXPECT_EQ(item(LXPlaylistContainer::playlist(1))->iconName(), "list.number");
    EXPECT_EQ(item(LXPlaylistContainer::smartPlaylist(1))->iconName(), "gearshape.fill");
    // Rows of 28 inset 20 and 10 under 32-point headers.
    const double width = sidebar->listView()->viewport()->width();
    EXPECT_EQ(sidebar->listView()->frameForItem({0, 1}), QRectF(20, 32 + 28, width - 30, 28));
    EXPECT_EQ(sidebar->listView()->frameForItem({1, 0}), QRectF(20, 32 + 2 * 28 + 32, width - 30, 28));

    // An empty title shows the placeholder; a rename elsewhere re-sorts the list with the new record.
    write([](vantordb::Database &db) {
        db.execute("UPDATE playlist SET title = 'Alpha' WHERE id = 2;");
        db.execute("UPDATE smart_playlist SET title = '' WHERE id = 1;");
    });
    ASSERT_TRUE(waitForList({LXPlaylistContainer::playlist(2), LXPlaylistContainer::playlist(1),
                             LXPlaylistContainer::smartPlaylist(2), LXPlaylistContainer::smartPlaylist(1)}));
    // The refreshed records are cached for the rows' next configuration; rows on screen keep theirs.
    const std::optional<LXPlaylist> renamed = LXPlaylistCache::shared().cache->value(2);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->title, "Alpha");
    const auto smartOne = item(LXPlaylistContainer::smartPlaylist(1));
    smartOne->configure(LXSmartPlaylistCache::shared().cache->value(1), library);
    EXPECT_EQ(shown(LXPlaylistContainer::smartPlaylist(1)), "[Smart Playlist]");

    // Without playlists only the smart playlists' section and header are left; without either, nothing.
    write([](vantordb::Database &db) { db.execute("DELETE FROM playlist;"); });
    ASSERT_TRUE(waitForList({LXPlaylistContainer::smartPlaylist(2), LXPlaylistContainer::smartPlaylist(1)}));
    EXPECT_EQ(headers(), std::vector<std::string>{"Smart Playlists"});
    write([](vantordb::Database &db) { db.execute("DELETE FROM smart_playlist;"); });
    ASSERT_TRUE(waitForList({}));
    EXPECT_EQ(sidebar->listView()->numberOfSections(), 0);
}

TEST_F(PlaylistSidebarTest, SelectionIsPostedInDisplayOrderAndSelectingTheSelectedRowChangesNothing) {
    select({{1, 1}, {0, 0}});
    select({});
    EXPECT_EQ(posted,
              (std::vector<Containers>{{LXPlaylistContainer::playlist(1), LXPlaylistContainer::smartPlaylist(2)}, {}}));
    posted.clear();
    sidebar->selectPlaylistContainer(LXPlaylistContainer::smartPlaylist(1), false, true);
    sidebar->selectPlaylistContainer(LXPlaylistContainer::smartPlaylist(1), false, true);
    sidebar->selectPlaylistContainer(LXPlaylistContainer::playlist(9), false, true);
    EXPECT_EQ(posted, std::vector<Containers>{{LXPlaylistContainer::smartPlaylist(1)}});
    EXPECT_EQ(sidebar->selectedContainers(), Containers{LXPlaylistContainer::smartPlaylist(1)});

    // Hidden, nothing is posted; shown again, a multiple selection is reduced to its first row.
    sidebar->viewWillDisappear();
    select({{0, 1}, {1, 0}});
    EXPECT_EQ(posted.size(), 1u);
    sidebar->viewWillAppear();
    test_support::runUntilIdle();
    EXPECT_EQ(sidebar->selectedContainers(), Containers{LXPlaylistContainer::playlist(2)});
    EXPECT_EQ(posted.back(), Containers{LXPlaylistContainer::playlist(2)});
}

TEST_F(PlaylistSidebarTest, ANewPlaylistIsSelectedByTheRebuildAfterItsInsertion) {
    sidebar->setInsertedPlaylist(3);
    write([](vantordb::Database &db) { db.execute("INSERT INTO playlist (id, title) VALUES (3, 'Three');"); });
    ASSERT_TRUE(waitForList({LXPlaylistContainer::playlist(1), LXPlaylistContainer::playlist(3),
                             LXPlaylistContainer::playlist(2), LXPlaylistContainer::smartPlaylist(1),
                             LXPlaylistContainer::smartPlaylist(2)}));
    EXPECT_TRUE(test_support::runUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(posted, std::vector<Containers>{{LXPlaylistContainer::playlist(3)}});
    EXPECT_FALSE(sidebar->insertedPlaylist());
    // Its title can be edited at once.
    EXPECT_TRUE(item(LXPlaylistContainer::playlist(3))->textField()->isEditable());
}

TEST_F(PlaylistSidebarTest, ATitleIsEditableOnlyWhileItsRowIsSelectedAndARenameIsWrittenOrRefused) {
    const auto one = item(LXPlaylistContainer::playlist(1));
    const auto smartTwo = item(LXPlaylistContainer::smartPlaylist(2));
    EXPECT_FALSE(one->textField()->isEditable());
    select({{0, 0}});
    EXPECT_TRUE(one->textField()->isEditable());
    EXPECT_TRUE(one->textField()->isSelectable());
    select({{1, 1}});
    EXPECT_FALSE(one->textField()->isEditable());
    EXPECT_FALSE(one->textField()->isSelectable());
    shown(LXPlaylistContainer::playlist(1));
    shown(LXPlaylistContainer::smartPlaylist(2));

    const auto titles = [&](const std::string &table) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT title FROM " + table + " ORDER BY id;")->column<std::string>(0);
        });
    };
    struct Case {
        std::shared_ptr<LXPlaylistViewItem> row;
        std::string title;
        bool accepted;
        std::vector<std::string> playlists;
        std::vector<std::string> smartPlaylists;
    };
    const std::vector<Case> cases{
        {one, "Rock", true, {"Rock", "Two"}, {"One", "Two"}},
        // Another row's title is refused by the table; the other table's titles are no conflict.
        {one, "Two", false, {"Rock", "Two"}, {"One", "Two"}},
        {smartTwo, "One", false, {"Rock", "Two"}, {"One", "Two"}},
        {smartTwo, "Rock", true, {"Rock", "Two"}, {"One", "Rock"}},
        {one, "", true, {"", "Two"}, {"One", "Rock"}},
    };
    for (const Case &c : cases) {
        c.row->textField()->setStringValue(c.title);
        EXPECT_EQ(c.row->textShouldEndEditing(*c.row->textField()), c.accepted) << c.title;
        EXPECT_EQ(titles("playlist"), c.playlists) << c.title;
        EXPECT_EQ(titles("smart_playlist"), c.smartPlaylists) << c.title;
    }

    // A row configured before its record arrived has no library: nothing is written.
    one->configure(std::optional<LXPlaylist>(), nullptr);
    one->textField()->setStringValue("Jazz");
    EXPECT_FALSE(one->textShouldEndEditing(*one->textField()));
    EXPECT_EQ(titles("playlist"), (std::vector<std::string>{"", "Two"}));
}

TEST_F(PlaylistSidebarTest, TypeSelectPrefersPlaylistsAndMatchesWildcardsLiterally) {
    write([](vantordb::Database &db) {
        db.execute("UPDATE playlist SET title = 'rock' WHERE id = 2;");
        db.execute("UPDATE smart_playlist SET title = 'Road' WHERE id = 1;");
        db.execute("UPDATE smart_playlist SET title = '%Off' WHERE id = 2;");
        db.execute("INSERT INTO playlist (id, title) VALUES (3, 'A 100% mix');");
    });
    ASSERT_TRUE(waitForList({LXPlaylistContainer::playlist(3), LXPlaylistContainer::playlist(1),
                             LXPlaylistContainer::playlist(2), LXPlaylistContainer::smartPlaylist(2),
                             LXPlaylistContainer::smartPlaylist(1)}));
    struct Case {
        std::string typed;
        std::optional<LXPlaylistContainer> found;
    };
    for (const Case &c : std::vector<Case>{{"Ro", LXPlaylistContainer::playlist(2)},
                                           {"Roa", LXPlaylistContainer::smartPlaylist(1)},
                                           {"%", LXPlaylistContainer::smartPlaylist(2)},
                                           {"_", std::nullopt},
                                           {"x", std::nullopt}}) {
        const std::optional<appkit::IndexPath> path = sidebar->typeSelect(*sidebar->listView(), c.typed);
        const std::optional<LXPlaylistContainer> found =
            path ? sidebar->dataSource()->itemIdentifier(*path) : std::nullopt;
        EXPECT_EQ(found, c.found) << c.typed;
    }
}

TEST_F(PlaylistSidebarTest, TheSidebarLooksRight) {
    select({{0, 1}});
    shown(LXPlaylistContainer::smartPlaylist(2));
    shown(LXPlaylistContainer::playlist(2));
    test_support::saveTestArtefact(window->grab().toImage(), "playlist-sidebar");
}

} // namespace
