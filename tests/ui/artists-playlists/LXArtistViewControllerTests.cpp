/*
 * Tests an LXArtistViewController shown in its own window over a library of four artists, checking
 * what it posts, which actions it enables and what those actions do to the library. SetUp builds
 * the library through the ArtistBrowserTest fixture and waits for the list to load. It then
 * observes the list's selection-change notification and appends each posted id list to
 * `notifications`, which the tests read. TearDown drops that observer before closing the window
 * and releasing the controller. Tests drive the list by clicks, contextual clicks,
 * validateMenuItem and tryToPerform, and read the database through sync and write. Later tests
 * cover the split view feeding a detail controller, scroll anchoring and row reuse across
 * rebuilds, and summaries that arrive late.
 */
#include "tests/support/UITest.h"
#include "tests/ui/artists-playlists/LXArtistClicks.h"
#include "tests/ui/artists-playlists/LXArtistBrowserFixture.h"

#include "ui/artists-playlists/LXArtistAndDetailSplitViewController.h"
#include "ui/albums/LXArtistViewItem.h"
#include "ui/artists-playlists/LXArtistViewController.h"

#include "app/LXBezel.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXLibraryNames.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/UserDefaults.h"

#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <future>

using vantordb::Database;
using Entries = std::vector<std::pair<std::int64_t, std::int64_t>>;

namespace {

// A list item recording the artists it is configured for.
class CountingArtistItem : public LXArtistViewItem {
public:
    // Shared by every instance and never cleared by the items, so a test clears it just before the
    // change it wants to count.
    static inline std::vector<std::int64_t> configured;

    // Records the row's artist, or -1 when the represented object holds no 64-bit integer, before
    // the base class fills the row, so a test can tell which artists were configured again.
    void configure(const std::optional<LXArtistSummary> &summary) override {
        configured.push_back(representedObject().asInt64().value_or(-1));
        LXArtistViewItem::configure(summary);
    }
};

} // namespace

// The artist list in a window of its own over a library of four artists.
class ArtistListTest : public ArtistBrowserTest {
protected:
    // Alert answers are reset and made required, and the suppression default is removed, before
    // the list exists, so a delete: alert always has to be answered in the test and is shown.
    void SetUp() override {
        ArtistBrowserTest::SetUp();
        appkit::TestAnswers::reset();
        appkit::TestAnswers::setAnswersRequired(true);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            LXArtistViewController::suppressRemovalAlertsKey);
        // Ann owns two tracks, so these five tracks give four artists. "abc" and "a_c" differ only
        // in the character where "_" stands, which the type-select test relies on.
        ann1 = addArtistTrack({{.url = "file:///ann1", .title = "One", .artist = "Ann", .albumTitle = "X"}, 1, 1, 2});
        ann2 = addArtistTrack({{.url = "file:///ann2", .title = "Two", .artist = "Ann", .albumTitle = "X"}, 1, 1, 1});
        bob1 = addArtistTrack({{.url = "file:///bob1", .title = "Three", .artist = "Bob", .albumTitle = "Y"}, 1, 1, 1});
        abc1 = addArtistTrack({{.url = "file:///abc1", .title = "Four", .artist = "abc", .albumTitle = "Z"}, 1, 1, 1});
        acx1 = addArtistTrack({{.url = "file:///acx1", .title = "Five", .artist = "a_c", .albumTitle = "W"}, 1, 1, 1});
        openLibrary();
        // Artist ids are looked up from their tracks after the library has been opened.
        ann = artistOf(ann1);
        bob = artistOf(bob1);
        abc = artistOf(abc1);
        acx = artistOf(acx1);
        list = std::make_shared<LXArtistViewController>();
        list->setLibrary(library);
        window = showInWindow(list, QSize(300, 400));
        // Stops SetUp if showing the window already recorded a failure.
        ASSERT_FALSE(HasFailure());
        // The data source loads asynchronously and may still be null, so both its presence and the
        // count of four are polled.
        ASSERT_TRUE(test_support::runUntil(
            [&] { return list->dataSource() && list->dataSource()->snapshot().numberOfItems() == 4; }));
        // The observer is added only after loading, so nothing posted while the list filled is
        // recorded. Giving the controller as sender limits it to this list's posts.
        posted = foundation::NotificationCenter::defaultCenter().addObserver(
            LXArtistViewControllerSelectionDidChange(), static_cast<appkit::ViewController *>(list.get()),
            [this](const foundation::Notification &notification) {
                // Each post is recorded as its ids in the order the posted array holds them.
                std::vector<std::int64_t> ids;
                for (const foundation::Value &id : *notification.userInfo->at(LXArtistIDsKey).asArray())
                    ids.push_back(*id.asInt64());
                notifications.push_back(ids);
            });
    }

    void TearDown() override {
        // Clearing the token ends observation first, because the callback captures this and writes
        // into `notifications`.
        posted = {};
        closeWindow(window);
        list.reset();
        // Lets deferred work from closing finish before the fixture tears down the library.
        test_support::runUntilIdle();
        appkit::TestAnswers::reset();
        ArtistBrowserTest::TearDown();
    }

    appkit::CollectionView &view() { return *list->collectionView(); }
    appkit::IndexPath pathOf(std::int64_t artist) { return *list->dataSource()->indexPath(artist); }
    void click(std::int64_t artist, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        clickItem(*window, view(), pathOf(artist), modifiers);
    }
    template <typename Block>
    void withContextualClick(std::int64_t artist, Block &&block) {
        withContextualClickOn(*window, view(), pathOf(artist), std::forward<Block>(block));
    }
    // Builds a throwaway menu item carrying the action and lets the controller validate it.
    // Returns whether it is enabled, and optionally the state and title that validation wrote onto
    // the item.
    bool enabled(const std::string &action, appkit::ControlStateValue *state = nullptr, std::string *title = nullptr) {
        auto item = appkit::MenuItem::make("", action);
        const bool result = list->validateMenuItem(*item);
        if (state != nullptr)
            *state = item->state();
        if (title != nullptr)
            *title = item->title();
        return result;
    }
    std::int64_t trackCount() {
        // Counts tracks on the library's database through sync, so the result reflects writes
        // already made.
        return sync([](Database &db) { return count(db, "SELECT count(*) FROM track;"); });
    }

    // Track ids (ann1 to acx1) and artist ids (ann to acx), filled in by SetUp.
    std::int64_t ann1 = 0, ann2 = 0, bob1 = 0, abc1 = 0, acx1 = 0, ann = 0, bob = 0, abc = 0, acx = 0;
    std::shared_ptr<LXArtistViewController> list;
    appkit::Window *window = nullptr;
    foundation::ObserverToken posted;
    std::vector<std::vector<std::int64_t>> notifications;
};

TEST_F(ArtistListTest, SelectionIsPostedInDisplayOrderAndSelectArtistsPostsTwiceWhileObserved) {
    // The ids in display order, which the posted lists are compared against.
    const std::vector<std::int64_t> shown = list->dataSource()->snapshot().itemIdentifiers();
    ASSERT_EQ(shown.size(), 4u);
    click(shown[2]);
    click(shown[0], Qt::ControlModifier);
    // One post per click. The second post lists both artists in display order (0, 2) even though
    // they were clicked in the order 2, 0.
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications.back(), (std::vector<std::int64_t>{shown[0], shown[2]}));
    // The screenshot waits until the fourth row has its text.
    ASSERT_TRUE(test_support::runUntil([&] {
        const auto item = view().itemAtIndexPath(pathOf(shown[3]));
        return item && !item->textField()->stringValue().empty();
    }));
    test_support::saveTestArtefact(window->grab().toImage(), "LXArtistViewController-list");

    notifications.clear();
    list->selectArtists({shown[3], shown[1]}, false, true);
    // Selecting through selectArtists with a changed selection posts twice, both times in display
    // order: {3, 1} is posted as {1, 3}.
    EXPECT_EQ(notifications, (std::vector<std::vector<std::int64_t>>{{shown[1], shown[3]}, {shown[1], shown[3]}}));
    notifications.clear();
    list->selectArtists({shown[1], shown[3]}, false, true);
    // The same selection again posts nothing.
    EXPECT_TRUE(notifications.empty());
    list->selectArtists({987654}, false, true);
    // An id the list does not hold is posted as an empty selection.
    EXPECT_EQ(notifications.back(), std::vector<std::int64_t>());
}

TEST_F(ArtistListTest, OnlyArtistArtworkAndUpdatedTrackChangesRebuildTheList) {
    list->selectArtists({ann}, false, true);
    ASSERT_TRUE(test_support::runUntilIdle());
    notifications.clear();
    // Tracks inserted alone leave the list as it is.
    addTrack({.url = "file:///ann3", .title = "Six", .artist = "Ann", .albumTitle = "X"});
    // A track added for an existing artist must not post a selection change once collection,
    // settling and the run loop are done.
    drainCollection();
    settle(*library);
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_TRUE(notifications.empty());

    // Renaming the selected artist rebuilds the list and posts the kept selection exactly once.
    write([&](Database &db) { db.execute("UPDATE artist SET name = 'Anne' WHERE id = " + std::to_string(ann) + ";"); });
    ASSERT_TRUE(test_support::runUntil([&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications, std::vector<std::vector<std::int64_t>>({{ann}}));
}

TEST_F(ArtistListTest, ValidationSetsTitlesAndTheSortItemsStates) {
    appkit::ControlStateValue state{};
    std::string title;
    // With nothing selected, playDefault: stays enabled and is titled "Play Artist".
    EXPECT_TRUE(enabled("playDefault:", nullptr, &title));
    EXPECT_EQ(title, "Play Artist");
    // Sort items already in effect (by name, ascending) are disabled and checked. The other
    // direction is enabled and unchecked.
    EXPECT_FALSE(enabled("sortArtistsByName:", &state));
    EXPECT_EQ(state, appkit::ControlStateValue::on);
    EXPECT_FALSE(enabled("sortArtistsAscending:", &state));
    EXPECT_EQ(state, appkit::ControlStateValue::on);
    EXPECT_TRUE(enabled("sortArtistsDescending:", &state));
    EXPECT_EQ(state, appkit::ControlStateValue::off);
    // Actions on the selection are disabled with nothing selected, yet deleteArtist: and
    // addArtistToPlaylist: validate as enabled.
    for (const char *action :
         {"delete:", "editMetadata:", "reloadMetadata:", "playSelection:", "playArtist:",
          "createPlaylistWithSelection:", "addSelectionToPlaylist:", "analyzeReplayGainForSelectedTracks:"})
        EXPECT_FALSE(enabled(action)) << action;
    EXPECT_TRUE(enabled("deleteArtist:"));
    EXPECT_TRUE(enabled("addArtistToPlaylist:"));

    // One artist selected enables the selection actions, but not the as-album ReplayGain analysis.
    click(bob);
    for (const char *action :
         {"delete:", "reloadMetadata:", "playSelection:", "playArtist:", "createPlaylistWithSelection:",
          "addSelectionToPlaylist:", "analyzeReplayGainForSelectedTracks:",
          "analyzeReplayGainForAlbumsContainingSelectedTracks:"})
        EXPECT_TRUE(enabled(action)) << action;
    EXPECT_TRUE(enabled("editMetadata:", nullptr, &title));
    EXPECT_EQ(title, "Edit Artist Tracks…");
    EXPECT_FALSE(enabled("analyzeReplayGainForSelectedTracksAsAlbum:"));
    // With Ann and Bob selected, playArtist: is disabled. A contextual click on abc, which is
    // outside the selection, enables it; one on Ann, inside it, does not.
    click(ann, Qt::ControlModifier);
    EXPECT_FALSE(enabled("playArtist:"));
    withContextualClick(abc, [&] { EXPECT_TRUE(enabled("playArtist:")); });
    withContextualClick(ann, [&] { EXPECT_FALSE(enabled("playArtist:")); });

    // Performing the descending sort flips the library's order, and that item becomes checked and
    // disabled.
    ASSERT_TRUE(list->tryToPerform("sortArtistsDescending:", nullptr));
    EXPECT_FALSE(library->artistSortOrder().ascending);
    EXPECT_FALSE(enabled("sortArtistsDescending:", &state));
    EXPECT_EQ(state, appkit::ControlStateValue::on);

    // A filter matching nothing empties the list, which disables playDefault: while keeping its
    // title.
    library->setFilter("zzzz");
    ASSERT_TRUE(test_support::runUntil([&] { return list->dataSource()->snapshot().numberOfItems() == 0; }));
    EXPECT_FALSE(enabled("playDefault:", nullptr, &title));
    EXPECT_EQ(title, "Play Artist");
}

TEST_F(ArtistListTest, ArtistCommandsActOnTheClickedArtistOrTheSelection) {
    click(ann);
    click(bob, Qt::ControlModifier);
    // Seven already holds abc1 at position 7, so the append must land at 8.
    const std::int64_t playlist = makePlaylist("Seven");
    write([&](Database &db) {
        db.execute("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (?1, 7, ?2);",
                   {vantordb::DatabaseValue(abc1), vantordb::DatabaseValue(playlist)});
    });
    auto item = appkit::MenuItem::make("Seven", "addArtistToPlaylist:");
    item->setRepresentedObject(foundation::Value(playlist));
    // Ann and Bob are selected, but the contextual click on acx makes the command add only acx1.
    withContextualClick(acx, [&] { ASSERT_TRUE(list->tryToPerform("addArtistToPlaylist:", item.get())); });
    drainCollection();
    EXPECT_EQ(playlistEntries(playlist), (Entries{{7, abc1}, {8, acx1}}));

    // The playlist submenu lists the playlists as the menu opens.
    list->menuNeedsUpdate(*list->contextMenu());
    // menuNeedsUpdate fills the add-to-playlist submenu, one item per playlist, with the playlist
    // id as represented object. Seven is the only playlist.
    const std::shared_ptr<appkit::Menu> submenu =
        list->contextMenu()->itemWithTag(LXArtistViewController::addToPlaylistItemTag)->submenu();
    ASSERT_EQ(submenu->numberOfItems(), 1);
    EXPECT_EQ(submenu->itemAtIndex(0)->title(), "Seven");
    EXPECT_EQ(submenu->itemAtIndex(0)->representedObject().asInt64(), playlist);

    // A contextual deleteArtist: removes abc's one track (5 to 4) without presenting an alert.
    withContextualClick(abc, [&] { ASSERT_TRUE(list->tryToPerform("deleteArtist:", nullptr)); });
    ASSERT_TRUE(test_support::runUntil([&] { return trackCount() == 4; }));
    EXPECT_TRUE(appkit::TestAnswers::presentations().empty());

    // Answering delete:'s alert with the second button removes nothing and leaves the suppression
    // default unset.
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertSecondButton, {}, true});
    ASSERT_TRUE(list->tryToPerform("delete:", nullptr));
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    EXPECT_EQ(appkit::TestAnswers::presentations()[0].messageText,
              "Do you want to remove the selected artists from the library?");
    EXPECT_FALSE(
        foundation::UserDefaults::standardUserDefaults().boolForKey(LXArtistViewController::suppressRemovalAlertsKey));
    EXPECT_EQ(trackCount(), 4);
    // Answering with the first button removes Ann's two tracks and Bob's one, leaving acx1 (4 to
    // 1), and sets the suppression default.
    appkit::TestAnswers::answerNext({appkit::ModalResponses::alertFirstButton, {}, true});
    ASSERT_TRUE(list->tryToPerform("delete:", nullptr));
    ASSERT_TRUE(test_support::runUntil([&] { return trackCount() == 1; }));
    EXPECT_TRUE(
        foundation::UserDefaults::standardUserDefaults().boolForKey(LXArtistViewController::suppressRemovalAlertsKey));
}

TEST_F(ArtistListTest, CreatedPlaylistsAndDragsCarryTheArtistsFilteredTracksInOrder) {
    // Bob is clicked before Ann, yet the new playlist holds Ann's tracks first.
    click(bob);
    click(ann, Qt::ControlModifier);
    ASSERT_TRUE(list->tryToPerform("createPlaylistWithSelection:", nullptr));
    ASSERT_TRUE(test_support::runUntil(
        [&] { return sync([](Database &db) { return count(db, "SELECT count(*) FROM playlist_entry;"); }) == 3; }));
    // The new playlist is taken to be the one with the highest id.
    const std::int64_t playlist = sync([](Database &db) { return count(db, "SELECT max(id) FROM playlist;"); });
    // Positions start at 1, and Ann's tracks come as ann2, then ann1.
    EXPECT_EQ(playlistEntries(playlist), (Entries{{1, ann2}, {2, ann1}, {3, bob1}}));

    // Dragging Ann's row writes the same two track ids in the same order.
    const std::optional<appkit::PasteboardItem> dragged = list->pasteboardWriterForItem(view(), pathOf(ann));
    ASSERT_TRUE(dragged.has_value());
    EXPECT_EQ(dragged->int64ArrayForType(LXTracksPasteboardType()), std::vector<std::int64_t>({ann2, ann1}));
}

TEST_F(ArtistListTest, TypeSelectTakesWildcardsLiterallyAndShowsItsAnswerInTheBezel) {
    auto &lxView = static_cast<LXCollectionView &>(view());
    LXBezelView *bezel = LXBezelWindowController::shared()->bezelWindow()->bezelView();
    // "a_" matches only "a_c", so "_" is taken literally, and the bezel shows the typed text with
    // no icon.
    EXPECT_EQ(list->typeSelect(lxView, "a_"), pathOf(acx));
    EXPECT_EQ(bezel->text(), "a_");
    EXPECT_FALSE(bezel->icon().has_value());
    // "AB" finds "abc", so matching ignores case.
    EXPECT_EQ(list->typeSelect(lxView, "AB"), pathOf(abc));
    // "%" matches no name: there is no path, and the bezel shows its icon with no text. "a%"
    // likewise finds nothing.
    EXPECT_EQ(list->typeSelect(lxView, "%"), std::nullopt);
    EXPECT_EQ(bezel->text(), std::nullopt);
    EXPECT_TRUE(bezel->icon().has_value());
    EXPECT_EQ(list->typeSelect(lxView, "a%"), std::nullopt);
}

// The split view over the list and the detail, in a window of its own.
TEST_F(ArtistListTest, TheSplitViewHandsTheListsSelectionToTheDetail) {
    // The split view goes in a window of its own, which is closed and deleted by hand at the end.
    auto split = std::make_shared<LXArtistAndDetailSplitViewController>();
    split->setLibrary(library);
    auto *other = new appkit::Window;
    other->setContentViewController(split);
    other->resize(800, 500);
    ASSERT_TRUE(test_support::activate(other));
    // Two items: the list as a sidebar, then the detail. Each must keep at least a quarter of the
    // width.
    ASSERT_EQ(split->splitViewItems().size(), 2u);
    EXPECT_EQ(split->splitViewItems()[0]->behavior(), appkit::SplitViewItem::Behavior::sidebar);
    EXPECT_EQ(split->splitViewItems()[0]->minimumWidthFraction(), 0.25);
    EXPECT_EQ(split->splitViewItems()[1]->minimumWidthFraction(), 0.25);
    // No window identifier, no autosave name.
    EXPECT_EQ(split->splitView()->autosaveName(), "");
    // The list side is an LXArtistViewController given the split view's library.
    auto inner = std::dynamic_pointer_cast<LXArtistViewController>(split->listController());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->library(), library);
    const std::shared_ptr<appkit::ViewController> detail = split->detailController();
    ASSERT_TRUE(test_support::runUntil(
        [&] { return inner->dataSource() && inner->dataSource()->snapshot().numberOfItems() == 4; }));

    // The list's selection reaches the detail as an array of artist ids. An empty selection gives
    // an empty array.
    inner->selectArtists({bob}, false, true);
    ASSERT_NE(detail->representedObject().asArray(), nullptr);
    EXPECT_EQ(detail->representedObject(), foundation::Value(foundation::Array{foundation::Value(bob)}));
    inner->selectArtists({}, false, true);
    ASSERT_NE(detail->representedObject().asArray(), nullptr);
    EXPECT_TRUE(detail->representedObject().asArray()->empty());
    // A post from the list whose ids are not an array leaves the detail with no array.
    foundation::NotificationCenter::defaultCenter().post(
        LXArtistViewControllerSelectionDidChange(), static_cast<appkit::ViewController *>(inner.get()),
        foundation::Dictionary{{LXArtistIDsKey, foundation::Value("Bob")}});
    EXPECT_EQ(detail->representedObject().asArray(), nullptr);
    other->close();
    delete other;
}

TEST_F(ArtistListTest, AWindowIdentifierNamesTheSplitViewsDividerAutosave) {
    auto content = std::make_shared<appkit::ViewController>();
    auto split = std::make_shared<LXArtistAndDetailSplitViewController>();
    split->setLibrary(library);
    auto *window = new appkit::Window;
    window->setIdentifier("window-7");
    window->setContentViewController(content);
    // The split view sits as a child of the window's content, and its view is forced to load so it
    // can take the name.
    content->addChild(split);
    (void)split->view();
    // The window identifier prefixes both the autosave name and the identifier.
    EXPECT_EQ(split->splitView()->autosaveName(), "window-7-artist-browser-split-view");
    EXPECT_EQ(split->splitView()->identifier(), "window-7-artist-browser-split-view");
    window->close();
    delete window;
}

TEST_F(ArtistListTest, AChangeAboveKeepsTheTopArtistInPlaceAndConfiguresOnlyTheChangedRowsAgain) {
    std::vector<std::int64_t> many;
    write([&](Database &db) {
        // Names are zero-padded ("Artist 05") so text order matches number order. With the four
        // artists from SetUp there are 64.
        for (int index = 0; index < 60; ++index) {
            const std::string name = "Artist " + std::string(index < 10 ? "0" : "") + std::to_string(index);
            many.push_back(insertTrack(
                db,
                {.url = "file:///many" + std::to_string(index), .title = name, .artist = name, .albumTitle = name}));
        }
    });
    drainCollection();
    settle(*library);
    auto counted = std::make_shared<LXArtistViewController>();
    counted->setLibrary(library);
    counted->view();
    // The counting item is registered after the view loads and before the window shows, so every
    // row comes from it.
    counted->collectionView()->registerItem(LXArtistViewItem::itemIdentifier(),
                                            [] { return std::make_shared<CountingArtistItem>(); });
    appkit::Window *other = showInWindow(counted, QSize(300, 400));
    ASSERT_TRUE(test_support::runUntil(
        [&] { return counted->dataSource() && counted->dataSource()->snapshot().numberOfItems() == 64; }));
    appkit::CollectionView &view = *counted->collectionView();
    const auto idAt = [&](const appkit::IndexPath &path) { return *counted->dataSource()->itemIdentifier(path); };
    // Artist 30 is put at the top, then scrolled 7 further, so the top row is partly cut off and
    // its offset is not zero.
    view.scrollToItems({*counted->dataSource()->indexPath(artistOf(many[30]))},
                       appkit::CollectionViewScrollPosition::top);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 7);
    // Every shown row with its summary.
    ASSERT_TRUE(test_support::runUntil([&] {
        // The poll lays out first so the visible set is current before every shown row's text is
        // checked.
        view.layoutIfNeeded();
        return std::ranges::all_of(view.indexPathsForVisibleItems(), [&](const appkit::IndexPath &path) {
            return !view.itemAtIndexPath(path)->textField()->stringValue().empty();
        });
    }));
    // And the rows made beyond the edges: their summaries too are in before the count starts.
    settle(*library);
    // Rows prepared beyond the edges also get their summaries before counting starts, so they are
    // not counted.
    ASSERT_TRUE(test_support::runUntilIdle());
    const std::set<appkit::IndexPath> visible = view.indexPathsForVisibleItems();
    // Records the top row's artist and its offset from the scroll position, plus the third visible
    // row, whose artist is renamed.
    const std::int64_t top = idAt(*visible.begin());
    const double offset = view.frameForItem(*visible.begin())->top() - view.verticalScrollBar()->value();
    const std::int64_t renamed = idAt(*std::next(visible.begin(), 2));
    const std::string renamedName = view.itemAtIndexPath(*std::next(visible.begin(), 2))->textField()->stringValue();
    CountingArtistItem::configured.clear();

    // Three artists in above the top one, two gone above it, one shown renamed in its place.
    write([&](Database &db) {
        // "AAA" sorts before "Artist", so three rows are added above the top. Deleting Artist 03
        // and 04 removes two above it: 64 + 3 - 2 = 65.
        for (const std::string name : {"AAA 1", "AAA 2", "AAA 3"})
            insertTrack(db, {.url = "file:///" + name, .title = name, .artist = name, .albumTitle = name});
        for (const std::int64_t track : {many[3], many[4]})
            db.execute("DELETE FROM track WHERE id = " + std::to_string(track) + ";");
        // Appending " (live)" to the name keeps the renamed row between its neighbours.
        db.execute("UPDATE artist SET name = name || ' (live)' WHERE id = " + std::to_string(renamed) + ";");
    });
    ASSERT_TRUE(test_support::runUntil([&] {
        view.layoutIfNeeded();
        const auto item = view.itemAtIndexPath(*counted->dataSource()->indexPath(renamed));
        return counted->dataSource()->snapshot().numberOfItems() == 65 && item &&
               item->textField()->stringValue() == renamedName + " (live)";
    }));
    ASSERT_TRUE(test_support::runUntilIdle());
    const appkit::IndexPath topPath = *counted->dataSource()->indexPath(top);
    EXPECT_EQ(idAt(*view.indexPathsForVisibleItems().begin()), top);
    // The top artist must stay first and at the same offset. Only the renamed artist's row is
    // configured again.
    EXPECT_EQ(view.frameForItem(topPath)->top() - view.verticalScrollBar()->value(), offset);
    EXPECT_EQ(std::set<std::int64_t>(CountingArtistItem::configured.begin(), CountingArtistItem::configured.end()),
              std::set<std::int64_t>{renamed});
    closeWindow(other);
}

TEST_F(ArtistListTest, ALateSummaryForARowReusedForAnotherArtistIsDropped) {
    ASSERT_TRUE(test_support::runUntil([&] {
        // Waits for Ann's row to show her name, then keeps that item to check reuse.
        const auto item = view().itemAtIndexPath(pathOf(ann));
        return item && item->textField()->stringValue() == "Ann";
    }));
    const std::shared_ptr<appkit::CollectionViewItem> item = view().itemAtIndexPath(pathOf(ann));
    constexpr std::int64_t other = 987654;
    // An artist id the library does not hold gets a cached summary named Zed. Ann's cache entry is
    // set to none.
    LXArtistSummaryCache::shared().cache->setValue(LXArtistSummary{.name = "Zed", .thumbnails = {}}, other);
    LXArtistSummaryCache::shared().cache->setValue(std::nullopt, ann);

    // Ann's row is made again while the library's queue is held: her summary is on its way.
    std::promise<void> gate;
    // A block on the library's database queue waits on the gate, so Ann's summary cannot be loaded
    // until the gate opens. The future is shared so the block can be copied.
    library->databaseQueue()->async(
        nullptr, dispatch::DispatchQoS::default_, [opened = gate.get_future().share()](Database &) { opened.wait(); },
        [](const foundation::Result<void> &) {});
    auto snapshot = [&] {
        auto reloaded = list->dataSource()->snapshot();
        reloaded.reloadItems({ann});
        return reloaded;
    }();
    // Reloading Ann reuses the same item, which stays blank while her summary waits.
    list->dataSource()->apply(snapshot, false);
    view().layoutIfNeeded();
    ASSERT_EQ(view().itemAtIndexPath(pathOf(ann)), item);
    EXPECT_EQ(item->textField()->stringValue(), "");
    // The row goes to another artist before the summary lands.
    std::vector<std::int64_t> items = snapshot.itemIdentifiers();
    std::ranges::replace(items, ann, other);
    decltype(snapshot) replaced;
    replaced.appendSections(snapshot.sectionIdentifiers());
    replaced.appendItems(items);
    list->dataSource()->apply(replaced, false);
    view().layoutIfNeeded();
    // The same item now shows Zed, taken from the cache.
    ASSERT_EQ(view().itemAtIndexPath(*list->dataSource()->indexPath(other)), item);
    ASSERT_EQ(item->textField()->stringValue(), "Zed");

    // Opening the gate lets Ann's summary land. The item keeps Zed, so the summary for an artist
    // the row no longer shows is dropped.
    gate.set_value();
    settle(*library);
    ASSERT_TRUE(test_support::runUntilIdle());
    EXPECT_EQ(item->textField()->stringValue(), "Zed");
    // Clears the entry this test added to the shared cache.
    LXArtistSummaryCache::shared().cache->setValue(std::nullopt, other);
}

// A row that a rebuild keeps shows its artist's new cover, not the one it was made with; a renamed artist's
// row shows the new name with the cover.
TEST_F(ArtistListTest, AKeptRowShowsItsArtistsNewCoverAndName) {
    // Ann's row as an LXArtistViewItem, or null if it is not shown.
    const auto annItem = [&] {
        return std::dynamic_pointer_cast<LXArtistViewItem>(view().itemAtIndexPath(pathOf(ann)));
    };
    // The colour of the artwork's corner, none for the placeholder.
    const auto shownColour = [&]() -> std::optional<QColor> {
        const std::shared_ptr<LXArtistViewItem> item = annItem();
        // A null image (no item, or no artwork) reads as no colour. Otherwise the pixel at (2, 2)
        // is read.
        const QImage image = item ? item->artView()->image().qimage() : QImage();
        return image.isNull() ? std::nullopt : std::optional(image.pixelColor(2, 2));
    };
    ASSERT_TRUE(test_support::runUntil([&] { return annItem() && annItem()->textField()->stringValue() == "Ann"; }));
    // With no artwork the row shows the placeholder.
    EXPECT_EQ(shownColour(), std::nullopt);
    const std::shared_ptr<LXArtistViewItem> item = annItem();
    // Replaces Ann1's artwork with a solid-colour image. The artwork row takes the image id
    // through last_insert_rowid(), so it must come right after the image insert. Each call uses
    // its own hash.
    const auto cover = [&](QColor colour, std::int64_t hash) {
        write([&](Database &db) {
            db.prepare("DELETE FROM artwork WHERE track_id = ?1;")->bind(ann1, 1).execute();
            db.prepare("INSERT INTO image (hash, data, thumbnail_data) VALUES (?1, ?2, ?2);")
                ->bind(hash, 1)
                .bind(coverData(colour), 2)
                .execute();
            db.prepare("INSERT INTO artwork (track_id, image_id) VALUES (?1, last_insert_rowid());")
                ->bind(ann1, 1)
                .execute();
        });
    };

    // Each new cover reaches the same kept item. The first rebuild (blue) and the second (red)
    // both keep the row.
    cover(QColor(40, 110, 200), 1);
    EXPECT_TRUE(test_support::runUntil([&] { return shownColour() == QColor(40, 110, 200); }));
    cover(QColor(200, 60, 30), 2);
    EXPECT_TRUE(test_support::runUntil([&] { return shownColour() == QColor(200, 60, 30); }));
    EXPECT_EQ(annItem(), item) << "the rebuilds keep the row";

    // A rename updates the name and keeps the red cover shown.
    write([&](Database &db) { db.prepare("UPDATE artist SET name = 'Anne' WHERE id = ?1;")->bind(ann, 1).execute(); });
    EXPECT_TRUE(test_support::runUntil([&] {
        return annItem() && annItem()->textField()->stringValue() == "Anne" && shownColour() == QColor(200, 60, 30);
    }));
}
