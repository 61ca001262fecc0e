// Keys typed into the editors' sheets at the X server: a sheet opens with the keyboard in its first text field,
// and what no control of a sheet takes stops at the sheet, instead of going on through the main menu to the
// library window beneath it.

#include "app/LXLibraryViewController.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "ui/albums/LXAlbumViewController.h"
#include "ui/albums/LXAlbumViewItem.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"
#include "ui/editors/LXSmartPlaylistEditorViewController.h"
#include "ui/editors/LXTrackMetadataEditorArtworkPane.h"
#include "ui/editors/LXTrackMetadataEditorBasicPane.h"
#include "ui/editors/LXTrackMetadataEditorTabViewController.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"
#include "ui/tracks/LXTrackTableView.h"
#include "ui/tracks/LXTrackViewController.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/Sheet.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/foundation/UserDefaults.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/EncodedImage.h"
#include "tests/support/UITest.h"
#include "tests/support/XTestInput.h"

#include <QApplication>
#include <QTabBar>

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace desktop_tests {
namespace {

using namespace std::chrono_literals;
using test_support::XTestInput;

// The removal commands that the keys used to reach act at once, without an alert, as they do for a user who
// ticked the alerts' suppression box: a key that escapes a sheet then removes what it reaches.
constexpr const char *suppressionKeys[] = {"Suppress Album Removal Alerts", "Suppress Track Removal Alerts",
                                           "Suppress Playlist Removal Alerts"};

class SheetKeys : public DesktopApplicationTest {
protected:
    void TearDown() override {
        for (const char *key : suppressionKeys)
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
        DesktopApplicationTest::TearDown();
    }

    // Every column of every track, described, by track.
    std::map<std::int64_t, std::vector<std::string>> tracks() const {
        return collection->databaseQueue()->sync([](vantordb::Database &db) {
            std::map<std::int64_t, std::vector<std::string>> rows;
            db.prepare("SELECT id, * FROM track;")->results([&](const vantordb::Row &row) {
                std::vector<std::string> &values = rows[row.leftmostValue<std::int64_t>()];
                for (int column = 1; column < row.columnCount(); ++column)
                    values.push_back(row.databaseValue(std::int64_t{column}).description());
            });
            return rows;
        });
    }

    std::int64_t count(const std::string &table) const {
        return collection->databaseQueue()->sync([&](vantordb::Database &db) {
            return db.prepare("SELECT count(*) FROM " + table + ";")->front<std::int64_t>();
        });
    }

    // The sheet once it is on the screen, framed and the active window.
    static appkit::Sheet *activeSheet() {
        appkit::Sheet *sheet = nullptr;
        test_support::runUntil([&] {
            sheet = dynamic_cast<appkit::Sheet *>(QApplication::activeWindow());
            return sheet != nullptr && isFramed(sheet);
        });
        return sheet;
    }

    // Clicks the widget (at its centre, or at `inside`) and waits until `focus` (the widget itself, or the
    // list that holds it) has the focus.
    bool click(QWidget &widget, QWidget *focus = nullptr, std::optional<QPoint> inside = std::nullopt) {
        const QPoint point = widget.mapToGlobal(inside.value_or(widget.rect().center()));
        input.click(point.x(), point.y());
        return test_support::runUntil([&] { return (focus != nullptr ? focus : &widget)->hasFocus(); });
    }

    // Presses Tab until the widget (a button, which takes the focus only from the keyboard) has the focus.
    bool tabTo(QWidget &widget) {
        for (int press = 0; press < 40 && !widget.hasFocus(); ++press) {
            input.key(XK_Tab);
            test_support::runUntil([&] { return widget.hasFocus(); }, 200ms);
        }
        return widget.hasFocus();
    }

    // Types the key and lets the application take it and whatever it starts.
    void type(unsigned long keysym) {
        input.key(keysym);
        XTestInput::pause(300ms);
        test_support::runUntilIdle();
    }

    // Shows the browser of the display mode and answers the list on its left.
    template <typename List>
    static std::shared_ptr<List> listOf(LXLibraryViewController &content, std::int64_t mode) {
        content.setWindowDisplayMode(mode, false);
        auto split =
            std::dynamic_pointer_cast<appkit::SplitViewController>(content.displayedLibraryContentViewController());
        return split != nullptr ? std::dynamic_pointer_cast<List>(split->splitViewItems().at(0)->viewController())
                                : nullptr;
    }

    // Whether the player starts within a few seconds: what an escaped Return or Space starts.
    static bool starts(LXPlayer &player) {
        const bool started = test_support::runUntil([&] { return player.isPlaying(); }, 3s);
        player.stop();
        return started;
    }

    XTestInput input;
};

// The metadata editor opened with Ctrl+I on the album chosen in the grid, then the smart-playlist editor
// opened with Ctrl+Alt+N over a selected playlist. Return on the Compilation checkbox plays nothing; in the
// Artwork pane's image list, Space plays nothing and Backspace and Delete each remove the selected image; in
// the smart-playlist editor, Backspace on a checkbox removes no playlist. Each used to reach the main menu and
// act on the library window: Play Selection, Play, and Delete, which removed the album's tracks or the
// playlist.
TEST_F(SheetKeys, KeysThatNoControlOfASheetTakesStopAtTheSheet) {
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music);
    const auto wave = audio_fixtures::WAVEFile(audio_fixtures::Signal(44100 * 10, 2, 16), 2, 16, 44100);
    audio_fixtures::WriteFile(music / "one.wav", wave);
    audio_fixtures::WriteFile(music / "two.wav", wave);
    for (const char *key : suppressionKeys)
        foundation::UserDefaults::standardUserDefaults().setBool(true, key);

    runApplication(
        [&] {
            appkit::Window *window = firstWindowShown();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(input.isOpen());
            ASSERT_TRUE(test_support::runUntil([&] { return count("track") == 2; }, 30s));
            auto &content = dynamic_cast<LXLibraryViewController &>(*window->contentViewController());
            const std::shared_ptr<LXPlayerController> playerController =
                delegate->windowControllers().front()->library()->playerController();
            LXPlayer &player = *playerController->player();
            const std::size_t alerts = appkit::TestAnswers::presentations().size();

            // The album, chosen with a click in the grid.
            auto grid = listOf<LXAlbumViewController>(content, 0);
            ASSERT_NE(grid, nullptr);
            appkit::CollectionView &albums = *grid->collectionView();
            std::shared_ptr<LXAlbumViewItem> album;
            ASSERT_TRUE(test_support::runUntil([&] {
                album = albums.numberOfItemsInSection(0) == 1
                            ? std::dynamic_pointer_cast<LXAlbumViewItem>(albums.itemAtIndexPath({0, 0}))
                            : nullptr;
                return album != nullptr && album->artView()->isVisible();
            }));
            // On the artwork, away from the play button at its centre.
            ASSERT_TRUE(click(*album->artView(), &albums, QPoint(12, 12)));
            ASSERT_TRUE(test_support::runUntil([&] { return albums.selectionIndexPaths().size() == 1; }));

            input.key(XK_i, {XK_Control_L});
            appkit::Sheet *sheet = activeSheet();
            ASSERT_NE(sheet, nullptr) << "Ctrl+I showed no metadata editor";
            auto editor =
                std::dynamic_pointer_cast<LXTrackMetadataEditorViewController>(sheet->contentViewController());
            ASSERT_NE(editor, nullptr);
            const auto &tabs = editor->tabViewController()->tabViewItems();
            auto basic =
                std::dynamic_pointer_cast<LXTrackMetadataEditorBasicViewController>(tabs.at(0)->viewController());
            auto artwork =
                std::dynamic_pointer_cast<LXTrackMetadataEditorArtworkViewController>(tabs.at(3)->viewController());
            ASSERT_NE(basic, nullptr);
            ASSERT_NE(artwork, nullptr);

            ASSERT_TRUE(tabTo(*basic->partOfCompilationButton()));
            type(XK_Return);
            EXPECT_FALSE(starts(player)) << "Return on the Compilation checkbox played the selection";

            // The Artwork pane, chosen at its tab, with two images added.
            auto *tabBar = sheet->findChild<QTabBar *>();
            ASSERT_NE(tabBar, nullptr);
            const QPoint tab = tabBar->mapToGlobal(tabBar->tabRect(3).center());
            input.click(tab.x(), tab.y());
            ASSERT_TRUE(
                test_support::runUntil([&] { return artwork->isViewLoaded() && artwork->view()->isVisible(); }));
            artwork->addImages({test_support::encodedImage(0xff0000), test_support::encodedImage(0x0000ff)});
            appkit::CollectionView &images = *artwork->artworkCollectionView();
            const auto firstImage = [&]() -> QWidget * {
                images.layoutIfNeeded();
                std::shared_ptr<appkit::CollectionViewItem> item = images.itemAtIndexPath({0, 0});
                return item != nullptr ? item->view() : nullptr;
            };
            ASSERT_TRUE(test_support::runUntil([&] { return firstImage() != nullptr && firstImage()->isVisible(); }));
            ASSERT_TRUE(click(*firstImage(), &images));
            type(XK_space);
            EXPECT_FALSE(starts(player)) << "Space in the image list played";

            for (const unsigned long key : {XK_BackSpace, XK_Delete}) {
                SCOPED_TRACE(key == XK_BackSpace ? "Backspace" : "Delete");
                const std::size_t before = artwork->artworkIDs().size();
                ASSERT_GT(before, 0u);
                ASSERT_TRUE(click(*firstImage(), &images));
                ASSERT_TRUE(test_support::runUntil([&] { return images.selectionIndexPaths().size() == 1; }));
                type(key);
                EXPECT_TRUE(test_support::runUntil([&] { return artwork->artworkIDs().size() == before - 1; }))
                    << "the selected image stayed";
                EXPECT_EQ(count("track"), 2) << "the key removed the edited tracks from the library";
            }
            EXPECT_TRUE(sheet->isVisible());
            input.key(XK_Escape);
            ASSERT_TRUE(test_support::runUntil([&] { return QApplication::activeWindow() == window; }));

            // A playlist, chosen in the sidebar.
            const std::int64_t playlists = count("playlist");
            collection->performSynchronousTransaction([](vantordb::Database &db) {
                db.execute("INSERT INTO playlist (title) VALUES ('Keep');");
                return vantordb::Database::TransactionCompletion::commit;
            });
            auto sidebar = listOf<LXPlaylistViewController>(content, 3);
            ASSERT_NE(sidebar, nullptr);
            const std::int64_t keep = collection->databaseQueue()->sync([](vantordb::Database &db) {
                return db.prepare("SELECT id FROM playlist WHERE title = 'Keep';")->front<std::int64_t>();
            });
            appkit::CollectionView &containers = *sidebar->collectionView();
            ASSERT_TRUE(test_support::runUntil([&] {
                sidebar->selectPlaylistContainer(LXPlaylistContainer::playlist(keep), false, true);
                return containers.selectionIndexPaths().size() == 1;
            }));
            containers.layoutIfNeeded();
            const std::shared_ptr<appkit::CollectionViewItem> row =
                containers.itemAtIndexPath(*containers.selectionIndexPaths().begin());
            ASSERT_NE(row, nullptr);
            ASSERT_TRUE(click(*row->view(), &containers));

            input.key(XK_n, {XK_Control_L, XK_Alt_L});
            sheet = activeSheet();
            ASSERT_NE(sheet, nullptr) << "Ctrl+Alt+N showed no smart-playlist editor";
            auto smart = std::dynamic_pointer_cast<LXSmartPlaylistEditorViewController>(sheet->contentViewController());
            ASSERT_NE(smart, nullptr);
            ASSERT_TRUE(tabTo(*smart->enableAutomaticUpdatesButton()));
            type(XK_BackSpace);
            EXPECT_EQ(count("playlist WHERE title = 'Keep'"), 1) << "Backspace removed the selected playlist";
            EXPECT_EQ(count("playlist"), playlists + 1);
            EXPECT_TRUE(sheet->isVisible());
            input.key(XK_Escape);
            ASSERT_TRUE(test_support::runUntil([&] { return QApplication::activeWindow() == window; }));

            EXPECT_EQ(appkit::TestAnswers::presentations().size(), alerts) << "a key asked for a removal";
            EXPECT_EQ(count("track"), 2);
            // The window's state, saved as it closes, is the next run's: back to the albums.
            content.setWindowDisplayMode(0, false);
        },
        {foundation::URL::fileURL(music.string(), true)});
}

// Ctrl+I on the middle track of the track list opens the metadata editor with the keyboard in its Title field,
// the title selected: a title typed at once, Return and a click on OK save it on that track in place of the old
// one, and no other track is stepped to or changed. The keyboard used to start on the previous-track button, which
// showed no sign of it: the letters went nowhere and the first space stepped the editor to the previous track.
TEST_F(SheetKeys, ATitleTypedAsTheTrackEditorOpensIsSavedOnTheTrackChosen) {
    const std::filesystem::path music = folder.path() / "music";
    std::filesystem::create_directories(music);
    const auto wave = audio_fixtures::WAVEFile(audio_fixtures::Signal(44100, 2, 16), 2, 16, 44100);
    for (const char *name : {"one.wav", "two.wav", "three.wav"})
        audio_fixtures::WriteFile(music / name, wave);

    runApplication(
        [&] {
            appkit::Window *window = firstWindowShown();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(input.isOpen());
            ASSERT_TRUE(test_support::runUntil([&] { return count("track") == 3; }, 30s));
            auto &content = dynamic_cast<LXLibraryViewController &>(*window->contentViewController());
            content.setWindowDisplayMode(1, false);
            ASSERT_TRUE(test_support::activate(window));
            auto list =
                std::dynamic_pointer_cast<LXTrackViewController>(content.displayedLibraryContentViewController());
            ASSERT_NE(list, nullptr);
            LXTrackTableView &table = *list->tableView();
            collection->performSynchronousTransaction([](vantordb::Database &db) {
                db.execute("UPDATE track SET title = 'Old Title';");
                return vantordb::Database::TransactionCompletion::commit;
            });
            const int titles = table.columnWithIdentifier("title");
            const auto shownTitle = [&](int row) -> std::string {
                appkit::TableCellView *cell = table.viewAtColumn(titles, row, false);
                return cell != nullptr && cell->textField() != nullptr ? cell->textField()->stringValue : "";
            };
            ASSERT_TRUE(test_support::runUntil([&] {
                return table.numberOfRows() == 3 && std::ranges::all_of(std::array{0, 1, 2}, [&](int row) {
                           return shownTitle(row) == "Old Title";
                       });
            }));
            const std::optional<std::int64_t> chosen = list->trackOfRow(1);
            ASSERT_TRUE(chosen.has_value());
            const std::map<std::int64_t, std::vector<std::string>> before = tracks();
            const QPoint row = table.viewport()->mapToGlobal(table.visualRect(table.model()->index(1, 0)).center());
            input.click(row.x(), row.y());
            ASSERT_TRUE(test_support::runUntil([&] { return table.hasFocus() && table.selectedRow() == 1; }));

            input.key(XK_i, {XK_Control_L});
            appkit::Sheet *sheet = activeSheet();
            ASSERT_NE(sheet, nullptr) << "Ctrl+I showed no metadata editor";
            auto editor =
                std::dynamic_pointer_cast<LXTrackMetadataEditorViewController>(sheet->contentViewController());
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(editor->currentItem().has_value());
            ASSERT_EQ(editor->currentItem()->track, *chosen);
            auto basic = std::dynamic_pointer_cast<LXTrackMetadataEditorBasicViewController>(
                editor->tabViewController()->tabViewItems().at(0)->viewController());
            ASSERT_NE(basic, nullptr);
            appkit::TextField &title = *basic->trackTitleTextField();
            ASSERT_TRUE(editor->previousTrackButton()->isEnabled());
            test_support::saveTestArtefact(sheet->grab().toImage(), "track-editor-opened");

            QWidget *focus = QApplication::focusWidget();
            const std::string focused = focus == &title    ? "the Title field"
                                        : focus != nullptr ? focus->metaObject()->className() + std::string(" \"") +
                                                                 focus->property("text").toString().toStdString() + "\""
                                                           : "nothing";
            input.typeText("New Title");
            EXPECT_TRUE(test_support::runUntil([&] { return title.stringValue() == "New Title"; }, 3s))
                << "the Title field shows \"" << title.stringValue() << "\"; the sheet opened with the focus on "
                << focused;
            type(XK_Return);
            ASSERT_TRUE(editor->currentItem().has_value());
            EXPECT_EQ(editor->currentItem()->track, *chosen) << "a key stepped the editor to another track";
            ASSERT_TRUE(sheet->isVisible());
            const QPoint ok = editor->okButton()->mapToGlobal(editor->okButton()->rect().center());
            input.click(ok.x(), ok.y());
            ASSERT_TRUE(test_support::runUntil([&] { return QApplication::activeWindow() == window; }));

            EXPECT_TRUE(test_support::runUntil([&] {
                return collection->databaseQueue()->sync([&](vantordb::Database &db) {
                    return db.prepare("SELECT title FROM track WHERE id = " + std::to_string(*chosen) + ";")
                        ->optionalFront<std::string>();
                }) == "New Title";
            })) << "the title was not saved on the track chosen";
            const std::map<std::int64_t, std::vector<std::string>> after = tracks();
            ASSERT_EQ(after.size(), before.size());
            for (const auto &[track, values] : before) {
                if (track != *chosen) {
                    EXPECT_EQ(after.at(track), values) << "track " << track << " changed";
                }
            }
            // The window's state, saved as it closes, is the next run's: back to the albums.
            content.setWindowDisplayMode(0, false);
        },
        {foundation::URL::fileURL(music.string(), true)});
}

} // namespace
} // namespace desktop_tests
