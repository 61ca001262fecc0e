/*
 * Drives the playlist sidebar controller end to end, in a real window over the playback fixture's
 * library, with one test per behaviour. Each test changes the database through the fixture's write
 * helper and waits for the list's snapshot to catch up. It then checks rows, headers, posted
 * selections, menu validation, drags, deletion alerts or the smart playlist editor flow. SetUp
 * clears both record caches, the test answers and the suppression default, and swaps in a
 * recording editor factory before building the sidebar, so each test starts from the same four
 * rows. Clicks, keys and drags are sent through Qt, so input takes the path a pointer or keyboard
 * would.
 */
#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"
#include "ui/artists-playlists/LXPlaylistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"
#include "ui/artists-playlists/LXPlaylistViewItem.h"

#include "ui/editors/LXEditorInterfaces.h"
#include "ui/editors/LXSmartPlaylistEditorViewController.h"

#include "app/LXBezel.h"
#include "library/LXLibraryCaching.h"
#include "library/LXLibraryNames.h"
#include "library/LXPlaylistCache.h"
#include "library/LXSmartPlaylistCache.h"

#include "platform/appkit/DraggingInfo.h"
#include "platform/foundation/NSComparisonPredicate.h"
#include "platform/foundation/NSCompoundPredicate.h"
#include "platform/foundation/NSExpression.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchGroup.h"
#include "tests/playback/PlaybackFixture.h"
#include "tests/support/UITest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Containers = std::vector<LXPlaylistContainer>;
using Section = LXPlaylistViewController::Section;

// The editor as the sidebar's tests register it: it records what it was handed and is never shown.
class RecordingSmartPlaylistEditor : public LXSmartPlaylistEditorViewController {
public:
    // Each editor the factory below builds is appended here, so tests can reach its library,
    // record and completion handler. It is static so the capture-less factory lambda can reach it.
    // It is cleared in both SetUp and TearDown so one test's editors never show up in the next.
    static inline std::vector<std::shared_ptr<RecordingSmartPlaylistEditor>> made;
};

// The sidebar over the sources' library (tracks with short WAVE files, the real player on the virtual device)
// (playlists 1 "One" and 2 "Two", smart playlists 1 "One" and 2 "Two"), alone in a window of its own.
class PlaylistSidebarTest : public playback_tests::ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // If the playback fixture's own SetUp failed fatally, nothing below can work, so the rest
        // is skipped and gtest reports that failure.
        if (HasFatalFailure())
            return;
        // Both caches are shared, so records cached by an earlier test would otherwise feed this
        // test's rows before their loads run.
        LXPlaylistCache::shared().cache->removeAll();
        LXSmartPlaylistCache::shared().cache->removeAll();
        appkit::TestAnswers::reset();
        // The deletion test stores this default when its checkbox is clicked. Removing it here
        // makes every test start with the removal alert enabled.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey("Suppress Playlist Removal Alerts");
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        registerArtistPlaylistInterfaces(appkit::InterfaceRegistry::shared());
        RecordingSmartPlaylistEditor::made.clear();
        // This is registered after the editor interfaces, so opening the editor goes through the
        // recording factory. TearDown registers the editor interfaces again to put the shared
        // registry back.
        appkit::InterfaceRegistry::shared().registerClass("LXSmartPlaylistEditor", [] {
            auto editor = std::make_shared<RecordingSmartPlaylistEditor>();
            RecordingSmartPlaylistEditor::made.push_back(editor);
            return editor;
        });
        sidebar = appkit::InterfaceRegistry::shared().instantiate<LXPlaylistViewController>("LXPlaylistViewController");
        ASSERT_NE(sidebar, nullptr);
        // The library must be set before the window shows the list, because the rows and the
        // snapshot are built from it.
        sidebar->setLibrary(library);
        window = new appkit::Window;
        window->setContentViewController(sidebar);
        window->resize(240, 400);
        ASSERT_TRUE(test_support::activate(window));
        // Only notifications whose object is this sidebar are recorded. Each is appended in
        // posting order, so tests can check both the containers and how many posts there were. The
        // lookup dereferences the containers entry, so a post without that key would fail here.
        selections = foundation::NotificationCenter::defaultCenter().addObserver(
            LXPlaylistSelectionDidChange(), sidebar.get(), [this](const foundation::Notification &notification) {
                posted.push_back(
                    *notification.userInfo->at(LXPlaylistContainersKey()).asObject<const LXPlaylistContainers>());
            });
        // The four rows in their initial sort: both playlists under the first section, then both
        // smart playlists.
        ASSERT_TRUE(waitForList({LXPlaylistContainer::playlist(1), LXPlaylistContainer::playlist(2),
                                 LXPlaylistContainer::smartPlaylist(1), LXPlaylistContainer::smartPlaylist(2)}));
    }

    void TearDown() override {
        // The observer is dropped first, so closing and deleting the window cannot append to
        // posted while the fixture is going away.
        selections = {};
        // One test turns required answers off to let a real sheet show; this puts the strict
        // default back for the next test.
        appkit::TestAnswers::setAnswersRequired(true);
        if (window != nullptr) {
            window->close();
            delete window;
        }
        sidebar.reset();
        RecordingSmartPlaylistEditor::made.clear();
        registerEditorInterfaces(appkit::InterfaceRegistry::shared());
        // Work the teardown queued runs before the base fixture tears down the library it might
        // touch.
        test_support::runUntilIdle();
        ControllerTest::TearDown();
    }

    // Waits until the list shows the containers, in order, and every row is placed.
    bool waitForList(const Containers &containers) {
        // Each pass lets the library's pending work finish before comparing. The comparison is on
        // identifiers in display order, so the right rows in the wrong order keep waiting.
        const bool shown = test_support::runUntil([&] {
            settle(*library);
            return sidebar->dataSource()->snapshot().itemIdentifiers() == containers;
        });
        // Layout runs even when the wait timed out, so frames and items exist for callers. The
        // wait's own result is still what is returned.
        sidebar->listView()->layoutIfNeeded();
        return shown;
    }
    std::shared_ptr<LXPlaylistViewItem> item(const LXPlaylistContainer &container) {
        // A null result means the container is not in the snapshot, or its row is not realized as
        // an LXPlaylistViewItem.
        const std::optional<appkit::IndexPath> path = sidebar->dataSource()->indexPath(container);
        return path ? std::dynamic_pointer_cast<LXPlaylistViewItem>(sidebar->listView()->itemAtIndexPath(*path))
                    : nullptr;
    }
    // The row's title once its record is shown, or its placeholder in brackets.
    std::string shown(const LXPlaylistContainer &container) {
        // A row has a library only once it was configured with a record, so this waits for the
        // record rather than just the row. A timeout is not reported: the text is read anyway. For
        // example, the untitled smart playlist 1 yields "[Smart Playlist]".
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
        // There is one entry per section, in section order. "missing" stands for a header that is
        // not realized or is not an LXPlaylistViewHeader.
        for (int section = 0; section < sidebar->listView()->numberOfSections(); ++section) {
            auto *header = dynamic_cast<LXPlaylistViewHeader *>(
                sidebar->listView()->supplementaryView(appkit::collectionElementKindSectionHeader, {section, 0}));
            texts.push_back(header ? header->textField()->stringValue() : "missing");
        }
        return texts;
    }
    void select(const std::set<appkit::IndexPath> &paths) {
        // The selection is set directly on the list, not clicked. The idle run lets the sidebar
        // post its notification before callers read posted.
        sidebar->listView()->setSelectionIndexPaths(paths);
        test_support::runUntilIdle();
    }

    std::vector<std::string> column(const std::string &sql) {
        // Runs the query through the fixture's sync helper and returns its first column as
        // strings; an aggregate query gives a single element.
        return sync([&](vantordb::Database &db) { return db.prepare(sql)->column<std::string>(0); });
    }
    // Drops the pasteboard items on the row, as the collection view hands a drop over.
    bool drop(const std::vector<appkit::PasteboardItem> &items, const appkit::IndexPath &path) {
        // The items become one MIME payload, as a real drag would carry them. The event's point is
        // fixed; the target row is the path.
        const std::unique_ptr<QMimeData> data = appkit::Pasteboard::mimeDataForItems(items);
        const QDropEvent event(QPointF(30, 30), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        const appkit::DraggingInfo info(event, sidebar->listView()->viewport());
        appkit::IndexPath proposed = path;
        appkit::CollectionViewDropOperation operation = appkit::CollectionViewDropOperation::on;
        // As in the collection view, the drop must first be validated with the "on" operation. A
        // refusal returns false without ever calling acceptDrop. acceptDrop gets the original path
        // and whatever operation validation left.
        if (sidebar->validateDrop(*sidebar->listView(), info, proposed, operation) == appkit::DragOperations::none)
            return false;
        return sidebar->acceptDrop(*sidebar->listView(), info, path, operation);
    }

    // Clicks the middle of the widget through the window, as the pointer would.
    void click(QWidget *widget) {
        // The centre is mapped into window coordinates because the click goes to the window's
        // handle. This makes the window's own routing pick the widget, as it would for a real
        // pointer.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          widget->mapTo(window, widget->rect().center()));
        test_support::runUntilIdle();
    }
    // Types the text key by key into the window.
    void type(const std::string &text) {
        // Only the keys are sent; nothing runs afterwards, so callers check state right after
        // typing.
        for (const char character : text)
            QTest::keyClick(window->windowHandle(), character);
    }
    // Replaces what the focused field holds with the text, typed key by key into the window.
    void typeOver(const std::string &text) {
        // Control+A first selects the whole field, so the typed text replaces the old title
        // instead of being inserted into it.
        QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        type(text);
    }
    // The point of the row at the fraction of its height, in the list's viewport.
    QPointF pointIn(const appkit::IndexPath &path, double fraction) {
        // The item frame is in content coordinates. Subtracting the visible rect's top-left gives
        // viewport coordinates, which Qt's drag events expect. value() throws if the row has no
        // frame.
        const QRectF frame =
            sidebar->listView()->frameForItem(path).value().translated(-sidebar->listView()->visibleRect().topLeft());
        // Fraction 0.5 is the row's middle and 0.9 is near its foot. Fraction 1.5 is half a row
        // below its bottom, which for the last row is empty space.
        return {frame.center().x(), frame.top() + frame.height() * fraction};
    }
    // Drags the data in from elsewhere (no source) to the point of the list and drops it there, as Qt hands
    // a drag over; true when the list took the drop.
    bool dragAndDrop(const QMimeData &data, QPointF point) {
        QWidget *viewport = sidebar->listView()->viewport();
        // Enter, move and drop go in that order, each only if the one before was accepted, as Qt's
        // drag sequence would run.
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        // A refused move is followed by a leave, so the view drops any drag state it set up on
        // enter before the next case begins.
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(viewport, &leave);
            return false;
        }
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }
    // The playlist's entries as track:position, by entry id.
    std::string entries(std::int64_t playlist) {
        // group_concat over no rows gives NULL, so ifnull turns an empty playlist into an empty
        // string. The inner ORDER BY id lists entries in insertion order, not by position. For
        // example, "5:0 7:1" is track 5 at position 0, then track 7 at position 1.
        return column("SELECT ifnull(group_concat(track_id || ':' || position, ' '), '') FROM (SELECT * FROM "
                      "playlist_entry WHERE playlist_id = " +
                      std::to_string(playlist) + " ORDER BY id);")
            .at(0);
    }

    // The sidebar is shared with the window's content; the fixture drops its reference in TearDown
    // after the window is gone.
    std::shared_ptr<LXPlaylistViewController> sidebar;
    // Owned here: TearDown closes and deletes it, and the null check covers a SetUp that failed
    // before creating it.
    appkit::Window *window = nullptr;
    foundation::ObserverToken selections;
    // Each element is one posted selection, in order.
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
    // The second playlist row sits below one 32-point header and one 28-point row, so y = 60. It
    // is inset 20 on the left and 10 on the right, hence width minus 30.
    EXPECT_EQ(sidebar->listView()->frameForItem({0, 1}), QRectF(20, 32 + 28, width - 30, 28));
    // The first smart playlist row follows the first header, both playlist rows and the second
    // header: 32 + 56 + 32 = 120.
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
    // Configuring from the cache is what lets this row show the emptied title as its placeholder.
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
    // The posted order follows the display: playlist 1 (section 0) before smart playlist 2.
    // Clearing the selection then posts an empty list.
    select({{1, 1}, {0, 0}});
    select({});
    EXPECT_EQ(posted,
              (std::vector<Containers>{{LXPlaylistContainer::playlist(1), LXPlaylistContainer::smartPlaylist(2)}, {}}));
    posted.clear();
    // The repeat selects what is already selected and posts nothing. The unknown playlist 9 is not
    // in the list and also posts nothing, so exactly one post is expected.
    sidebar->selectPlaylistContainer(LXPlaylistContainer::smartPlaylist(1), false, true);
    sidebar->selectPlaylistContainer(LXPlaylistContainer::smartPlaylist(1), false, true);
    sidebar->selectPlaylistContainer(LXPlaylistContainer::playlist(9), false, true);
    EXPECT_EQ(posted, std::vector<Containers>{{LXPlaylistContainer::smartPlaylist(1)}});
    EXPECT_EQ(sidebar->selectedContainers(), Containers{LXPlaylistContainer::smartPlaylist(1)});

    // Hidden, nothing is posted; shown again, a multiple selection is reduced to its first row.
    sidebar->viewWillDisappear();
    // The selection changes while hidden, but only the earlier post is there.
    select({{0, 1}, {1, 0}});
    EXPECT_EQ(posted.size(), 1u);
    // Of the two rows selected while hidden, only {0, 1} (playlist 2) is kept on reappearing, and
    // that reduced selection is posted.
    sidebar->viewWillAppear();
    test_support::runUntilIdle();
    EXPECT_EQ(sidebar->selectedContainers(), Containers{LXPlaylistContainer::playlist(2)});
    EXPECT_EQ(posted.back(), Containers{LXPlaylistContainer::playlist(2)});
}

TEST_F(PlaylistSidebarTest, ANewPlaylistIsSelectedByTheRebuildAfterItsInsertion) {
    // The id is set before any row for it exists; the sidebar is to select it once a rebuild shows
    // it.
    sidebar->setInsertedPlaylist(3);
    // The rebuild for an earlier change, which read the list before the insertion's commit, ends without
    // the new row: it leaves the id for the rebuild that shows it.
    write([](vantordb::Database &db) { db.execute("UPDATE playlist SET title = 'Zed' WHERE id = 1;"); });
    ASSERT_TRUE(waitForList({LXPlaylistContainer::playlist(2), LXPlaylistContainer::playlist(1),
                             LXPlaylistContainer::smartPlaylist(1), LXPlaylistContainer::smartPlaylist(2)}));
    // After the rename to 'Zed' the order is 2, 1 and has no playlist 3, so the pending id must
    // still be there and nothing must have been posted.
    test_support::runUntilIdle();
    EXPECT_EQ(sidebar->insertedPlaylist(), std::optional<std::int64_t>(3));
    EXPECT_TRUE(posted.empty());

    // 'Three' sorts before "Two" and "Zed", so the new row comes first, and its selection is
    // posted once.
    write([](vantordb::Database &db) { db.execute("INSERT INTO playlist (id, title) VALUES (3, 'Three');"); });
    ASSERT_TRUE(waitForList({LXPlaylistContainer::playlist(3), LXPlaylistContainer::playlist(2),
                             LXPlaylistContainer::playlist(1), LXPlaylistContainer::smartPlaylist(1),
                             LXPlaylistContainer::smartPlaylist(2)}));
    EXPECT_TRUE(test_support::runUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(posted, std::vector<Containers>{{LXPlaylistContainer::playlist(3)}});
    // The id is cleared once used, so later rebuilds select nothing by themselves.
    EXPECT_FALSE(sidebar->insertedPlaylist());
    // Its title can be edited at once.
    EXPECT_TRUE(item(LXPlaylistContainer::playlist(3))->textField()->isEditable());
}

TEST_F(PlaylistSidebarTest, ATitleIsEditableOnlyWhileItsRowIsSelectedAndARenameIsWrittenOrRefused) {
    const auto one = item(LXPlaylistContainer::playlist(1));
    const auto smartTwo = item(LXPlaylistContainer::smartPlaylist(2));
    // Playlist 1 is not selected yet, so its field is not editable. Selecting row {0, 0} turns
    // editing and selection on, and selecting another row turns both off again.
    EXPECT_FALSE(one->textField()->isEditable());
    select({{0, 0}});
    EXPECT_TRUE(one->textField()->isEditable());
    EXPECT_TRUE(one->textField()->isSelectable());
    select({{1, 1}});
    EXPECT_FALSE(one->textField()->isEditable());
    EXPECT_FALSE(one->textField()->isSelectable());
    // Both rows must hold their records, so they have a library to write through before any rename
    // is tried.
    shown(LXPlaylistContainer::playlist(1));
    shown(LXPlaylistContainer::smartPlaylist(2));

    const auto titles = [&](const std::string &table) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT title FROM " + table + " ORDER BY id;")->column<std::string>(0);
        });
    };
    // Each case sets a title and ends editing. It then checks whether the edit was accepted and
    // what both tables hold afterwards. The cases run in order, so each starts from the previous
    // case's titles.
    struct Case {
        std::shared_ptr<LXPlaylistViewItem> row;
        std::string title;
        bool accepted;
        std::vector<std::string> playlists;
        std::vector<std::string> smartPlaylists;
    };
    // Trace: "Rock" is free, so playlist 1 becomes Rock. "Two" is playlist 2's title, so it is
    // refused. Smart playlist 2 taking "One" clashes with smart playlist 1 and is refused. "Rock"
    // is then accepted for it, since only playlist 1 uses that title. An empty title is accepted
    // and stored as empty.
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
    // Titles after this write: playlists "A 100% mix", "One", "rock"; smart playlists "%Off" and
    // "Road". The two percent signs and the lower-case "rock" drive the cases below.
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
    // "Ro" matches both "rock" and "Road" and picks the playlist. "Roa" only fits "Road". "%"
    // finds "%Off" but not "A 100% mix", whose percent sign is not at the start. "_" finds
    // nothing, so it is not taken as a wildcard. "x" matches no title.
    for (const Case &c : std::vector<Case>{{"Ro", LXPlaylistContainer::playlist(2)},
                                           {"Roa", LXPlaylistContainer::smartPlaylist(1)},
                                           {"%", LXPlaylistContainer::smartPlaylist(2)},
                                           {"_", std::nullopt},
                                           {"x", std::nullopt}}) {
        const std::optional<appkit::IndexPath> path = sidebar->typeSelect(*sidebar->listView(), c.typed);
        const std::optional<LXPlaylistContainer> found =
            path ? sidebar->dataSource()->itemIdentifier(*path) : std::nullopt;
        EXPECT_EQ(found, c.found) << c.typed;
        // A hit shows what was typed; a miss the warning sign without text.
        const LXBezelView &bezel = *LXBezelWindowController::shared()->bezelWindow()->bezelView();
        EXPECT_EQ(bezel.text(), c.found ? std::optional(c.typed) : std::nullopt) << c.typed;
        EXPECT_EQ(bezel.icon().has_value(), !c.found) << c.typed;
    }
}

TEST_F(PlaylistSidebarTest, MenuCommandsAreTitledByTheFirstSelectedRow) {
    struct Case {
        std::set<appkit::IndexPath> selection;
        std::string action;
        bool enabled;
        std::string title;
    };
    // Cases run in order against one menu item, and the title is reset only when the expected
    // title is "Play" or "Delete". Otherwise the item carries the previous case's title. So a case
    // expecting a different title shows the validator retitled it, and one expecting the carried
    // title shows it left it alone.
    const std::vector<Case> cases{
        // Nothing selected: there is something to play, and the title stays.
        {{}, "playDefault:", true, "Play"},
        {{}, "playSelection:", false, "Play"},
        {{}, "delete:", false, "Delete"},
        {{}, "editMetadata:", false, "Edit Smart Playlist…"},
        {{{0, 1}}, "playDefault:", true, "Play Playlist"},
        {{{0, 1}, {1, 0}}, "playSelection:", true, "Play Playlist"},
        {{{1, 0}}, "playSelection:", true, "Play Smart Playlist"},
        {{{0, 1}, {1, 0}}, "editMetadata:", false, "Edit Smart Playlist…"},
        {{{1, 1}}, "editMetadata:", true, "Edit Smart Playlist…"},
        {{{1, 1}}, "delete:", true, "Delete"},
        {{{1, 1}}, "newPlaylist:", true, "Delete"},
        {{}, "selectNowPlaying:", false, "Delete"},
    };
    const auto item = appkit::MenuItem::make();
    for (const Case &c : cases) {
        select(c.selection);
        if (c.title == "Play" || c.title == "Delete")
            item->setTitle(c.title);
        item->setAction(c.action);
        EXPECT_EQ(sidebar->validateMenuItem(*item), c.enabled) << c.action << " " << c.selection.size();
        EXPECT_EQ(item->title(), c.title) << c.action << " " << c.selection.size();
    }
}

TEST_F(PlaylistSidebarTest, PlayingStartsTheFirstSelectedRowAndSelectNowPlayingFindsItsPlaylist) {
    const auto origin = [&] {
        // The origin is reduced to its kind and id, so the checks compare which container started
        // playback and not the rest of the origin.
        const std::optional<LXPlaySequenceOrigin> origin = controller->playSequenceOrigin();
        return origin ? std::optional(std::make_pair(origin->kind, origin->id)) : std::nullopt;
    };
    // Nothing selected: nothing plays.
    sidebar->tryToPerform("playDefault:", nullptr);
    EXPECT_EQ(origin(), std::nullopt);
    select({{0, 0}, {1, 1}});
    // Of playlist 1 and smart playlist 2, the row first in display order is played.
    sidebar->tryToPerform("playSelection:", nullptr);
    EXPECT_EQ(origin(), std::make_pair(LXPlaySequenceOrigin::Kind::playlist, std::int64_t{1}));
    select({{1, 1}});
    sidebar->tryToPerform("playDefault:", nullptr);
    EXPECT_EQ(origin(), std::make_pair(LXPlaySequenceOrigin::Kind::smartPlaylist, std::int64_t{2}));

    // A double-click plays the clicked row, playlist 2, whatever is selected.
    sidebar->doubleClickedItem(*sidebar->listView(), {0, 1});
    EXPECT_EQ(origin(), std::make_pair(LXPlaySequenceOrigin::Kind::playlist, std::int64_t{2}));
    // Playlist 2 has one entry; its id and track a2 name the item the player must reach before
    // "now playing" can be found.
    const std::int64_t entry = std::stoll(column("SELECT id FROM playlist_entry WHERE playlist_id = 2;").at(0));
    ASSERT_TRUE(waitUntilPlaying(entryItem(a2, entry)));
    EXPECT_TRUE(sidebar->canSelectNowPlaying());
    select({});
    // With nothing selected, the command selects the playlist that is playing.
    sidebar->tryToPerform("selectNowPlaying:", nullptr);
    EXPECT_EQ(sidebar->selectedContainers(), Containers{LXPlaylistContainer::playlist(2)});
}

TEST_F(PlaylistSidebarTest, ADraggedPlaylistCarriesItsOwnTracksAndDroppedTracksAreAppended) {
    // Playlist 2 is dragged while playlist 1 is the one selected (and shown).
    select({{0, 0}});
    const auto carried = [&](const appkit::IndexPath &path) {
        // Asks the sidebar for the row's pasteboard item and reads the tracks array from it; no
        // item or no array both give nullopt.
        const std::optional<appkit::PasteboardItem> item = sidebar->pasteboardWriterForItem(*sidebar->listView(), path);
        return item ? item->int64ArrayForType(LXTracksPasteboardType()) : std::nullopt;
    };
    EXPECT_EQ(carried({0, 1}), std::vector<std::int64_t>{a2});
    // Playlist 1's tracks come in entry order, with the repeated a1 kept, and do not depend on
    // which row is selected.
    EXPECT_EQ(carried({0, 0}), (std::vector<std::int64_t>{a1, b1, a1, c2}));
    EXPECT_EQ(carried({1, 0}), std::nullopt);

    // Onto playlist 2: one "track" item and one "tracks" item append three entries after its last.
    appkit::PasteboardItem track;
    track.setInt64(g1, LXTrackPasteboardType());
    appkit::PasteboardItem tracks;
    tracks.setInt64Array({b2, g1}, LXTracksPasteboardType());
    // Both items land on playlist 2, in pasteboard order: g1 from the single item, then b2 and g1
    // from the array. They take positions 1 to 3 after a2 at 0.
    EXPECT_TRUE(drop({track, tracks}, {0, 1}));
    // Smart playlists and the space after the last row take nothing.
    EXPECT_FALSE(drop({track}, {1, 0}));
    // Path {1, 2} is one past the last smart playlist row.
    EXPECT_FALSE(drop({track}, {1, 2}));
    drainCollection();
    EXPECT_EQ(column("SELECT group_concat(track_id || ':' || position, ' ') FROM (SELECT * FROM playlist_entry "
                     "WHERE playlist_id = 2 ORDER BY id);"),
              std::vector<std::string>{std::to_string(a2) + ":0 " + std::to_string(g1) + ":1 " + std::to_string(b2) +
                                       ":2 " + std::to_string(g1) + ":3"});
}

TEST_F(PlaylistSidebarTest, ANewPlaylistTakesTheNextFreeDefaultTitleAndIsSelected) {
    // "Playlist" and "Playlist 2" are taken, so the new playlist must become "Playlist 3".
    write([](vantordb::Database &db) {
        db.execute("UPDATE playlist SET title = 'Playlist' WHERE id = 1;");
        db.execute("UPDATE playlist SET title = 'Playlist 2' WHERE id = 2;");
    });
    // The command inserts asynchronously; the wait settles the library until the new row, id 3, is
    // the only selection.
    sidebar->tryToPerform("newPlaylist:", nullptr);
    ASSERT_TRUE(test_support::runUntil([&] {
        settle(*library);
        return sidebar->selectedContainers() == Containers{LXPlaylistContainer::playlist(3)};
    }));
    EXPECT_EQ(column("SELECT title FROM playlist ORDER BY id;"),
              (std::vector<std::string>{"Playlist", "Playlist 2", "Playlist 3"}));
    EXPECT_EQ(posted.back(), Containers{LXPlaylistContainer::playlist(3)});
}

TEST_F(PlaylistSidebarTest, SmartPlaylistsAreCreatedAndEditedThroughTheEditor) {
    // The editor for a new smart playlist gets the sidebar's library and no record to edit.
    sidebar->newSmartPlaylist(nullptr);
    ASSERT_EQ(RecordingSmartPlaylistEditor::made.size(), 1u);
    const auto created = RecordingSmartPlaylistEditor::made.back();
    EXPECT_EQ(created->library(), library);
    EXPECT_FALSE(created->smartPlaylist());
    // Limited to 25 by highest rating, without a predicate.
    created->completionHandler()("Best", nullptr, 25, 6, true);
    // The new smart playlist, id 3, is selected once the list shows it.
    ASSERT_TRUE(test_support::runUntil([&] {
        settle(*library);
        return sidebar->selectedContainers() == Containers{LXPlaylistContainer::smartPlaylist(3)};
    }));
    // A null predicate is stored as NULL (shown as 'none'), and true is stored as 1.
    EXPECT_EQ(column("SELECT ifnull(predicate, 'none') || ' ' || maximum_results || ' ' || selection_criterion || ' ' "
                     "|| automatically_updates FROM smart_playlist WHERE id = 3;"),
              std::vector<std::string>{"none 25 6 1"});
    // Its entries are there at once: all nine tracks fit under the limit.
    EXPECT_EQ(column("SELECT count(*) FROM smart_playlist_entry WHERE smart_playlist_id = 3;"),
              std::vector<std::string>{"9"});

    // Smart playlist 3 is still selected, so the editor opens on its record, and its completion
    // updates that row instead of inserting.
    sidebar->editSmartPlaylist();
    ASSERT_EQ(RecordingSmartPlaylistEditor::made.size(), 2u);
    const auto edited = RecordingSmartPlaylistEditor::made.back();
    ASSERT_TRUE(edited->smartPlaylist());
    EXPECT_EQ(edited->smartPlaylist()->rowid, 3);
    // The new limit of 2 is applied at once: the entry count drops from 9 to 2.
    edited->completionHandler()("Best Two", nullptr, 2, 2, false);
    drainCollection();
    EXPECT_EQ(column("SELECT title || ' ' || maximum_results || ' ' || selection_criterion || ' ' || "
                     "automatically_updates FROM smart_playlist WHERE id = 3;"),
              std::vector<std::string>{"Best Two 2 2 0"});
    EXPECT_EQ(column("SELECT count(*) FROM smart_playlist_entry WHERE smart_playlist_id = 3;"),
              std::vector<std::string>{"2"});
}

TEST_F(PlaylistSidebarTest, DeletingAsksFirstAndRemovesTheContainersSelectedWhenAsked) {
    // Nothing selected: no alert.
    sidebar->deleteSelection();
    EXPECT_TRUE(appkit::TestAnswers::presentations().empty());

    // Cancelled with the checkbox on: nothing removed, nothing stored.
    select({{0, 1}});
    // The second button is Cancel. Its suppression flag is on, yet the default must not be stored,
    // because nothing was removed.
    appkit::TestAnswers::answerNext(
        {.response = appkit::ModalResponses::alertSecondButton, .urls = {}, .suppress = true});
    sidebar->deleteSelection();
    test_support::runUntilIdle();
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 1u);
    EXPECT_EQ(appkit::TestAnswers::presentations()[0].messageText,
              "Do you want to remove the selected playlist from the library?");
    EXPECT_EQ(appkit::TestAnswers::presentations()[0].buttonTitles,
              (std::vector<std::string>{"Remove from Library", "Cancel"}));
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey("Suppress Playlist Removal Alerts"));
    EXPECT_EQ(column("SELECT count(*) FROM playlist;"), std::vector<std::string>{"2"});

    // Two playlists and a smart playlist. While the sheet is up a playlist that sorts first is added: the
    // rows selected when the alert was built then show other playlists.
    select({{0, 0}, {0, 1}, {1, 0}});
    // Without required answers, the alert shows as a real sheet that the test finds and clicks.
    appkit::TestAnswers::setAnswersRequired(false);
    sidebar->tryToPerform("delete:", nullptr);
    QDialog *sheet = nullptr;
    // Polls for a visible dialog among the window's children, which is the removal sheet.
    ASSERT_TRUE(test_support::runUntil([&] {
        for (QDialog *dialog : window->findChildren<QDialog *>())
            if (dialog->isVisible())
                sheet = dialog;
        return sheet != nullptr;
    }));
    ASSERT_EQ(appkit::TestAnswers::presentations().size(), 2u);
    // Three rows selected gives the plural message, against the singular one for a single playlist
    // above.
    EXPECT_EQ(appkit::TestAnswers::presentations()[1].messageText,
              "Do you want to remove the selected playlists from the library?");
    // Playlist 7, 'Above', sorts first, so rows {0, 0} and {0, 1} now show playlists 7 and 1. The
    // removal must still take playlists 1 and 2.
    write([](vantordb::Database &db) { db.execute("INSERT INTO playlist (id, title) VALUES (7, 'Above');"); });
    ASSERT_TRUE(waitForList({LXPlaylistContainer::playlist(7), LXPlaylistContainer::playlist(1),
                             LXPlaylistContainer::playlist(2), LXPlaylistContainer::smartPlaylist(1),
                             LXPlaylistContainer::smartPlaylist(2)}));
    // The suppression checkbox is clicked before the confirm button, so the stored default
    // reflects it when the removal is confirmed.
    for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>())
        if (button->text() == "Do not show this message again")
            button->click();
    for (QAbstractButton *button : sheet->findChildren<QAbstractButton *>())
        if (button->text() == "Remove from Library")
            button->click();
    // The removal runs asynchronously; the smart playlist count reaching 1 marks that it is done.
    ASSERT_TRUE(test_support::runUntil([&] {
        drainCollection();
        return column("SELECT count(*) FROM smart_playlist;") == std::vector<std::string>{"1"};
    }));
    drainCollection();
    // Playlist 7 survives and smart playlist 2 remains, so exactly the three containers selected
    // when asked were removed.
    EXPECT_EQ(column("SELECT group_concat(id) FROM playlist;"), std::vector<std::string>{"7"});
    EXPECT_EQ(column("SELECT group_concat(id) FROM smart_playlist;"), std::vector<std::string>{"2"});
    EXPECT_EQ(column("SELECT count(*) FROM playlist_entry;"), std::vector<std::string>{"0"});
    // The removed playlists' entries are gone, but all nine tracks stay in the library.
    EXPECT_EQ(column("SELECT count(*) FROM track;"), std::vector<std::string>{"9"});
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey("Suppress Playlist Removal Alerts"));
    EXPECT_TRUE(sidebar->selectedContainers().empty());

    // Suppressed: the next removal does not ask.
    ASSERT_TRUE(waitForList({LXPlaylistContainer::playlist(7), LXPlaylistContainer::smartPlaylist(2)}));
    select({{0, 0}});
    sidebar->deleteSelection();
    drainCollection();
    EXPECT_EQ(appkit::TestAnswers::presentations().size(), 2u);
    EXPECT_EQ(column("SELECT count(*) FROM playlist;"), std::vector<std::string>{"0"});
}

TEST_F(PlaylistSidebarTest, TheSidebarLooksRight) {
    // Selecting row {0, 1} and waiting for both rows' records gives a stable picture. The window
    // grab is saved as an artefact; nothing is compared.
    select({{0, 1}});
    shown(LXPlaylistContainer::smartPlaylist(2));
    shown(LXPlaylistContainer::playlist(2));
    test_support::saveTestArtefact(window->grab().toImage(), "playlist-sidebar");
}

TEST_F(PlaylistSidebarTest, ATitleIsRenamedInPlaceOnlyOnTheSelectedRowAndEscapeOrARefusalKeepsTheStoredTitle) {
    shown(LXPlaylistContainer::playlist(1));
    shown(LXPlaylistContainer::playlist(2));
    select({{0, 0}});
    appkit::TextField *field = item(LXPlaylistContainer::playlist(2))->textField();
    const auto titles = [&] { return column("SELECT title FROM playlist ORDER BY id;"); };
    // The stored titles every refused or escaped edit below must leave unchanged.
    const std::vector<std::string> stored{"One", "Two"};

    // A click on the title of a row that is not selected selects the row and edits nothing.
    click(field);
    EXPECT_EQ(sidebar->selectedContainers(), Containers{LXPlaylistContainer::playlist(2)});
    EXPECT_FALSE(field->isEditing());
    EXPECT_NE(window->firstResponder(), field);

    // On the selected row it starts editing once the time for a second click has passed; Escape puts the title
    // back, writes nothing and hands the keys back to the list.
    const auto startEditing = [&] {
        click(field);
        return test_support::runUntil([&] { return field->isEditing(); });
    };
    ASSERT_TRUE(startEditing());
    typeOver("Jazz");
    EXPECT_EQ(field->stringValue(), "Jazz");
    // Escape restores "Two" in the field and returns focus to the list, so the row's keys work
    // again.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->stringValue(), "Two");
    EXPECT_EQ(window->firstResponder(), sidebar->listView());
    EXPECT_EQ(titles(), stored);

    // Another playlist's title is refused: the field goes on editing what was typed, and Escape still
    // restores the stored title.
    ASSERT_TRUE(startEditing());
    typeOver("One");
    // Return with a taken title leaves the field editing "One" and keeps focus there. The table is
    // untouched, and a later Escape still restores "Two".
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(field->stringValue(), "One");
    EXPECT_EQ(window->firstResponder(), field);
    EXPECT_EQ(titles(), stored);
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(field->stringValue(), "Two");
    EXPECT_EQ(window->firstResponder(), sidebar->listView());
    EXPECT_EQ(titles(), stored);

    // A free title is written at Return, and the keys go back to the list. The click starts editing with the
    // whole title selected: what is typed replaces it.
    ASSERT_TRUE(startEditing());
    EXPECT_EQ(field->selectedText().toStdString(), "Two");
    // The title is all selected when editing starts, so typing without select-all replaces "Two"
    // with "Rock".
    type("Rock");
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(titles(), (std::vector<std::string>{"One", "Rock"}));
    EXPECT_EQ(window->firstResponder(), sidebar->listView());
}

TEST_F(PlaylistSidebarTest, FailedCreationsAndEditsArePresentedOnTheWindow) {
    write([](vantordb::Database &db) {
        // Temporary triggers make every insert into either table, and every smart playlist update,
        // abort with a known message. Creating and editing then fail inside the library.
        for (const std::string when : {"INSERT ON playlist", "INSERT ON smart_playlist", "UPDATE ON smart_playlist"})
            db.execute("CREATE TEMP TRIGGER \"refuse " + when + "\" BEFORE " + when +
                       " BEGIN SELECT RAISE(ABORT, 'refused by the library'); END;");
    });
    struct Case {
        std::string name;
        std::function<void()> command;
    };
    const std::vector<Case> cases{
        {"new playlist", [&] { sidebar->tryToPerform("newPlaylist:", nullptr); }},
        {"new smart playlist",
         [&] {
             sidebar->newSmartPlaylist(nullptr);
             RecordingSmartPlaylistEditor::made.back()->completionHandler()("Best", nullptr, 25, 6, true);
         }},
        {"edited smart playlist",
         [&] {
             select({{1, 0}});
             sidebar->editSmartPlaylist();
             RecordingSmartPlaylistEditor::made.back()->completionHandler()("Best", nullptr, 25, 6, true);
         }},
    };
    // Each case primes one answer, runs its command, and waits until a new presentation appears.
    // That presentation must be a sheet on the window carrying the trigger's message.
    for (const Case &c : cases) {
        const std::size_t before = appkit::TestAnswers::presentations().size();
        appkit::TestAnswers::answerNext({});
        c.command();
        ASSERT_TRUE(test_support::runUntil([&] {
            drainCollection();
            return appkit::TestAnswers::presentations().size() > before;
        })) << c.name;
        const appkit::TestAnswers::Presentation &shown = appkit::TestAnswers::presentations().back();
        EXPECT_TRUE(shown.asSheet) << c.name;
        EXPECT_NE(shown.messageText.find("refused by the library"), std::string::npos) << shown.messageText;
    }
    // Nothing was written by any case: the titles and the 25 limits are as before.
    EXPECT_EQ(column("SELECT group_concat(title, ' ') FROM playlist;"), std::vector<std::string>{"One Two"});
    EXPECT_EQ(column("SELECT group_concat(title || ':' || maximum_results, ' ') FROM smart_playlist;"),
              std::vector<std::string>{"One:25 Two:25"});
}

TEST_F(PlaylistSidebarTest, ASmartPlaylistSavedWithAPredicateStoresItsArchiveAndItsEntries) {
    // Titles after "S": a1 "Two" and a3 "Zed".
    const std::shared_ptr<const foundation::NSPredicate> predicate =
        foundation::NSComparisonPredicate::predicateWithLeftExpression(
            foundation::NSExpression::expressionForKeyPath("title"),
            foundation::NSExpression::expressionForConstantValue(foundation::Value(std::string("S"))),
            foundation::NSComparisonPredicateModifier::direct, foundation::NSPredicateOperatorType::greaterThan);
    sidebar->newSmartPlaylist(nullptr);
    // Missing limit and criterion are passed as nullopt, and the SQL below expects both to be
    // NULL.
    RecordingSmartPlaylistEditor::made.back()->completionHandler()("After S", predicate, std::nullopt, std::nullopt,
                                                                   true);
    ASSERT_TRUE(test_support::runUntil([&] {
        settle(*library);
        return sidebar->selectedContainers() == Containers{LXPlaylistContainer::smartPlaylist(3)};
    }));
    // The stored predicate must equal this archive byte for byte. The comparison runs in SQL with
    // the archive bound as parameter 1, giving 1 on a match.
    const foundation::Data archive = foundation::NSKeyedArchiver::archivedDataWithRootObject(*predicate).value();
    EXPECT_TRUE(sync([&](vantordb::Database &db) {
        const auto statement = db.prepare("SELECT predicate = ?1 AND maximum_results IS NULL AND selection_criterion "
                                          "IS NULL FROM smart_playlist WHERE id = 3;");
        statement->bind(archive, 1);
        return statement->front<std::int64_t>();
    }));
    // Entries are sorted by track id, so the expected pair is a1 and a3 in numeric order.
    EXPECT_EQ(column("SELECT track_id FROM smart_playlist_entry WHERE smart_playlist_id = 3 ORDER BY track_id;"),
              (std::vector<std::string>{std::to_string(std::min(a1, a3)), std::to_string(std::max(a1, a3))}));
}

TEST_F(PlaylistSidebarTest, PrefetchingReadsTheMissingRecordsInOneBatchPerTable) {
    // The rows' own loads are over first: they would store what the database has.
    settle(*library);
    // Playlist 2 and smart playlist 1 are cached under titles the database does not have: read again, they
    // would lose them.
    LXPlaylistCache::shared().cache->removeAll();
    LXSmartPlaylistCache::shared().cache->removeAll();
    // Playlist 2 and smart playlist 1 are put in the cache under "Cached", a title the database
    // lacks. If prefetch read them again, they would lose that title.
    LXPlaylist stalePlaylist(2, foundation::UUID::make(), "Cached", std::nullopt, std::nullopt);
    LXPlaylistCache::shared().store(stalePlaylist);
    std::optional<LXSmartPlaylist> staleSmartPlaylist = onLibrary(*library, [&](vantordb::Database &db) {
        return smartPlaylistWithID(db, library->selectSmartPlaylistForSmartPlaylistIDSQLKey, 1);
    });
    ASSERT_TRUE(staleSmartPlaylist);
    staleSmartPlaylist->title = "Cached";
    LXSmartPlaylistCache::shared().cache->setValue(staleSmartPlaylist, 1);

    std::vector<std::string> statements;
    // A trace callback with no captures can convert to the C function pointer sqlite3_trace_v2
    // takes. For SQLITE_TRACE_STMT the third argument is the statement, and sqlite3_sql gives its
    // SQL text. The return value is ignored for this mask.
    const auto trace = [](unsigned, void *context, void *statement, void *) {
        static_cast<std::vector<std::string> *>(context)->push_back(
            sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
        return 0;
    };
    onLibrary(*library,
              [&](vantordb::Database &db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, trace, &statements); });
    // Five paths, including {1, 5}, which no row has. Only playlist 1 and smart playlist 2 are
    // missing from the cache.
    sidebar->prefetchItems(*sidebar->listView(), {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 5}});
    settle(*library);
    // Tracing is turned off after the prefetch settles, so later statements are not pushed into a
    // vector about to go out of scope.
    onLibrary(*library, [&](vantordb::Database &db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });

    // Exactly one batched statement per table is expected, each looking ids up through carray.
    // There is none for the cached records and none per row.
    EXPECT_EQ(statements, (std::vector<std::string>{"SELECT * FROM playlist WHERE rowid IN carray(?1);",
                                                    "SELECT * FROM smart_playlist WHERE rowid IN carray(?1);"}));
    const auto title = [](const auto &record) { return record ? record->title : std::string("missing"); };
    EXPECT_EQ(title(LXPlaylistCache::shared().cache->value(1)), "One");
    EXPECT_EQ(title(LXPlaylistCache::shared().cache->value(2)), "Cached");
    EXPECT_EQ(title(LXSmartPlaylistCache::shared().cache->value(1)), "Cached");
    EXPECT_EQ(title(LXSmartPlaylistCache::shared().cache->value(2)), "Two");
}

TEST_F(PlaylistSidebarTest, TracksDraggedInAreAppendedToThePlaylistUnderThemAndNothingElseIsTaken) {
    // Two rows of a track table: one "track" item each.
    std::vector<appkit::PasteboardItem> rows(2);
    rows[0].setInt64(g1, LXTrackPasteboardType());
    rows[1].setInt64(b2, LXTrackPasteboardType());
    const std::unique_ptr<QMimeData> tracks = appkit::Pasteboard::mimeDataForItems(rows);
    // A row of a playlist's entries: its row index and its track.
    appkit::PasteboardItem entryRow;
    // The entry row's index is 3; its track, c1, is what a drop appends.
    entryRow.setInt64(3, LXPlaylistEntryPasteboardType());
    entryRow.setInt64(c1, LXTrackPasteboardType());
    const std::unique_ptr<QMimeData> entryRows = appkit::Pasteboard::mimeDataForItems({entryRow});
    // Files from another application: the list takes no files.
    QMimeData files;
    // A local file URL with no track pasteboard types; the list is expected to refuse it.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString((directory.path() / "new.wav").string()))});

    struct Case {
        std::string name;
        const QMimeData &data;
        QPointF point;
        bool taken;
    };
    // Traced on playlist 2, which starts as a2:0. The first case appends g1:1 and b2:2. The foot
    // of playlist 1 goes to playlist 2 and appends g1:3 and b2:4. The entry row appends c1:5. The
    // smart playlist, the empty space and the files add nothing.
    const std::vector<Case> cases{
        {"tracks on playlist 2", *tracks, pointIn({0, 1}, 0.5), true},
        {"tracks on smart playlist 1", *tracks, pointIn({1, 0}, 0.5), false},
        {"tracks below the last row", *tracks, pointIn({1, 1}, 1.5), false},
        // Between two playlists the drop goes to the one below.
        {"tracks at the foot of playlist 1", *tracks, pointIn({0, 0}, 0.9), true},
        {"an entry's row on playlist 2", *entryRows, pointIn({0, 1}, 0.5), true},
        {"files on playlist 1", files, pointIn({0, 0}, 0.5), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dragAndDrop(c.data, c.point), c.taken) << c.name;
    drainCollection();
    const auto entry = [](std::int64_t track, int position) {
        return std::to_string(track) + ":" + std::to_string(position);
    };
    // Playlist 1 is unchanged: listed by entry id, its positions are 3, 0, 1, 2.
    EXPECT_EQ(entries(1), entry(c2, 3) + " " + entry(a1, 0) + " " + entry(b1, 1) + " " + entry(a1, 2));
    EXPECT_EQ(entries(2), entry(a2, 0) + " " + entry(g1, 1) + " " + entry(b2, 2) + " " + entry(g1, 3) + " " +
                              entry(b2, 4) + " " + entry(c1, 5));
    // Nine tracks remain, so the refused file drop added no track.
    EXPECT_EQ(column("SELECT count(*) FROM track;"), std::vector<std::string>{"9"});
}

TEST_F(PlaylistSidebarTest, AChangeOfThePlaylistPlayingReconfiguresNoRow) {
    const Containers all{LXPlaylistContainer::playlist(1), LXPlaylistContainer::playlist(2),
                         LXPlaylistContainer::smartPlaylist(1), LXPlaylistContainer::smartPlaylist(2)};
    select({{0, 0}});
    posted.clear();
    // Rows configured again would show their titles in place of the mark.
    for (const LXPlaylistContainer &container : all) {
        shown(container);
        item(container)->textField()->setStringValue("marked");
    }
    // Playback moves from playlist 1 to playlist 2, waiting each time until the player reaches the
    // expected entry.
    controller->playPlaylist(1);
    ASSERT_TRUE(waitUntilPlaying(entryItem(a1, e2)));
    const std::int64_t entry = std::stoll(column("SELECT id FROM playlist_entry WHERE playlist_id = 2;").at(0));
    controller->playPlaylist(2);
    ASSERT_TRUE(waitUntilPlaying(entryItem(a2, entry)));
    settle(*library);
    test_support::runUntilIdle();
    // After both changes, no row's text, the list's order, the selection and the posted list have
    // changed.
    for (const LXPlaylistContainer &container : all)
        EXPECT_EQ(item(container)->textField()->stringValue(), "marked");
    EXPECT_EQ(sidebar->dataSource()->snapshot().itemIdentifiers(), all);
    EXPECT_EQ(sidebar->selectedContainers(), Containers{LXPlaylistContainer::playlist(1)});
    EXPECT_TRUE(posted.empty());
}

} // namespace

// Rules that the editor cannot show (here a comparison of titles that no row offers) are not lost at OK: the
// sheet says so and they stay stored, until the user turns rules on and writes new ones.
TEST_F(PlaylistSidebarTest, RulesTheEditorCannotShowAreKeptUnlessNewOnesAreWritten) {
    // A compound AND around a single comparison of titles. The editor cannot show it in its rows,
    // so opening the editor raises an error, and the edit lambda answers it.
    const auto afterS = foundation::NSCompoundPredicate::andPredicateWithSubpredicates(
        {foundation::NSComparisonPredicate::predicateWithLeftExpression(
            foundation::NSExpression::expressionForKeyPath("title"),
            foundation::NSExpression::expressionForConstantValue(foundation::Value(std::string("S"))),
            foundation::NSComparisonPredicateModifier::direct, foundation::NSPredicateOperatorType::greaterThan)});
    const foundation::Data stored = foundation::NSKeyedArchiver::archivedDataWithRootObject(*afterS).value();
    // The archive is bound as parameter 1 and written straight into smart playlist 1, leaving its
    // other columns alone.
    write([&](vantordb::Database &db) {
        db.prepare("UPDATE smart_playlist SET predicate = ?1 WHERE id = 1;")->bind(stored, 1).execute();
    });
    drainCollection();
    const auto storedPredicate = [&] {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT predicate FROM smart_playlist WHERE id = 1;")->optionalFront<foundation::Data>();
        });
    };
    // Opens the editor on smart playlist 1 and answers it once it shows the record; the error that says the
    // rules cannot be shown is answered.
    const auto edit = [&]() -> std::shared_ptr<RecordingSmartPlaylistEditor> {
        // The answer is primed before the editor opens, for the error about rules it cannot show.
        appkit::TestAnswers::answerNext({});
        sidebar->selectPlaylistContainer(LXPlaylistContainer::smartPlaylist(1), false, true);
        sidebar->editSmartPlaylist();
        const std::shared_ptr<RecordingSmartPlaylistEditor> editor =
            RecordingSmartPlaylistEditor::made.empty() ? nullptr : RecordingSmartPlaylistEditor::made.back();
        // Waits until the editor's view is loaded and shows the record's title. The expectation
        // records a failure without returning, so callers still check for null.
        EXPECT_TRUE(editor && test_support::runUntil([&] {
                        return editor->isViewLoaded() && editor->titleTextField()->stringValue() == "One";
                    }));
        return editor;
    };

    std::shared_ptr<RecordingSmartPlaylistEditor> editor = edit();
    ASSERT_NE(editor, nullptr);
    // The rules are not shown: the predicate editor stays off, and the label saying rules are
    // unshown is visible.
    EXPECT_EQ(editor->enablePredicateEditorButton()->state(), appkit::ControlStateValue::off);
    EXPECT_FALSE(editor->unshownRulesLabel()->isHidden());
    ASSERT_TRUE(editor->okButton()->isEnabled()) << "the limit of 25 allows OK";
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    drainCollection();
    settle(*library);
    // OK with rules off must keep the stored archive exactly.
    EXPECT_EQ(storedPredicate(), stored);

    editor = edit();
    ASSERT_NE(editor, nullptr);
    // Turning rules on and pressing OK writes whatever the editor then holds, which must differ
    // from the stored archive.
    QTest::mouseClick(editor->enablePredicateEditorButton(), Qt::LeftButton);
    ASSERT_EQ(editor->enablePredicateEditorButton()->state(), appkit::ControlStateValue::on);
    QTest::mouseClick(editor->okButton(), Qt::LeftButton);
    drainCollection();
    settle(*library);
    const std::optional<foundation::Data> written = storedPredicate();
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(*written, stored) << "the rules written in the editor replace them";
}
