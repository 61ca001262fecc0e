/*
 * Tests that drive a running library window through its menus and keys. The first test builds four
 * tables of rows, each holding a menu path, an action, a key and a check closure. It walks the
 * real menus with `list` into the same shape and compares them with the tables item for item, in
 * order. It then runs every row's check in table order, choosing Quit last. The rows share state
 * through the fixture, so their order matters: the extras added by Open feed later delete and
 * reload rows, the smart playlist "Four" feeds the playlist-order sort row, and playback started
 * by one Controls row is used by the next. A recording ReplayGain analyzer is swapped in so those
 * rows can be checked by the operation names it records. The second test checks that keys pressed
 * in the track table reach the main menu, while the same keys typed in a text field stay in the
 * field.
 */
#include "tests/app/menus/ShellFixture.h"

#include "app/LXLibraryBrowsers.h"
#include "app/LXPreferences.h"
#include "app/LXReplayGainAnalyzerFactory.h"
#include "app/LXSearchField.h"

#include "import/LXReplayGainAnalyzer.h"
#include "library/LXSmartPlaylist.h"
#include "ui/albums/LXAlbumDetailViewController.h"
#include "ui/artists-playlists/LXArtistDetailViewController.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"
#include "ui/editors/LXSmartPlaylistEditorViewController.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"
#include "ui/tracks/LXSearchResultsViewController.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/TextField.h"

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>

namespace {

using namespace shell_tests;

// One item of a menu as the table lists it: the titles of the menus that lead to it, its action and its key
// (in Qt's portable text; empty for none).
struct Listed {
    // Submenu titles joined by "/", for example "Edit/ReplayGain"; empty for an item placed
    // directly in the walked menu, as in the context menus.
    std::string menu;
    // The selector-style action name, for example "newPlaylist:"; for a submenu that is filled
    // elsewhere, the action given for that submenu in `list`'s filledByOthers.
    std::string action;
    // Qt's portable text for the shortcut, so "Ctrl+Shift+N" compares the same on any locale; an
    // empty string means the item has no key.
    std::string key;
    // Compares all three fields, so EXPECT_EQ over two vectors checks the order of the items as
    // well as their content.
    friend bool operator==(const Listed &, const Listed &) = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print failures; the
// test also calls it to label each row. {"File", "newPlaylist:", ""} prints as "File →
// newPlaylist: → (none)".
void PrintTo(const Listed &listed, std::ostream *os) {
    *os << listed.menu << " → " << listed.action << " → " << (listed.key.empty() ? "(none)" : listed.key);
}

// Turns the item's key combination into portable text, or returns an empty string when there is
// none, which matches the tables' "" entries.
std::string keyText(const appkit::MenuItem &item) {
    const std::optional<QKeyCombination> combination = item.keyCombination();
    return combination ? QKeySequence(*combination).toString(QKeySequence::PortableText).toStdString() : "";
}

// Every item of the menu and of its submenus, in order; a submenu that others fill as it opens (the playlists,
// the browsers' sort keys) is one entry, with the action of its items.
void list(appkit::Menu &menu, const std::string &path, std::vector<Listed> &out,
          const std::vector<std::pair<const appkit::Menu *, std::string>> &filledByOthers) {
    // Depth-first walk, so the output follows the on-screen order: an item comes before the items
    // of a submenu that follows it.
    for (const std::shared_ptr<appkit::MenuItem> &item : menu.items()) {
        // Separators have no action and do not appear in the tables.
        if (item->isSeparatorItem())
            continue;
        // A plain item becomes one entry under the path of the menu that holds it.
        if (!item->hasSubmenu()) {
            out.push_back({path, item->action(), keyText(*item)});
            continue;
        }
        // Paths start without a slash: at the top level the main menu yields "Edit", and one level
        // below it yields "Edit/ReplayGain".
        const std::string inner = path.empty() ? item->submenu()->title() : path + "/" + item->submenu()->title();
        // The match is by submenu pointer identity, not by title, so two submenus with the same
        // title are told apart.
        const auto filled = std::find_if(filledByOthers.begin(), filledByOthers.end(),
                                         [&](const auto &entry) { return entry.first == item->submenu().get(); });
        // A submenu filled by others gives one entry with no key, and its changing contents are
        // not walked.
        if (filled != filledByOthers.end())
            out.push_back({inner, filled->second, ""});
        else
            list(*item->submenu(), inner, out, filledByOthers);
    }
}

// A row of a menu's table, and what choosing it in the running program must do.
struct Row {
    Listed item;
    // Runs with the library window active, because the loop in the first test calls
    // backToLibraryWindow before each check. It reports through GoogleTest assertions; a fatal
    // failure stops every later row.
    std::function<void()> check;
};

// Keeps the rows' order, so a table must list its items exactly in the order the menu shows them.
std::vector<Listed> listedOf(const std::vector<Row> &rows) {
    std::vector<Listed> listed;
    for (const Row &row : rows)
        listed.push_back(row.item);
    return listed;
}

// An analyzer that records the operation asked for and measures nothing.
class RecordingAnalyzer : public LXReplayGainAnalyzer {
public:
    // operations_ refers to the fixture's analyses vector, which must outlive every analyzer the
    // factory makes; the factory lambda in the first test binds it through `this`.
    RecordingAnalyzer(const std::shared_ptr<LXLibrary> &library, std::vector<std::string> &operations)
        : LXReplayGainAnalyzer(library), operations_(operations) {}
    // Each override appends one fixed name, so a check can compare the whole vector and see that
    // exactly one operation of the expected kind ran.
    void analyzeSelectedTracks() override { operations_.push_back("tracks"); }
    void analyzeSelectedTracksAsAlbum() override { operations_.push_back("tracks as album"); }
    void analyzeAlbumsContainingSelectedTracks() override { operations_.push_back("albums"); }

private:
    // A reference, not a copy, so the fixture can see what was recorded.
    std::vector<std::string> &operations_;
};

// Fixture for both tests; it adds menu tables, a focused text field and database helpers on top of
// ShellTest.
class ApplicationMenus : public ShellTest {
protected:
    // field_ is a QPointer: if the field's parent view has already destroyed it, the pointer is
    // null and deleting it does nothing. It is deleted before the base teardown.
    void TearDown() override {
        delete field_;
        ShellTest::TearDown();
    }

    // A text field in the library window's track list, as the browsers have them (a playlist's name), shown
    // with the focus: a key that the field left would go on up the chain to the list's commands (playing or
    // removing its selection) and the main menu.
    appkit::TextField &focusedField(const std::string &text) {
        // Hides any previous field first, so it does not hold the focus while the window is
        // reactivated.
        backToLibraryWindow();
        showTracks();
        // Each call replaces the previous field; a reference returned by an earlier call is
        // dangling after this.
        delete field_;
        // Making the field a child of the track table's view puts it in the responder chain
        // described above, so a key the field does not handle would reach the table's commands.
        field_ = new appkit::TextField(trackTable->view());
        // Gives the field a width of 300 and the height it prefers, so the whole test text is
        // visible and can be edited.
        field_->resize(300, field_->sizeHint().height());
        field_->show();
        // Raised above the table's rows so that clicks and painting reach the field rather than
        // the rows under it.
        field_->raise();
        // EXPECT, not ASSERT, because GoogleTest allows ASSERT only in functions returning void,
        // and this one returns a reference.
        EXPECT_TRUE(window()->makeFirstResponder(field_));
        // The text is set after the field takes the focus, so the caller starts from the state in
        // which the field has been given its content.
        field_->setStringValue(text);
        return *field_;
    }
    // Before each row and after every field check: the next check acts on the library window, not
    // on a field left in it.
    void backToLibraryWindow() {
        if (field_ != nullptr)
            field_->hide();
        EXPECT_TRUE(test_support::activate(window()));
    }

    // The argument is spliced in as it stands, so callers can add a filter, as in "track WHERE
    // title = 'Golf'". count(*) always yields one row, so front() is never applied to an empty
    // result.
    std::int64_t count(const std::string &table) const {
        return collectionColumn("SELECT count(*) FROM " + table + ";").front();
    }
    // Returns an empty string for a track that is no longer in the table, for example after a
    // removal row has run.
    std::string titleOf(std::int64_t track) const {
        const std::vector<std::string> titles =
            collectionColumn<std::string>("SELECT title FROM track WHERE id = " + std::to_string(track) + ";");
        return titles.empty() ? "" : titles.front();
    }
    // The first `count` titles in the order shown, or fewer when fewer tracks are shown; each
    // title costs one query.
    std::vector<std::string> shownTitles(std::size_t count) const {
        std::vector<std::string> titles;
        for (std::int64_t track : shownTracks()) {
            if (titles.size() == count)
                break;
            titles.push_back(titleOf(track));
        }
        return titles;
    }

    // Chooses the item and waits for the effect.
    void chooseAndWait(const std::string &path, const std::string &action, const std::function<bool()> &effect,
                       std::optional<std::int64_t> represented = std::nullopt) {
        // An ASSERT here returns only from this helper, not from the calling check. The loop in
        // the first test then sees HasFatalFailure and stops.
        ASSERT_TRUE(choose(path, action, represented)) << path << " → " << action << " is disabled";
        // Polls for up to 20 seconds because several effects arrive asynchronously, such as
        // imports, playback and database changes.
        EXPECT_TRUE(test_support::runUntil(effect, std::chrono::seconds(20))) << path << " → " << action;
    }

    // Each of these builds one menu's rows in the order that menu shows its items, which listedOf
    // and the comparisons rely on.
    std::vector<Row> mainMenuRows();
    std::vector<Row> trackActionRows();
    std::vector<Row> sortRows();
    std::vector<Row> sidebarRows();

    // The files that Add to Library brings in; the destructive rows remove and rewrite these.
    std::vector<GeneratedTrack> extras{{"Golf", "Zulu Zone", "Zeta Extras", 1},
                                       {"Hazel", "Zulu Zone", "Zeta Extras", 2},
                                       {"Iris", "Zulu Zone", "Zeta Extras", 3},
                                       {"Juniper", "Zulu Zone", "Zeta Extras", 4}};
    // Written by RecordingAnalyzer; each ReplayGain row clears it just before choosing its item,
    // so only that row's call is compared.
    std::vector<std::string> analyses;

private:
    // A QPointer, so it becomes null if the track table's view deletes the field as its parent.
    QPointer<appkit::TextField> field_;
};

// The mode numbers follow from the View rows below: 0 is the album grid, 1 the track table, 2
// artists and 3 playlists.
std::vector<Row> ApplicationMenus::mainMenuRows() {
    const auto mode = [this] { return libraryViewController->windowDisplayMode(); };
    // Captures by value: the returned closure runs long after this function returns.
    // selectAlbumViewMode: starts from 1, must reach 0, and must then be disabled, since the album
    // mode is on screen.
    const auto viewMode = [this, mode](const char *action, std::int64_t from, std::int64_t to) {
        return [this, mode, action, from, to] {
            libraryViewController->setWindowDisplayMode(from, false);
            chooseAndWait("View", action, [&] { return mode() == to; });
            EXPECT_FALSE(choose("View", action)) << "the mode on screen is offered";
        };
    };
    // For Controls items whose only effect is a player state that the predicate reads.
    const auto shuffleOrRepeat = [this](const char *action, std::function<bool()> state) {
        return [this, action, state] { chooseAndWait("Controls", action, state); };
    };
    // Taken once, while the table is built inside runWithLibrary; the rows use this pointer later,
    // when they run.
    LXPlayerController *controller = library->playerController().get();
    // `field` is called again on each poll because the controller may be null until the action
    // creates it. The check waits for it to be presented, dismisses it, then waits until it is no
    // longer presented.
    const auto popover = [this](const char *action, std::function<std::shared_ptr<appkit::ViewController>()> field) {
        return [this, action, field] {
            backToLibraryWindow();
            chooseAndWait("Controls", action, [&] { return field() && field()->presentingViewController(); });
            if (field())
                field()->dismissController(nullptr);
            // The result is not checked: this only gives the dismissal time to finish before the
            // next row.
            test_support::runUntil([&] { return field() && !field()->presentingViewController(); });
        };
    };

    return {
        {{"Lyrafon", "showPreferencesWindow:", "Ctrl+,"},
         [this] {
             // The preferences window is shared, so the same window is closed again after the
             // check, and the library window is reactivated for the rows that follow.
             chooseAndWait("Lyrafon", "showPreferencesWindow:", [] {
                 appkit::Window *preferences = LXPreferencesWindowController::shared()->window();
                 return preferences != nullptr && preferences->isVisible();
             });
             LXPreferencesWindowController::shared()->window()->close();
             backToLibraryWindow();
         }},
        // Checked last, after every other row of every table.
        {{"Lyrafon", "terminate:", "Ctrl+Q"}, [] {}},

        {{"File", "newDocument:", "Ctrl+N"},
         [this] {
             // A new window adds a second window controller; closing it through performClose must
             // bring the count back to one.
             chooseAndWait("File", "newDocument:", [&] { return delegate->windowControllers().size() == 2; });
             delegate->windowControllers().back()->window()->performClose(nullptr);
             EXPECT_TRUE(test_support::runUntil([&] { return delegate->windowControllers().size() == 1; }));
             backToLibraryWindow();
         }},
        {{"File", "newPlaylist:", "Ctrl+Shift+N"},
         [this, mode] {
             // The new playlist must also leave the window in the playlist mode, 3.
             const std::int64_t before = count("playlist");
             chooseAndWait("File", "newPlaylist:", [&] { return count("playlist") == before + 1; });
             EXPECT_EQ(mode(), 3);
         }},
        {{"File", "newSmartPlaylist:", "Ctrl+Alt+N"},
         [this] {
             // The editor is presented over the sidebar. Only when OK is pressed is a
             // smart_playlist row written, and the count check waits for that.
             const std::int64_t before = count("smart_playlist");
             std::shared_ptr<LXSmartPlaylistEditorViewController> editor;
             chooseAndWait("File", "newSmartPlaylist:", [&] {
                 editor = presented<LXSmartPlaylistEditorViewController>(*sidebar());
                 return editor != nullptr;
             });
             ASSERT_NE(editor, nullptr);
             // Filled in as a person does: a title and no rule but a limit of four tracks, the first by title.
             QTest::keyClicks(editor->titleTextField(), "Four");
             // Only turned off when it is on, because a click would toggle it.
             if (editor->enablePredicateEditorButton()->state() == appkit::ControlStateValue::on)
                 editor->enablePredicateEditorButton()->performClick(nullptr);
             editor->enableMaxResultsButton()->performClick(nullptr);
             editor->selectionCriterionPopUpButton()->selectItemWithTag(
                 static_cast<int>(LXSmartPlaylistSelectionCriteria::title));
             // The whole text is selected first, so typing "4" replaces whatever value the field
             // held instead of adding to it.
             editor->maxResultsTextField()->selectAll();
             QTest::keyClicks(editor->maxResultsTextField(), "4");
             ASSERT_TRUE(editor->okButton()->isEnabled());
             editor->okButton()->performClick(nullptr);
             EXPECT_TRUE(test_support::runUntil([&] { return count("smart_playlist") == before + 1; }));
             // The newest smart playlist must read "Four 4 4": its title, its limit of 4, and 4
             // stored entries. The playlist-order sort row later looks this playlist up by its
             // title.
             EXPECT_EQ(
                 collectionColumn<std::string>(
                     "SELECT title || ' ' || maximum_results || ' ' || (SELECT count(*) FROM smart_playlist_entry "
                     "WHERE smart_playlist_id = smart_playlist.id) FROM smart_playlist ORDER BY id DESC LIMIT 1;"),
                 std::vector<std::string>{"Four 4 4"});
         }},
        {{"File", "createPlaylistWithSelection:", ""},
         [this] {
             // Rows 0 and 2 are selected, and the new playlist's entries must equal the tracks of
             // those rows in that order.
             showTracks();
             selectRows({0, 2});
             const std::vector<std::int64_t> selected = tracksOfRows({0, 2});
             const std::int64_t before = count("playlist");
             chooseAndWait("File", "createPlaylistWithSelection:", [&] { return count("playlist") == before + 1; });
             EXPECT_TRUE(test_support::runUntil(
                 [&] { return entriesOf(collectionColumn("SELECT max(id) FROM playlist;").front()) == selected; }));
         }},
        {{"File", "openDocument:", "Ctrl+O"},
         [this] {
             // A folder beside the music folder. Later rows retag files there by name ("Iris.wav",
             // "Juniper.wav"), and remove Golf and Hazel from the library.
             const std::filesystem::path folder = music.parent_path() / "extras";
             std::filesystem::create_directories(folder);
             std::vector<foundation::URL> urls;
             for (const GeneratedTrack &track : extras) {
                 ASSERT_TRUE(writeTaggedFile(folder / track.fileName(), track));
                 urls.push_back(foundation::URL::fileURL((folder / track.fileName()).string()));
             }
             // Queued before the choice, so the open panel is answered with OK and these URLs
             // without a person.
             appkit::TestAnswers::answerNext({.response = appkit::ModalResponses::ok, .urls = urls});
             const std::size_t before = sortedTracks().size();
             // The import is complete when the sorted track list has grown by exactly the four
             // extras.
             chooseAndWait("File", "openDocument:", [&] { return sortedTracks().size() == before + extras.size(); });
         }},
        {{"File/Add to Playlist", "addSelectionToPlaylist:", ""},
         [this] {
             // `represented` picks the submenu item that stands for the "Target" playlist, since
             // the Add to Playlist submenu holds one item per playlist.
             const std::int64_t playlist = makePlaylist("Target");
             showTracks();
             selectRows({1, 3});
             const std::vector<std::int64_t> selected = tracksOfRows({1, 3});
             chooseAndWait(
                 "File/Add to Playlist", "addSelectionToPlaylist:", [&] { return entriesOf(playlist) == selected; },
                 playlist);
         }},
        {{"File", "performClose:", "Ctrl+W"},
         [this] {
             // Opened directly and activated, so the window that Close acts on is the new window,
             // not the library window.
             delegate->newDocument(nullptr);
             ASSERT_EQ(delegate->windowControllers().size(), 2u);
             ASSERT_TRUE(test_support::activate(delegate->windowControllers().back()->window()));
             chooseAndWait("File", "performClose:", [&] { return delegate->windowControllers().size() == 1; });
             // The controller that remains must be the library window's own.
             EXPECT_EQ(delegate->windowControllers().front(), windowController) << "not the key window closed";
             backToLibraryWindow();
             // The last window stays.
             EXPECT_FALSE(choose("File", "performClose:"));
         }},

        {{"Edit", "cut:", "Ctrl+X"},
         [this] {
             appkit::TextField &field = focusedField("Lyrafon");
             // Selects three characters starting at index 4, "fon" in "Lyrafon"; cutting them
             // leaves "Lyra" and puts "fon" on the clipboard.
             field.setSelection(4, 3);
             chooseAndWait("Edit", "cut:", [&] { return field.stringValue() == "Lyra"; });
             EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "fon");
             backToLibraryWindow();
         }},
        {{"Edit", "copy:", "Ctrl+C"},
         [this] {
             appkit::TextField &field = focusedField("Lyrafon");
             // Selects the first four characters, "Lyra", which must be on the clipboard afterward
             // while the field is unchanged.
             field.setSelection(0, 4);
             chooseAndWait("Edit", "copy:", [&] { return QGuiApplication::clipboard()->text() == "Lyra"; });
             backToLibraryWindow();
         }},
        {{"Edit", "paste:", "Ctrl+V"},
         [this] {
             // The clipboard is set before the field exists, and the cursor goes to the end
             // without a selection, so pasting appends "fon" to "Lyra".
             QGuiApplication::clipboard()->setText("fon");
             appkit::TextField &field = focusedField("Lyra");
             field.end(false);
             chooseAndWait("Edit", "paste:", [&] { return field.stringValue() == "Lyrafon"; });
             backToLibraryWindow();
         }},
        {{"Edit", "delete:", "Del"},
         [this] {
             appkit::TextField &field = focusedField("Lyrafon");
             // With "Lyra" selected, delete: removes the selection and leaves "fon".
             field.setSelection(0, 4);
             chooseAndWait("Edit", "delete:", [&] { return field.stringValue() == "fon"; });
             backToLibraryWindow();
             // In a list: the selected track leaves the library behind the alert.
             showTracks();
             // Golf is one of the extras that Open brought in.
             const std::int64_t golf = trackNamed("Golf");
             selectRows({rowOf(golf)});
             // Queued so that the removal alert is answered without a person; the track then
             // leaves the database.
             appkit::TestAnswers::answerNext({});
             chooseAndWait("Edit", "delete:", [&] { return count("track WHERE title = 'Golf'") == 0; });
             // The last presentation is this row's alert, and its message must be the question
             // about removing the selected track.
             ASSERT_FALSE(appkit::TestAnswers::presentations().empty());
             EXPECT_EQ(appkit::TestAnswers::presentations().back().messageText,
                       "Do you want to remove the selected track from the library?");
         }},
        {{"Edit", "selectAll:", "Ctrl+A"},
         [this] {
             appkit::TextField &field = focusedField("Lyrafon");
             // In a field, Select All selects the field's text; in the track table it selects
             // every shown row, starting from one selected row.
             chooseAndWait("Edit", "selectAll:", [&] { return field.selectedText() == "Lyrafon"; });
             backToLibraryWindow();
             showTracks();
             selectRows({0});
             chooseAndWait("Edit", "selectAll:", [&] {
                 return table().numberOfSelectedRows() == static_cast<int>(shownTracks().size());
             });
         }},
        {{"Edit", "performFindPanelAction:", "Ctrl+F"},
         [this] {
             showTracks();
             chooseAndWait("Edit", "performFindPanelAction:", [] {
                 return dynamic_cast<LXSearchField *>(QApplication::focusWidget()) != nullptr;
             });
             // Gives the focus back to the table so the search field does not receive the next
             // rows' keys.
             table().setFocus();
         }},
        {{"Edit", "editMetadata:", "Ctrl+I"},
         [this] {
             showTracks();
             selectRows({2});
             const std::int64_t track = tracksOfRows({2}).front();
             std::shared_ptr<LXTrackMetadataEditorViewController> editor;
             chooseAndWait("Edit", "editMetadata:", [&] {
                 editor = presented<LXTrackMetadataEditorViewController>(*trackTable);
                 return editor != nullptr;
             });
             ASSERT_NE(editor, nullptr);
             // For a single track, the editor's fragment is just that track's id as text.
             EXPECT_EQ(editor->trackIDsSQLFragment(), std::to_string(track));
             editor->cancelAction(nullptr);
             // The row waits until the editor has gone, so the next row does not find a presented
             // controller.
             EXPECT_TRUE(test_support::runUntil([&] { return trackTable->presentedViewControllers().empty(); }));
         }},
        {{"Edit", "reloadMetadata:", ""},
         [this] {
             showTracks();
             const std::int64_t iris = trackNamed("Iris");
             // The file is retagged on disk before the choice, so only a reread can produce the
             // new title.
             ASSERT_TRUE(
                 retagFile(music.parent_path() / "extras" / "Iris.wav", "Iris Reread", "Zulu Zone", "Zeta Extras", 3));
             selectRows({rowOf(iris)});
             chooseAndWait("Edit", "reloadMetadata:", [&] { return titleOf(iris) == "Iris Reread"; });
         }},
        {{"Edit", "showSelectedTrackInFinder:", "Ctrl+Shift+R"},
         [this] {
             std::vector<foundation::URL> shown;
             // Replaces the workspace's select-file handler so that each request is recorded
             // instead of shown.
             appkit::Workspace::shared().setSelectFileHandler(
                 [&](const foundation::URL &url) { shown.push_back(url); });
             showTracks();
             selectRows({rowOf(trackNamed("Cedar")), rowOf(trackNamed("Dune"))});
             // With two tracks selected the item must be disabled, and no request is made.
             EXPECT_FALSE(choose("Edit", "showSelectedTrackInFinder:")) << "offered for two tracks";
             selectRows({rowOf(trackNamed("Cedar"))});
             chooseAndWait("Edit", "showSelectedTrackInFinder:", [&] { return !shown.empty(); });
             ASSERT_EQ(shown.size(), 1u);
             // With one track selected, exactly one request is made, for Cedar's file in the music
             // folder.
             EXPECT_EQ(std::filesystem::path(shown.front().path()), music / "Cedar.wav");
             // Puts the default handler back so later code does not call into this row's locals.
             appkit::Workspace::shared().setSelectFileHandler(nullptr);
         }},
        {{"Edit/ReplayGain", "analyzeReplayGainForSelectedTracks:", ""},
         [this] {
             showTracks();
             selectRows({0});
             analyses.clear();
             chooseAndWait("Edit/ReplayGain", "analyzeReplayGainForSelectedTracks:", [&] {
                 return analyses == std::vector<std::string>{"tracks"};
             });
         }},
        {{"Edit/ReplayGain", "analyzeReplayGainForSelectedTracksAsAlbum:", ""},
         [this] {
             showTracks();
             selectRows({0});
             // A one-track selection does not enable the album analysis; two selected tracks do.
             EXPECT_FALSE(choose("Edit/ReplayGain", "analyzeReplayGainForSelectedTracksAsAlbum:"))
                 << "an album of one track";
             selectRows({0, 1});
             analyses.clear();
             chooseAndWait("Edit/ReplayGain", "analyzeReplayGainForSelectedTracksAsAlbum:", [&] {
                 return analyses == std::vector<std::string>{"tracks as album"};
             });
         }},
        {{"Edit/ReplayGain", "analyzeReplayGainForAlbumsContainingSelectedTracks:", ""},
         [this] {
             showTracks();
             selectRows({1});
             analyses.clear();
             chooseAndWait("Edit/ReplayGain", "analyzeReplayGainForAlbumsContainingSelectedTracks:", [&] {
                 return analyses == std::vector<std::string>{"albums"};
             });
         }},
        {{"Edit/Sort By", "(the browser's)", ""},
         [this] {
             // As the track table appears (the window of the New Window row had its album grid appear last).
             libraryViewController->setWindowDisplayMode(0, false);
             showTracks();
             // Both menus are updated so that validation sets the Sort By item's enabled state and
             // submenu for the view now shown.
             mainMenu().update();
             appkit::Menu *edit = menuAt("Edit");
             ASSERT_NE(edit, nullptr);
             edit->update();
             const std::shared_ptr<appkit::MenuItem> sortBy = edit->itemWithTitle("Sort By");
             ASSERT_NE(sortBy, nullptr);
             EXPECT_TRUE(sortBy->isEnabled());
             // The submenu must be the very object that the library view controller holds for
             // track sorting, not a copy.
             EXPECT_EQ(sortBy->submenu(), libraryViewController->trackSortingActionsSubmenu());
         }},

        {{"View", "selectAlbumViewMode:", "Ctrl+1"}, viewMode("selectAlbumViewMode:", 1, 0)},
        {{"View", "selectTrackViewMode:", "Ctrl+2"}, viewMode("selectTrackViewMode:", 0, 1)},
        {{"View", "selectArtistViewMode:", "Ctrl+3"}, viewMode("selectArtistViewMode:", 1, 2)},
        {{"View", "selectPlaylistViewMode:", "Ctrl+4"}, viewMode("selectPlaylistViewMode:", 1, 3)},
        {{"View", "showPlaySequenceOriginAndSelectNowPlaying:", "Ctrl+L"},
         [this, mode] {
             showTracks();
             const std::int64_t dune = trackNamed("Dune");
             // Starts Dune from the sorted tracks; then row 0 is selected and the album mode is
             // shown, so the item has to switch the view and move the selection itself.
             library->playerController()->playSortedTracks(dune);
             ASSERT_TRUE(waitUntilPlaying(dune));
             selectRows({0});
             libraryViewController->setWindowDisplayMode(0, false);
             chooseAndWait("View", "showPlaySequenceOriginAndSelectNowPlaying:", [&] {
                 // The item must return to the track table (mode 1) and select only Dune's row.
                 return mode() == 1 && table().selectedRowIndexes() == appkit::IndexSet{rowOf(dune)};
             });
         }},
        {{"View", "selectNowPlaying:", "Ctrl+Shift+L"},
         [this] {
             showTracks();
             const std::int64_t elm = trackNamed("Elm");
             // Same as the previous row, but the track table stays on screen; only the selection
             // has to move to Elm.
             library->playerController()->playSortedTracks(elm);
             ASSERT_TRUE(waitUntilPlaying(elm));
             selectRows({0});
             chooseAndWait("View", "selectNowPlaying:", [&] {
                 return table().selectedRowIndexes() == appkit::IndexSet{rowOf(elm)};
             });
         }},
        {{"View", "showDetail:", ""},
         [this, mode] {
             libraryViewController->setWindowDisplayMode(0, false);
             LXSearchField *field = nullptr;
             // Searches every widget of the window and keeps the last LXSearchField found.
             for (QWidget *widget : window()->findChildren<QWidget *>()) {
                 if (auto *found = dynamic_cast<LXSearchField *>(widget))
                     field = found;
             }
             ASSERT_NE(field, nullptr);
             window()->makeFirstResponder(field);
             // Typing fills the search popover; its results controller holds the matches once the
             // data source has at least one item.
             QTest::keyClicks(field, "Cedar");
             auto results = std::dynamic_pointer_cast<LXSearchResultsViewController>(
                 field->popover() ? field->popover()->contentViewController() : nullptr);
             ASSERT_NE(results, nullptr);
             ASSERT_TRUE(test_support::runUntil(
                 [&] { return results->dataSource() && results->dataSource()->snapshot().numberOfItems() > 0; }));
             // Down at the end of the text takes the focus into the results, on the first one.
             QTest::keyClick(field, Qt::Key_Down);
             ASSERT_EQ(results->collectionView()->selectionIndexPaths().size(), 1u);
             const std::int64_t cedar = trackNamed("Cedar");
             // trackTable->tableView() is tested before table() is used, so the predicate reads no
             // table until the track view exists.
             chooseAndWait("View", "showDetail:", [&] {
                 return mode() == 1 && trackTable->tableView() != nullptr &&
                        table().selectedRowIndexes() == appkit::IndexSet{rowOf(cedar)};
             });
         }},

        {{"Controls", "playSelection:", "Return"},
         [this] {
             showTracks();
             const std::int64_t amber = trackNamed("Amber");
             selectRows({rowOf(amber)});
             chooseAndWait("Controls", "playSelection:", [&] { return playingTrack() == amber; });
             // Chosen from the track table, the play sequence's origin is the sorted track list.
             EXPECT_EQ(library->playerController()->playSequenceOrigin(), LXPlaySequenceOrigin::sortedTracks());
         }},
        {{"Controls", "playPause:", "Space"},
         [this] {
             // Relies on the previous row's playback still running.
             ASSERT_TRUE(test_support::runUntil([&] { return player().isPlaying(); }));
             // One item toggles between paused and playing, so it is chosen twice and both states
             // are checked.
             chooseAndWait("Controls", "playPause:", [&] { return player().isPaused(); });
             chooseAndWait("Controls", "playPause:", [&] { return player().isPlaying(); });
         }},
        {{"Controls", "stop:", "Ctrl+."},
         [this] { chooseAndWait("Controls", "stop:", [&] { return player().isStopped(); }); }},
        {{"Controls", "playNextTrack:", "Ctrl+Right"},
         [this] {
             showTracks();
             const std::vector<std::int64_t> order = shownTracks();
             // The first shown track is played from the sorted list, so Next must reach the second
             // shown track.
             library->playerController()->playSortedTracks(order[0]);
             ASSERT_TRUE(waitUntilPlaying(order[0]));
             chooseAndWait("Controls", "playNextTrack:", [&] { return playingTrack() == order[1]; });
         }},
        {{"Controls", "playPreviousTrack:", "Ctrl+Left"},
         [this] {
             const std::vector<std::int64_t> order = shownTracks();
             // Relies on the previous row having left the second track playing, and on the shown
             // order being unchanged.
             ASSERT_EQ(playingTrack(), order[1]);
             chooseAndWait("Controls", "playPreviousTrack:", [&] { return playingTrack() == order[0]; });
         }},
        {{"Controls", "seekForward:", "Alt+Right"},
         [this] {
             const std::int64_t cedar = trackNamed("Cedar");
             library->playerController()->playTrack(cedar);
             ASSERT_TRUE(waitUntilPlaying(cedar));
             // A missing current time counts as 0. The seek must move forward by at least 2.5
             // seconds.
             const double before = player().currentTime().value_or(0);
             chooseAndWait("Controls",
                           "seekForward:", [&] { return player().currentTime().value_or(0) >= before + 2.5; });
         }},
        {{"Controls", "seekBackward:", "Alt+Left"},
         [this] {
             // Relies on Cedar still playing from the previous row.
             const double before = player().currentTime().value_or(0);
             chooseAndWait("Controls",
                           "seekBackward:", [&] { return player().currentTime().value_or(before) < before - 1.0; });
             // Stopped so that later rows start from a stopped player.
             player().stop();
         }},
        {{"Controls", "enableShuffle:", ""},
         shuffleOrRepeat("enableShuffle:", [controller] { return controller->isShuffling(); })},
        {{"Controls", "disableShuffle:", ""},
         shuffleOrRepeat("disableShuffle:", [controller] { return !controller->isShuffling(); })},
        {{"Controls", "shuffleByTrack:", ""},
         [this, controller] {
             // By-album is chosen first, so that choosing by-track changes the mode from another
             // mode rather than leaving it as it is.
             chooseAndWait("Controls", "shuffleByAlbum:", [] { return true; });
             chooseAndWait("Controls", "shuffleByTrack:", [&] {
                 return controller->shuffleMode() == LXPlayerShuffleMode::byTrack;
             });
         }},
        {{"Controls", "shuffleByAlbum:", ""},
         shuffleOrRepeat("shuffleByAlbum:",
                         [controller] { return controller->shuffleMode() == LXPlayerShuffleMode::byAlbum; })},
        {{"Controls", "shuffleByArtist:", ""},
         shuffleOrRepeat("shuffleByArtist:",
                         [controller] { return controller->shuffleMode() == LXPlayerShuffleMode::byArtist; })},
        {{"Controls", "repeatOff:", ""},
         [this, controller] {
             // Repeat All is chosen first, so that choosing Off changes the repeat mode from
             // another mode.
             chooseAndWait("Controls", "repeatAll:", [] { return true; });
             chooseAndWait("Controls",
                           "repeatOff:", [&] { return controller->repeatMode() == LXPlayerRepeatMode::off; });
         }},
        {{"Controls", "repeatAll:", ""},
         shuffleOrRepeat("repeatAll:", [controller] { return controller->repeatMode() == LXPlayerRepeatMode::all; })},
        {{"Controls", "repeatOne:", ""},
         shuffleOrRepeat("repeatOne:", [controller] { return controller->repeatMode() == LXPlayerRepeatMode::one; })},
        {{"Controls", "increaseDigitalVolume:", "Ctrl+Up"},
         [this] {
             // Starts from 0.5 so that an increase is visible. The next row lowers the volume from
             // whatever this row leaves.
             player().setDigitalVolume(0.5f);
             chooseAndWait("Controls", "increaseDigitalVolume:", [&] { return player().digitalVolume() > 0.5f; });
         }},
        {{"Controls", "decreaseDigitalVolume:", "Ctrl+Down"},
         [this] {
             const float before = player().digitalVolume();
             chooseAndWait("Controls", "decreaseDigitalVolume:", [&] { return player().digitalVolume() < before; });
         }},
        {{"Controls", "toggleDigitalVolumeMute:", ""},
         [this] {
             // Toggled twice, so the row ends with the mute state it started with.
             const bool before = player().digitalVolumeMuted();
             chooseAndWait("Controls",
                           "toggleDigitalVolumeMute:", [&] { return player().digitalVolumeMuted() != before; });
             chooseAndWait("Controls",
                           "toggleDigitalVolumeMute:", [&] { return player().digitalVolumeMuted() == before; });
         }},
        {{"Controls", "increaseDeviceVolume:", "Ctrl+Shift+Up"},
         [this] {
             // Without device volume control the item must be disabled, and the row ends.
             if (!player().hasDeviceVolumeControl()) {
                 EXPECT_FALSE(choose("Controls", "increaseDeviceVolume:"));
                 return;
             }
             player().setDeviceVolume(0.5f);
             chooseAndWait("Controls", "increaseDeviceVolume:", [&] { return player().deviceVolume() > 0.5f; });
         }},
        {{"Controls", "decreaseDeviceVolume:", "Ctrl+Shift+Down"},
         [this] {
             if (!player().hasDeviceVolumeControl()) {
                 EXPECT_FALSE(choose("Controls", "decreaseDeviceVolume:"));
                 return;
             }
             const float before = player().deviceVolume();
             chooseAndWait("Controls", "decreaseDeviceVolume:", [&] { return player().deviceVolume() < before; });
         }},
        {{"Controls", "toggleDeviceVolumeMute:", ""},
         [this] {
             // Returns quietly when the item is disabled. Otherwise this first choice has already
             // toggled, and the second choice must change the state again, back to where it began.
             if (!choose("Controls", "toggleDeviceVolumeMute:"))
                 return;
             const bool muted = player().deviceVolumeMuted();
             chooseAndWait("Controls",
                           "toggleDeviceVolumeMute:", [&] { return player().deviceVolumeMuted() != muted; });
         }},
        {{"Controls", "displayVolumeControls:", ""},
         popover("displayVolumeControls:", [this] { return libraryViewController->volumeControlViewController(); })},
        {{"Controls", "displayPlayerSettings:", ""},
         popover("displayPlayerSettings:", [this] { return libraryViewController->playerSettingsViewController(); })},
        {{"Controls", "displayEqualizerControls:", ""},
         popover("displayEqualizerControls:",
                 [this] { return libraryViewController->equalizerControlViewController(); })},
        {{"Controls", "displayNowPlaying:", ""},
         [this, popover] {
             // Playback is started first, and the popover closure is built and run at once.
             const std::int64_t fern = trackNamed("Fern");
             library->playerController()->playTrack(fern);
             ASSERT_TRUE(waitUntilPlaying(fern));
             popover("displayNowPlaying:", [this] { return libraryViewController->nowPlayingViewController(); })();
             player().stop();
         }},
    };
}

// The track actions menu over the track table; each item acts on the row clicked, the selection elsewhere.
std::vector<Row> ApplicationMenus::trackActionRows() {
    // Each row selects one row (or rows 0 and 1) and chooses for a different row, so the item must
    // act on the clicked row, not on the selection.
    return {
        {{"", "playTrackContextualAction:", ""},
         [this] {
             showTracks();
             selectRows({0});
             const std::int64_t fern = trackNamed("Fern");
             ASSERT_TRUE(chooseForRow(rowOf(fern), "playTrackContextualAction:"));
             EXPECT_TRUE(waitUntilPlaying(fern));
             // The origin is the single clicked track, not the sorted list.
             EXPECT_EQ(library->playerController()->playSequenceOrigin(), LXPlaySequenceOrigin::track(fern));
             player().stop();
         }},
        {{"Add to Playlist", "addTrackToPlaylistContextualAction:", ""},
         [this] {
             const std::int64_t playlist = makePlaylist("Clicked");
             showTracks();
             selectRows({0});
             const std::int64_t elm = trackNamed("Elm");
             ASSERT_TRUE(chooseForRow(rowOf(elm), "addTrackToPlaylistContextualAction:", playlist));
             // The playlist must hold Elm alone, the clicked row, and not the selected row 0.
             EXPECT_TRUE(test_support::runUntil([&] { return entriesOf(playlist) == std::vector{elm}; }));
         }},
        {{"", "editTrackMetadataContextualAction:", ""},
         [this] {
             showTracks();
             selectRows({0, 1});
             const std::int64_t dune = trackNamed("Dune");
             ASSERT_TRUE(chooseForRow(rowOf(dune), "editTrackMetadataContextualAction:"));
             std::shared_ptr<LXTrackMetadataEditorViewController> editor;
             ASSERT_TRUE(test_support::runUntil([&] {
                 editor = presented<LXTrackMetadataEditorViewController>(*trackTable);
                 return editor != nullptr;
             }));
             // The editor covers only Dune, and the selection of rows 0 and 1 stays as it was.
             EXPECT_EQ(editor->trackIDsSQLFragment(), std::to_string(dune));
             EXPECT_EQ(table().selectedRowIndexes(), (appkit::IndexSet{0, 1}));
             editor->cancelAction(nullptr);
             EXPECT_TRUE(test_support::runUntil([&] { return trackTable->presentedViewControllers().empty(); }));
         }},
        {{"", "reloadTrackMetadataContextualAction:", ""},
         [this] {
             showTracks();
             selectRows({0});
             const std::int64_t juniper = trackNamed("Juniper");
             // Juniper is one of the extras, retagged on disk before the reread.
             ASSERT_TRUE(retagFile(music.parent_path() / "extras" / "Juniper.wav", "Juniper Reread", "Zulu Zone",
                                   "Zeta Extras", 4));
             ASSERT_TRUE(chooseForRow(rowOf(juniper), "reloadTrackMetadataContextualAction:"));
             EXPECT_TRUE(test_support::runUntil([&] { return titleOf(juniper) == "Juniper Reread"; },
                                                std::chrono::seconds(20)));
         }},
        {{"", "showTrackInFinderContextualAction:", ""},
         [this] {
             std::vector<foundation::URL> shown;
             appkit::Workspace::shared().setSelectFileHandler(
                 [&](const foundation::URL &url) { shown.push_back(url); });
             showTracks();
             selectRows({0});
             // Birch is the clicked row; the recorded file must be Birch's, while row 0 stays
             // selected.
             ASSERT_TRUE(chooseForRow(rowOf(trackNamed("Birch")), "showTrackInFinderContextualAction:"));
             EXPECT_TRUE(test_support::runUntil([&] { return !shown.empty(); }));
             if (!shown.empty()) {
                 EXPECT_EQ(std::filesystem::path(shown.front().path()), music / "Birch.wav");
             }
             appkit::Workspace::shared().setSelectFileHandler(nullptr);
         }},
        {{"", "deleteTrackContextualAction:", ""},
         [this] {
             showTracks();
             selectRows({0});
             const std::size_t alerts = appkit::TestAnswers::presentations().size();
             ASSERT_TRUE(chooseForRow(rowOf(trackNamed("Hazel")), "deleteTrackContextualAction:"));
             EXPECT_TRUE(test_support::runUntil([&] { return count("track WHERE title = 'Hazel'") == 0; }));
             // The contextual removal of Hazel must happen without adding a new alert
             // presentation.
             EXPECT_EQ(appkit::TestAnswers::presentations().size(), alerts) << "the contextual removal asked";
         }},
    };
}

// The sorting submenu, in the track table (Edit ▸ Sort By shows it there) and in a smart playlist's table.
std::vector<Row> ApplicationMenus::sortRows() {
    // Each action is paired with the raw value of the column it sorts by; the test compares these
    // with LXTrackSortColumnRawValue. The list order is the submenu's order.
    const std::vector<std::pair<const char *, const char *>> keys = {
        {"sortTracksByTitle:", "title"},
        {"sortTracksByArtist:", "artist_name"},
        {"sortTracksByAlbum:", "album_title"},
        {"sortTracksByAlbumArtist:", "album_artist_name"},
        {"sortTracksByTrack:", "track_number"},
        {"sortTracksByDisc:", "disc_number"},
        {"sortTracksByDuration:", "duration"},
        {"sortTracksByFormatName:", "format_name"},
        {"sortTracksByDateAdded:", "date_added"},
        {"sortTracksByFirstPlayed:", "first_played"},
        {"sortTracksByLastPlayed:", "last_played"},
        {"sortTracksByPlayCount:", "play_count"},
        {"sortTracksByLastSkipped:", "last_skipped"},
        {"sortTracksBySkipCount:", "skip_count"},
        {"sortTracksByGenre:", "genre_name"},
        {"sortTracksByComposer:", "composer_name"},
        {"sortTracksByChannelCount:", "channel_count"},
        {"sortTracksByBitDepth:", "bit_depth"},
        {"sortTracksBySampleRate:", "sample_rate"},
        {"sortTracksByBitrate:", "bitrate"},
        {"sortTracksByBPM:", "beats_per_minute"},
        {"sortTracksByRating:", "rating"},
    };
    std::vector<Row> rows;
    // In the track table the playlist order is disabled; the row then moves to the smart playlist
    // "Four" made by an earlier row.
    rows.push_back({{"", "sortTracksByPlaylistOrder:", ""}, [this] {
                        showTracks();
                        EXPECT_FALSE(choose("Edit/Sort By", "sortTracksByPlaylistOrder:"))
                            << "the playlist order is offered in the track table";
                        // A smart playlist of four tracks: sorted by artist from the menu, then back in its own
                        // order.
                        const std::int64_t smart =
                            collectionColumn("SELECT max(id) FROM smart_playlist WHERE title = 'Four';").front();
                        // The smart playlist's own order is its entries by id; four entries are
                        // expected from the limit set when it was made.
                        const std::vector<std::int64_t> ownOrder =
                            collectionColumn("SELECT track_id FROM smart_playlist_entry WHERE smart_playlist_id = " +
                                             std::to_string(smart) + " ORDER BY id;");
                        ASSERT_EQ(ownOrder.size(), 4u);
                        // Kept to show at the end that sorting the smart playlist did not change
                        // the track table's order.
                        const LXTrackSortOrder trackOrder = library->trackSortOrder();
                        libraryViewController->setWindowDisplayMode(3, false);
                        // Once the collection's change has reached the list.
                        const LXPlaylistContainer container = LXPlaylistContainer::smartPlaylist(smart);
                        ASSERT_TRUE(test_support::runUntil([&] {
                            // Selected again on each poll until the selection holds.
                            sidebar()->selectPlaylistContainer(container, false, true);
                            return sidebar()->selectedContainers() == std::vector{container};
                        }));
                        std::shared_ptr<LXSmartPlaylistDetailViewController> detail;
                        // Reads the identifiers that the smart playlist's detail shows, or an
                        // empty list while the detail or its data source is missing.
                        const auto rows = [&] {
                            detail = std::dynamic_pointer_cast<LXSmartPlaylistDetailViewController>(playlistDetail());
                            return detail && detail->dataSource() ? detail->dataSource()->snapshot().itemIdentifiers()
                                                                  : std::vector<std::int64_t>{};
                        };
                        ASSERT_TRUE(test_support::runUntil([&] { return rows() == ownOrder; }))
                            << testing::PrintToString(rows()) << " shown, " << testing::PrintToString(ownOrder)
                            << " in the smart playlist; detail " << (detail != nullptr);
                        // The detail's table takes the focus, and the menu is updated, so Sort By
                        // acts on the smart playlist rather than on the track table.
                        detail->tableView()->setFocus();
                        mainMenu().update();
                        chooseAndWait("Edit/Sort By", "sortTracksByArtist:", [&] {
                            // Sorting by artist must change the smart playlist's own sort order
                            // and show an order different from its entries' order.
                            return library->smartPlaylistTrackSortOrder().sortColumn == LXTrackSortColumn::artist &&
                                   rows() != ownOrder;
                        });
                        chooseAndWait("Edit/Sort By", "sortTracksByPlaylistOrder:", [&] {
                            // The playlist order must restore the entries' order; the table then
                            // shows no sort descriptors.
                            return library->smartPlaylistTrackSortOrder().sortColumn ==
                                       LXTrackSortColumn::smartPlaylist &&
                                   rows() == ownOrder;
                        });
                        EXPECT_TRUE(detail->tableView()->sortDescriptors().empty());
                        EXPECT_EQ(library->trackSortOrder(), trackOrder) << "the track table's order changed too";
                    }});
    for (const auto &[action, key] : keys) {
        rows.push_back(
            {{"", action, ""}, [this, action, key] {
                 showTracks();
                 // From another key, since the one in force is not offered again.
                 const bool byTitle = std::string(key) == "title";
                 // Starts from another key, ascending: artist for the title row, title for every
                 // other row.
                 library->setTrackSortOrder({byTitle ? LXTrackSortColumn::artist : LXTrackSortColumn::title, true});
                 // Waits until the table shows the library's order, so the choice below starts
                 // from a settled list.
                 ASSERT_TRUE(test_support::runUntil([&] { return shownTracks() == sortedTracks(); }));
                 table().setFocus();
                 chooseAndWait("Edit/Sort By", action, [&] {
                     // For "sortTracksByBPM:" the column's raw value must become
                     // "beats_per_minute", and the shown list must again match the sorted one.
                     return LXTrackSortColumnRawValue(library->trackSortOrder().sortColumn) == key &&
                            shownTracks() == sortedTracks();
                 });
                 // Choosing a key keeps the ascending direction that the start order set.
                 EXPECT_TRUE(library->trackSortOrder().ascending);
                 if (std::string(key) == "artist_name") {
                     // Only the artist key is also checked against known titles, the first six of
                     // the generated library.
                     EXPECT_EQ(shownTitles(6),
                               (std::vector<std::string>{"Birch", "Fern", "Dune", "Cedar", "Amber", "Elm"}));
                 }
             }});
    }
    rows.push_back({{"", "sortTracksAscending:", ""}, [this] {
                        showTracks();
                        // Starts by artist descending, so ascending is a change. By artist
                        // ascending, the first two titles are Birch and Fern.
                        library->setTrackSortOrder({LXTrackSortColumn::artist, false});
                        ASSERT_TRUE(test_support::runUntil([&] { return shownTracks() == sortedTracks(); }));
                        table().setFocus();
                        chooseAndWait("Edit/Sort By", "sortTracksAscending:", [&] {
                            return library->trackSortOrder().ascending && shownTracks() == sortedTracks();
                        });
                        EXPECT_EQ(shownTitles(2), (std::vector<std::string>{"Birch", "Fern"}));
                    }});
    rows.push_back({{"", "sortTracksDescending:", ""}, [this] {
                        showTracks();
                        table().setFocus();
                        // Relies on the previous row leaving artist ascending; that direction is
                        // in force and must be disabled.
                        EXPECT_FALSE(choose("Edit/Sort By", "sortTracksAscending:")) << "the direction in force";
                        chooseAndWait("Edit/Sort By", "sortTracksDescending:", [&] {
                            return !library->trackSortOrder().ascending && shownTracks() == sortedTracks();
                        });
                        EXPECT_EQ(library->trackSortOrder().sortColumn, LXTrackSortColumn::artist);
                        // The order in force is checked, and only it.
                        appkit::Menu &sorting = *libraryViewController->trackSortingActionsSubmenu();
                        sorting.update();
                        std::vector<std::string> checked;
                        for (const std::shared_ptr<appkit::MenuItem> &item : sorting.items()) {
                            if (item->state() == appkit::ControlStateValue::on && !item->isHidden())
                                checked.push_back(item->action());
                        }
                        EXPECT_EQ(checked, (std::vector<std::string>{"sortTracksByArtist:", "sortTracksDescending:"}));
                        const std::vector<std::string> titles = shownTitles(shownTracks().size());
                        // At least six titles are needed so the last two can be read from the end.
                        ASSERT_GE(titles.size(), 6u);
                        // Descending reverses the ascending order, so Birch and Fern, first
                        // before, now come last.
                        EXPECT_EQ(std::vector<std::string>(titles.end() - 2, titles.end()),
                                  (std::vector<std::string>{"Birch", "Fern"}));
                    }});
    return rows;
}

// The playlist sidebar's menu, over a playlist or smart playlist that is right-clicked.
std::vector<Row> ApplicationMenus::sidebarRows() {
    // Returns whether the action could be chosen from the sidebar menu over the container; the
    // rows use false for an item that is not offered.
    const auto chooseOver = [this](LXPlaylistContainer container, const std::string &action) {
        // The sidebar is reached in the playlist mode, 3.
        libraryViewController->setWindowDisplayMode(3, false);
        LXPlaylistViewController &list = *sidebar();
        // Once the collection's change has reached the list.
        EXPECT_TRUE(test_support::runUntil([&] {
            // Selected again on each poll, until the selection holds.
            list.selectPlaylistContainer(container, false, true);
            return list.selectedContainers() == std::vector{container};
        }));
        // The index path of the single selected container, used to find its item on screen.
        const appkit::IndexPath path = *list.collectionView()->selectionIndexPaths().begin();
        // Once the item is laid out where it shows.
        std::shared_ptr<appkit::CollectionViewItem> item;
        EXPECT_TRUE(test_support::runUntil([&] {
            item = list.collectionView()->itemAtIndexPath(path);
            return item != nullptr && item->view()->isVisible();
        }));
        // Lets pending layout and events settle before the click.
        test_support::runUntilIdle();
        if (item == nullptr)
            return false;
        // Right-clicks the centre of the item, mapped into the window's coordinates.
        pressRight(item->view()->mapTo(window(), item->view()->rect().center()));
        appkit::Menu &menu = *list.collectionView()->menu();
        EXPECT_TRUE(menu.qmenu()->isVisible()) << "the sidebar's menu did not open";
        // Over the selected playlist's title too, which a left click would start to rename.
        EXPECT_EQ(dynamic_cast<appkit::TextField *>(QApplication::focusWidget()), nullptr)
            << "the title took the focus";
        // The predicate reports when the collection view no longer holds a clicked index path.
        return chooseInContextMenu(
            menu, [&] { return !list.collectionView()->clickedIndexPath(); }, menu, action);
    };
    return {
        {{"", "newPlaylist:", ""},
         [this, chooseOver] {
             // A fresh playlist to click over; choosing New Playlist from its menu must add one
             // more playlist.
             const std::int64_t playlist = makePlaylist("Sidebar");
             const std::int64_t before = count("playlist");
             ASSERT_TRUE(chooseOver(LXPlaylistContainer::playlist(playlist), "newPlaylist:"));
             EXPECT_TRUE(test_support::runUntil([&] { return count("playlist") == before + 1; }));
         }},
        {{"", "newSmartPlaylist:", ""},
         [this, chooseOver] {
             // The newest playlist is clicked; the editor that opens is cancelled, and the row
             // waits until it has gone.
             const std::int64_t playlist = collectionColumn("SELECT max(id) FROM playlist;").front();
             ASSERT_TRUE(chooseOver(LXPlaylistContainer::playlist(playlist), "newSmartPlaylist:"));
             std::shared_ptr<LXSmartPlaylistEditorViewController> editor;
             ASSERT_TRUE(test_support::runUntil([&] {
                 editor = presented<LXSmartPlaylistEditorViewController>(*sidebar());
                 return editor != nullptr;
             }));
             editor->cancelButton()->performClick(nullptr);
             EXPECT_TRUE(test_support::runUntil([&] { return sidebar()->presentedViewControllers().empty(); }));
         }},
        {{"", "playSelection:", ""},
         [this, chooseOver] {
             const std::int64_t cedar = trackNamed("Cedar");
             // Cedar is the first entry, so playing the playlist must start with Cedar and record
             // the playlist as the origin.
             const std::int64_t playlist = makePlaylist("Played", {cedar, trackNamed("Dune")});
             ASSERT_TRUE(chooseOver(LXPlaylistContainer::playlist(playlist), "playSelection:"));
             EXPECT_TRUE(waitUntilPlaying(cedar));
             EXPECT_EQ(library->playerController()->playSequenceOrigin(), LXPlaySequenceOrigin::playlist(playlist));
             player().stop();
         }},
        {{"", "editMetadata:", ""},
         [this, chooseOver] {
             const std::int64_t smart = collectionColumn("SELECT max(id) FROM smart_playlist;").front();
             const std::int64_t playlist = collectionColumn("SELECT max(id) FROM playlist;").front();
             // Over a plain playlist the item must not be chosen; over the newest smart playlist
             // it opens the editor for that same row id.
             EXPECT_FALSE(chooseOver(LXPlaylistContainer::playlist(playlist), "editMetadata:"))
                 << "a playlist is edited as a smart playlist";
             ASSERT_TRUE(chooseOver(LXPlaylistContainer::smartPlaylist(smart), "editMetadata:"));
             std::shared_ptr<LXSmartPlaylistEditorViewController> editor;
             ASSERT_TRUE(test_support::runUntil([&] {
                 editor = presented<LXSmartPlaylistEditorViewController>(*sidebar());
                 return editor != nullptr;
             }));
             ASSERT_TRUE(editor->smartPlaylist().has_value());
             EXPECT_EQ(editor->smartPlaylist()->rowid, smart);
             editor->cancelButton()->performClick(nullptr);
             EXPECT_TRUE(test_support::runUntil([&] { return sidebar()->presentedViewControllers().empty(); }));
         }},
        {{"", "delete:", ""},
         [this, chooseOver] {
             const std::int64_t playlist = makePlaylist("Removed");
             // Queued so that the removal alert is answered; the playlist's row must then leave
             // the database.
             appkit::TestAnswers::answerNext({});
             ASSERT_TRUE(chooseOver(LXPlaylistContainer::playlist(playlist), "delete:"));
             EXPECT_TRUE(
                 test_support::runUntil([&] { return count("playlist WHERE id = " + std::to_string(playlist)) == 0; }));
         }},
    };
}

} // namespace

// Every item of the main menu, the track actions menu, the track sorting submenu and the playlist sidebar's
// menu, as tables of path → action → key; each item chosen in the running program, over a suitable selection
// in the view it acts on, does what it says.
TEST_F(ApplicationMenus, EveryItemIsListedAndDoesWhatItSays) {
    // The previous factory is kept and restored after the run, so that other tests get real
    // analyzers.
    const LXReplayGainAnalyzerFactory previous =
        setReplayGainAnalyzerFactory([this](const std::shared_ptr<LXLibrary> &library) {
            return std::make_shared<RecordingAnalyzer>(library, analyses);
        });
    runWithLibrary([&] {
        // Built inside runWithLibrary because mainMenuRows reads the player controller, which
        // exists only while the library is loaded.
        const std::vector<std::pair<std::string, std::vector<Row>>> tables = {
            {"main menu", mainMenuRows()},
            {"track actions menu", trackActionRows()},
            {"track sorting submenu", sortRows()},
            {"playlist sidebar menu", sidebarRows()},
        };

        // What each menu holds, item for item.
        std::vector<Listed> listed;
        // The playlists submenu and the Sort By submenu change with the library and the view
        // shown, so each is listed as one entry.
        list(mainMenu(), "", listed,
             {{delegate->addSelectionToPlaylistSubmenu(), "addSelectionToPlaylist:"},
              {delegate->sortByMenuItem()->submenu().get(), "(the browser's)"}});
        EXPECT_EQ(listed, listedOf(tables[0].second));
        listed.clear();
        appkit::Menu &trackActions = *libraryViewController->trackActionsContextMenu();
        // The Add to Playlist submenu is found by its tag and listed as one entry for the same
        // reason.
        list(trackActions, "", listed,
             {{trackActions.itemWithTag(LXLibraryViewController::addToPlaylistItemTag)->submenu().get(),
               "addTrackToPlaylistContextualAction:"}});
        EXPECT_EQ(listed, listedOf(tables[1].second));
        listed.clear();
        // The sorting submenu is walked in full and must equal the sort table, including its
        // playlist-order item.
        list(*libraryViewController->trackSortingActionsSubmenu(), "", listed, {});
        std::vector<Listed> sortListed = listedOf(tables[2].second);
        // The submenu holds the playlist order, the keys in the columns' order, then the two directions.
        EXPECT_EQ(listed, sortListed);
        listed.clear();
        // The playlist mode is shown before the sidebar's menu is read.
        libraryViewController->setWindowDisplayMode(3, false);
        list(*sidebar()->collectionView()->menu(), "", listed, {});
        EXPECT_EQ(listed, listedOf(tables[3].second));

        // The details' track lists hang the same menu.
        libraryViewController->setWindowDisplayMode(0, false);
        libraryViewController->setWindowDisplayMode(2, false);
        const auto split = [&](std::size_t mode) {
            // Index the children by mode number: child 0 holds the albums and child 2 holds the
            // artists, with each detail in the second split item.
            return std::dynamic_pointer_cast<appkit::SplitViewController>(libraryViewController->children().at(mode));
        };
        auto albumDetail = std::dynamic_pointer_cast<LXAlbumDetail>(split(0)->splitViewItems().at(1)->viewController());
        auto artistDetail =
            std::dynamic_pointer_cast<LXArtistDetail>(split(2)->splitViewItems().at(1)->viewController());
        ASSERT_NE(albumDetail, nullptr);
        ASSERT_NE(artistDetail, nullptr);
        // The same menu object, not an equal copy, so one table covers all three lists.
        EXPECT_EQ(albumDetail->collectionView()->menu(), libraryViewController->trackActionsContextMenu());
        EXPECT_EQ(artistDetail->collectionView()->menu(), libraryViewController->trackActionsContextMenu());

        for (const auto &[name, rows] : tables) {
            for (const Row &row : rows) {
                // Quit is chosen after the loop, once every other row has run.
                if (row.item.action == "terminate:")
                    continue;
                std::ostringstream trace;
                PrintTo(row.item, &trace);
                SCOPED_TRACE(name + ": " + trace.str());
                // Each row starts from the active library window, whatever the previous row left
                // focused.
                backToLibraryWindow();
                row.check();
                // Later rows depend on state that earlier rows leave, so after a fatal failure the
                // rest would fail for unrelated reasons.
                if (HasFatalFailure())
                    return;
            }
        }

        // Quit, last: the application asks its delegate, which stores the window that is open.
        ASSERT_TRUE(choose("Lyrafon", "terminate:"));
        // On quit, the stored window list must name the windows that are open.
        EXPECT_EQ(storedWindowList(), windowNames());
    });
    setReplayGainAnalyzerFactory(previous);
}

// Return and the keypad's Enter in the track table play its selection through the main menu; Backspace and
// Delete ask to remove the selected track, as Edit ▸ Delete does. In a text field the same keys, the Edit
// menu's own and the arrows with Ctrl are the field's. Ctrl+W closes the key window.
TEST_F(ApplicationMenus, KeysReachTheMainMenuFromListsAndStayWithTextFields) {
    runWithLibrary([&] {
        showTracks();
        // Return on the main keys and Enter with the keypad modifier each play the selected track.
        // The player is stopped in between, so each track's start is seen on its own.
        for (const auto &[title, key, modifiers] :
             {std::tuple{"Cedar", Qt::Key_Return, Qt::KeyboardModifiers{}},
              std::tuple{"Dune", Qt::Key_Enter, Qt::KeyboardModifiers{Qt::KeypadModifier}}}) {
            const std::int64_t track = trackNamed(title);
            selectRows({rowOf(track)});
            QTest::keyClick(&table(), key, modifiers);
            EXPECT_TRUE(waitUntilPlaying(track)) << title;
            player().stop();
            ASSERT_TRUE(test_support::runUntil([&] { return player().isStopped(); }));
        }

        // The menu bar holds the focus while the keyboard moves through it (Escape out of a menu leaves it
        // so): the menus still act on the track table.
        selectRows({0});
        // The menu bar takes the focus; Select All must still reach the track table.
        window()->menuBar()->setFocus(Qt::MenuBarFocusReason);
        ASSERT_TRUE(choose("Edit", "selectAll:"));
        EXPECT_EQ(table().numberOfSelectedRows(), static_cast<int>(shownTracks().size()));
        table().setFocus();

        const std::int64_t elm = trackNamed("Elm");
        selectRows({rowOf(elm)});
        for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
            // Answered with the second button; the count check after the loop shows that this
            // answer removes nothing.
            appkit::TestAnswers::answerNext({.response = appkit::ModalResponses::alertSecondButton, .urls = {}});
            const std::size_t before = appkit::TestAnswers::presentations().size();
            QTest::keyClick(&table(), key);
            // Each key must present exactly one new alert, and its message must be the removal
            // question.
            ASSERT_TRUE(test_support::runUntil([&] {
                return appkit::TestAnswers::presentations().size() == before + 1;
            })) << "no removal alert for key "
                << key;
            EXPECT_EQ(appkit::TestAnswers::presentations().back().messageText,
                      "Do you want to remove the selected track from the library?");
        }
        EXPECT_EQ(count("track"), static_cast<std::int64_t>(generatedTracks().size())) << "removed though cancelled";
        // The next alert gets the queued answer, and Delete then removes Elm.
        appkit::TestAnswers::answerNext({});
        QTest::keyClick(&table(), Qt::Key_Delete);
        EXPECT_TRUE(test_support::runUntil([&] { return count("track WHERE title = 'Elm'") == 0; }));

        // The field is in the library window, over a selected track: what it left would play or remove that.
        selectRows({0});
        // The alerts are counted before the field is made, so that any alert from a key escaping
        // the field would show up.
        const std::size_t alerts = appkit::TestAnswers::presentations().size();
        appkit::TextField &field = focusedField("Lyrafon");
        field.end(false);
        // Backspace at the end removes "n", and Delete at the start removes "L", which leaves
        // "yrafo".
        QTest::keyClick(&field, Qt::Key_Backspace);
        field.home(false);
        QTest::keyClick(&field, Qt::Key_Delete);
        EXPECT_EQ(field.stringValue(), "yrafo");
        // Ctrl+A and Ctrl+C act inside the field: all five characters are selected, then copied.
        QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field.selectedText().toStdString(), "yrafo");
        QTest::keyClick(&field, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "yrafo");
        QTest::keyClick(&field, Qt::Key_Return);
        // Playback starts asynchronously: a Return that escaped would show within this.
        EXPECT_FALSE(test_support::runUntil([&] { return playingTrack().has_value(); }, std::chrono::seconds(3)));
        // No alert appeared, and the track count is still one less, because only Elm was removed
        // earlier.
        EXPECT_EQ(appkit::TestAnswers::presentations().size(), alerts);
        EXPECT_EQ(count("track"), static_cast<std::int64_t>(generatedTracks().size()) - 1);

        // Ctrl+Left and Ctrl+Right move a field's cursor by words; from a list they go to the previous and the
        // next track.
        const std::vector<std::int64_t> order = shownTracks();
        // The first shown track plays, so a Ctrl+Right that escaped the field would skip to the
        // second.
        library->playerController()->playSortedTracks(order[0]);
        ASSERT_TRUE(waitUntilPlaying(order[0]));
        appkit::TextField &words = focusedField("one two");
        words.home(false);
        // From the start of "one two", Ctrl+Right moves to 4, the start of "two"; Ctrl+Left goes
        // back to 0.
        QTest::keyClick(&words, Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(words.cursorPosition(), 4);
        QTest::keyClick(&words, Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(words.cursorPosition(), 0);
        test_support::runUntilIdle();
        EXPECT_EQ(playingTrack(), order[0]) << "a key of the field skipped the track";
        backToLibraryWindow();
        table().setFocus();
        // From the table the same key goes to the next track.
        QTest::keyClick(&table(), Qt::Key_Right, Qt::ControlModifier);
        EXPECT_TRUE(waitUntilPlaying(order[1]));
        player().stop();

        // Ctrl+W closes the key window through its close path; the last window stays.
        delegate->newDocument(nullptr);
        ASSERT_EQ(delegate->windowControllers().size(), 2u);
        appkit::Window *second = delegate->windowControllers().back()->window();
        // The second window is made key, so Ctrl+W must close it and leave the library window.
        ASSERT_TRUE(test_support::activate(second));
        QTest::keyClick(second, Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(test_support::runUntil([&] { return delegate->windowControllers().size() == 1; }));
        EXPECT_EQ(delegate->windowControllers().front(), windowController) << "not the key window closed";
        backToLibraryWindow();
        // With only the library window left, Ctrl+W must leave it visible and keep one controller.
        QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
        test_support::runUntilIdle();
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(delegate->windowControllers().size(), 1u);
    });
}
