#include "tests/app/menus/ShellFixture.h"

#include "ui/artists-playlists/LXPlaylistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"
#include "ui/editors/LXSmartPlaylistEditorViewController.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibraryNotifications.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/PredicateEditor.h"
#include "platform/appkit/PredicateEditorRowTemplate.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TextField.h"

#include <algorithm>
#include <set>

namespace {

using namespace shell_tests;
using Kind = vantordb::Database::RowChangeType;

// SQLite gives a new row the largest rowid plus one: once the last playlist (or smart playlist, or entry) is
// removed, the next one made takes its id. What the window shows and plays of the new one must be its own.
class ReusedPlaylistID : public ShellTest {
protected:
    // How the removed playlist was left, and when the next one came.
    struct Case {
        const char *name;
        // Shown in its detail (and selected) when removed; otherwise behind the other detail, with another
        // container selected.
        bool removedWhileShown;
        // The removal and the making of the next one are announced as one change (as changes close together
        // are), and the removed one's row, still listed until then, is clicked before it comes.
        bool oneAnnouncement;
    };
    static constexpr Case cases[] = {
        {"removed while another container is selected", false, false},
        {"removed while shown", true, false},
        {"removed and made again in one announced change, the row clicked before it came", false, true},
    };

    void showPlaylistBrowser() { libraryViewController->setWindowDisplayMode(3, false); }
    void select(LXPlaylistContainer container) {
        ASSERT_TRUE(test_support::runUntil([&] {
            sidebar()->selectPlaylistContainer(container, false, true);
            return sidebar()->selectedContainers() == std::vector{container};
        }));
    }
    bool listed(LXPlaylistContainer container) const {
        return sidebar()->dataSource()->indexPath(container).has_value();
    }
    // Once the sidebar has selected the container by itself (as it does with a row that a command made) and
    // the detail represents it.
    bool waitUntilShown(LXPlaylistContainer container) {
        return test_support::runUntil(
            [&] {
                return sidebar()->selectedContainers() == std::vector{container} &&
                       playlistDetail()->representedObject().asInt64() == container.id;
            },
            std::chrono::seconds(20));
    }
    // The detail of the container's kind, shown or not.
    std::shared_ptr<appkit::ViewController> detailFor(LXPlaylistContainer container) const {
        const auto browser = std::dynamic_pointer_cast<LXPlaylistAndDetailSplitViewController>(playlistBrowser());
        return (container.kind == LXPlaylistContainer::Kind::playlist ? browser->playlistDetailSplitViewItem()
                                                                      : browser->smartPlaylistDetailSplitViewItem())
            ->viewController();
    }

    // Changes are announced at most every few seconds: the next removal and what is made shortly after it are
    // announced together, with a change made now (announced at once when none came for a while). The window
    // library's announcements are recorded from now on.
    void announceChangesTogether() {
        if (!usualInterval_) {
            usualInterval_ = collection->databaseQueue()->sync(
                [&](vantordb::Database &) { return collection->changeNotificationCoalesceInterval(); });
        }
        announced_.clear();
        announcements_ = foundation::NotificationCenter::defaultCenter().addObserver(
            LXLibraryChanged(), library.get(), [this](const foundation::Notification &notification) {
                if (const std::optional<LXChangeInfo> changes =
                        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt)
                    announced_.push_back(*changes);
            });
        collection->setChangeNotificationCoalesceInterval(10);
        auto made = std::make_shared<std::atomic<std::int64_t>>(-1);
        collection->performAsynchronousTransaction(
            [](vantordb::Database &db) {
                db.execute("UPDATE playlist SET rating = rating WHERE id = (SELECT max(id) FROM playlist);");
                return vantordb::Database::TransactionCompletion::commit;
            },
            committed(made));
        ASSERT_TRUE(test_support::runUntil([&] { return *made > 0; }));
    }
    void announceChangesAsUsual() {
        if (usualInterval_)
            collection->setChangeNotificationCoalesceInterval(*usualInterval_);
        usualInterval_.reset();
        announcements_ = {};
    }
    // The kinds of change of the container's row in the announcements recorded, one set per announcement
    // that names it.
    std::vector<std::set<Kind>> announcedChanges(LXPlaylistContainer container) const {
        const char *table = container.kind == LXPlaylistContainer::Kind::playlist ? "playlist" : "smart_playlist";
        std::vector<std::set<Kind>> announced;
        for (const LXChangeInfo &changes : announced_) {
            std::set<Kind> kinds;
            if (const auto found = changes.find(table); found != changes.end()) {
                for (const auto &[kind, rowids] : found->second) {
                    if (rowids.contains(container.id))
                        kinds.insert(kind);
                }
            }
            if (!kinds.empty())
                announced.push_back(kinds);
        }
        return announced;
    }
    // Waits for the announcement of the container's removal, which must also announce the next one made; the
    // changes after it are announced as usual again.
    void waitForTheAnnouncement(LXPlaylistContainer container) {
        ASSERT_TRUE(
            test_support::runUntil([&] { return !announcedChanges(container).empty(); }, std::chrono::seconds(30)));
        const std::set<Kind> kinds = announcedChanges(container).front();
        announceChangesAsUsual();
        ASSERT_TRUE(kinds.contains(Kind::delete_) && kinds.contains(Kind::insert))
            << "the removal and the next one made were announced apart";
    }
    void TearDown() override {
        announceChangesAsUsual();
        ShellTest::TearDown();
    }

    // Right-clicks the container's row in the sidebar and chooses Remove, confirming the alert; waits for the
    // row to leave the collection and, unless told not to, the sidebar.
    void removeThroughContextMenu(LXPlaylistContainer container, bool waitForTheList = true) {
        LXPlaylistViewController &list = *sidebar();
        const std::vector<LXPlaylistContainer> selected = list.selectedContainers();
        std::shared_ptr<appkit::CollectionViewItem> item;
        ASSERT_TRUE(test_support::runUntil([&] {
            const std::optional<appkit::IndexPath> path = list.dataSource()->indexPath(container);
            item = path ? list.collectionView()->itemAtIndexPath(*path) : nullptr;
            return item != nullptr && item->view()->isVisible();
        }));
        test_support::runUntilIdle();
        pressRight(item->view()->mapTo(window(), item->view()->rect().center()));
        appkit::Menu &menu = *list.collectionView()->menu();
        ASSERT_TRUE(menu.qmenu()->isVisible()) << "the sidebar's menu did not open";
        appkit::TestAnswers::answerNext({});
        ASSERT_TRUE(chooseInContextMenu(
            menu, [&] { return !list.collectionView()->clickedIndexPath(); }, menu, "delete:"));
        const std::string table = container.kind == LXPlaylistContainer::Kind::playlist ? "playlist" : "smart_playlist";
        ASSERT_TRUE(test_support::runUntil([&] {
            return collectionColumn("SELECT count(*) FROM " + table + " WHERE id = " + std::to_string(container.id) +
                                    ";") == std::vector<std::int64_t>{0};
        }));
        if (std::find(selected.begin(), selected.end(), container) == selected.end()) {
            EXPECT_EQ(list.selectedContainers(), selected) << "the removal of a row outside it changed the selection";
        }
        if (!waitForTheList)
            return;
        ASSERT_TRUE(test_support::runUntil([&] { return !listed(container); }, std::chrono::seconds(20)));
        // Its detail lets it go, shown or not, once it hears of the change (which the list may have heard of first).
        EXPECT_TRUE(test_support::runUntil([&] {
            return detailFor(container)->representedObject().asInt64() == std::nullopt;
        })) << "its detail still has it";
    }

    // File ▸ New Smart Playlist, filled in as a person does: the title, and the first rule's text (the rule a
    // new sheet starts with, Title is …). Answers the new smart playlist's id once it is stored.
    std::int64_t newSmartPlaylist(const std::string &title, const std::string &titleIs) {
        EXPECT_TRUE(choose("File", "newSmartPlaylist:"));
        std::shared_ptr<LXSmartPlaylistEditorViewController> editor;
        EXPECT_TRUE(test_support::runUntil([&] {
            editor = presented<LXSmartPlaylistEditorViewController>(*sidebar());
            return editor != nullptr && editor->view()->isVisible();
        }));
        if (editor == nullptr)
            return -1;
        QTest::keyClicks(editor->titleTextField(), QString::fromStdString(title));
        auto *rule =
            dynamic_cast<appkit::TextField *>(editor->predicateEditor()->templateForRow(1)->templateViews().at(2));
        EXPECT_NE(rule, nullptr);
        if (rule == nullptr)
            return -1;
        QTest::keyClicks(rule, QString::fromStdString(titleIs));
        EXPECT_TRUE(editor->okButton()->isEnabled());
        editor->okButton()->performClick(nullptr);
        const std::string made = "SELECT id FROM smart_playlist WHERE title = '" + title + "';";
        EXPECT_TRUE(test_support::runUntil([&] { return collectionColumn(made).size() == 1; }));
        const std::vector<std::int64_t> ids = collectionColumn(made);
        return ids.empty() ? -1 : ids.front();
    }
    std::vector<std::int64_t> smartPlaylistEntries(std::int64_t smart) const {
        return collectionColumn(
            "SELECT track_id FROM smart_playlist_entry WHERE smart_playlist_id = " + std::to_string(smart) + ";");
    }

    // The shown detail's table, and the titles its rows show once painted.
    LXTrackTableView *detailTable() const {
        if (const auto smart = std::dynamic_pointer_cast<LXSmartPlaylistDetailViewController>(playlistDetail()))
            return smart->tableView();
        if (const auto plain = std::dynamic_pointer_cast<LXPlaylistDetailViewController>(playlistDetail()))
            return plain->trackTableView();
        return nullptr;
    }
    std::vector<std::string> detailTitles() const {
        LXTrackTableView *table = detailTable();
        if (table == nullptr)
            return {};
        const int title = table->columnWithIdentifier(LXTitleTrackTableColumn);
        table->viewport()->grab();
        std::vector<std::string> texts;
        for (int row = 0; row < table->numberOfRows(); ++row) {
            appkit::TableCellView *cell = table->viewAtColumn(title, row, true);
            texts.push_back(cell != nullptr && cell->textField() != nullptr ? cell->textField()->stringValue : "");
        }
        return texts;
    }
    // The titles, once the detail shows the ones expected or after it has had time enough to.
    std::vector<std::string> detailTitlesOnceShown(const std::vector<std::string> &expected) {
        test_support::runUntil([&] { return detailTitles() == expected; }, std::chrono::seconds(10));
        return detailTitles();
    }

    // Double-clicks the detail's row, as a person starts it, and answers the track then heard.
    std::optional<std::int64_t> doubleClickDetailRow(int row) {
        LXTrackTableView *table = detailTable();
        if (table == nullptr || row >= table->numberOfRows())
            return std::nullopt;
        const QRect rect = table->visualRect(table->model()->index(row, table->columnWithIdentifier("title")));
        QTest::mouseDClick(window()->windowHandle(), Qt::LeftButton, {},
                           table->viewport()->mapTo(window(), rect.center()));
        test_support::runUntil([&] { return playingTrack().has_value() && player().isPlaying(); },
                               std::chrono::seconds(20));
        return playingTrack();
    }

private:
    std::optional<double> usualInterval_;
    foundation::ObserverToken announcements_;
    std::vector<LXChangeInfo> announced_;
};

} // namespace

// A smart playlist is removed, and the next one made takes its id: the detail shows the new one's tracks, and
// a double-click plays them, never the removed one's.
TEST_F(ReusedPlaylistID, ANewSmartPlaylistShowsAndPlaysItsOwnTracks) {
    runWithLibrary([&] {
        const std::int64_t birch = trackNamed("Birch");
        const std::int64_t cedar = trackNamed("Cedar");
        const std::int64_t roadTrip = makePlaylist("Road Trip", {trackNamed("Amber")});
        showPlaylistBrowser();
        int number = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Titles that keep the new one's row where the removed one's was, as a new playlist's is.
            const std::string suffix = " " + std::to_string(++number);
            const std::int64_t removed = newSmartPlaylist("Tone two" + suffix, "Birch");
            ASSERT_EQ(smartPlaylistEntries(removed), std::vector{birch});
            ASSERT_TRUE(waitUntilShown(LXPlaylistContainer::smartPlaylist(removed)));
            ASSERT_EQ(detailTitlesOnceShown({"Birch"}), std::vector<std::string>{"Birch"});
            if (!c.removedWhileShown)
                select(LXPlaylistContainer::playlist(roadTrip));
            if (c.oneAnnouncement)
                announceChangesTogether();
            removeThroughContextMenu(LXPlaylistContainer::smartPlaylist(removed), !c.oneAnnouncement);

            const std::int64_t made = newSmartPlaylist("Tone three" + suffix, "Cedar");
            ASSERT_EQ(made, removed) << "the new smart playlist did not take the removed one's id";
            ASSERT_EQ(smartPlaylistEntries(made), std::vector{cedar});
            if (c.oneAnnouncement) {
                ASSERT_EQ(announcedChanges(LXPlaylistContainer::smartPlaylist(removed)), std::vector<std::set<Kind>>{})
                    << "the removal was announced before the next one was made";
                select(LXPlaylistContainer::smartPlaylist(removed));
                waitForTheAnnouncement(LXPlaylistContainer::smartPlaylist(removed));
            }
            ASSERT_TRUE(waitUntilShown(LXPlaylistContainer::smartPlaylist(made)));
            EXPECT_EQ(detailTitlesOnceShown({"Cedar"}), std::vector<std::string>{"Cedar"});
            EXPECT_EQ(doubleClickDetailRow(0), cedar);
            player().stop();
            announceChangesAsUsual();
        }
    });
}

// A playlist is removed, and the next one made takes its id, and its first entry the id of one of the removed
// playlist's entries: the detail shows the new playlist's own entries, and a double-click plays them.
TEST_F(ReusedPlaylistID, ANewPlaylistShowsAndPlaysItsOwnEntries) {
    runWithLibrary([&] {
        const std::int64_t cedar = trackNamed("Cedar");
        const std::int64_t everything = makeSmartPlaylist("Everything");
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const std::int64_t removed = makePlaylist("Removed", {trackNamed("Amber"), trackNamed("Birch")});
            const std::vector<std::int64_t> removedEntries =
                collectionColumn("SELECT id FROM playlist_entry WHERE playlist_id = " + std::to_string(removed) + ";");
            showPlaylistBrowser();
            select(LXPlaylistContainer::playlist(removed));
            ASSERT_EQ(detailTitlesOnceShown({"Amber", "Birch"}), (std::vector<std::string>{"Amber", "Birch"}));
            if (!c.removedWhileShown)
                select(LXPlaylistContainer::smartPlaylist(everything));
            if (c.oneAnnouncement)
                announceChangesTogether();
            removeThroughContextMenu(LXPlaylistContainer::playlist(removed), !c.oneAnnouncement);

            ASSERT_TRUE(choose("File", "newPlaylist:"));
            ASSERT_TRUE(test_support::runUntil([&] {
                return collectionColumn("SELECT count(*) FROM playlist WHERE id = " + std::to_string(removed) + ";") ==
                       std::vector<std::int64_t>{1};
            })) << "the new playlist did not take the removed one's id";
            if (c.oneAnnouncement) {
                ASSERT_EQ(announcedChanges(LXPlaylistContainer::playlist(removed)), std::vector<std::set<Kind>>{})
                    << "the removal was announced before the next one was made";
                select(LXPlaylistContainer::playlist(removed));
                waitForTheAnnouncement(LXPlaylistContainer::playlist(removed));
            }
            ASSERT_TRUE(waitUntilShown(LXPlaylistContainer::playlist(removed)));
            EXPECT_EQ(detailTitlesOnceShown({}), std::vector<std::string>{});

            // Cedar added from the track list, as a person adds it.
            showTracks();
            selectRows({rowOf(cedar)});
            ASSERT_TRUE(choose("File/Add to Playlist", "addSelectionToPlaylist:", removed));
            ASSERT_TRUE(test_support::runUntil([&] { return entriesOf(removed) == std::vector{cedar}; }));
            const std::vector<std::int64_t> entry =
                collectionColumn("SELECT id FROM playlist_entry WHERE playlist_id = " + std::to_string(removed) + ";");
            ASSERT_EQ(entry.size(), 1u);
            ASSERT_NE(std::find(removedEntries.begin(), removedEntries.end(), entry.front()), removedEntries.end())
                << "the new entry did not take a removed entry's id";
            showPlaylistBrowser();
            ASSERT_TRUE(waitUntilShown(LXPlaylistContainer::playlist(removed)));
            EXPECT_EQ(detailTitlesOnceShown({"Cedar"}), std::vector<std::string>{"Cedar"});
            EXPECT_EQ(doubleClickDetailRow(0), cedar);
            player().stop();
            announceChangesAsUsual();

            // Out of the way of the next case's ids and titles.
            select(LXPlaylistContainer::smartPlaylist(everything));
            removeThroughContextMenu(LXPlaylistContainer::playlist(removed));
        }
    });
}
