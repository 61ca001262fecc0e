// A playlist renamed in the sidebar by a click on its title, with the mouse and the keyboard at the X server: the
// rename starts with the old title selected, so that what is typed replaces it. It used to start with the caret
// after the old title, and the name typed was added to it. Once the rename ends, the row is drawn as any other:
// a rename ended with Return used to leave a caret after the title, and the whole title drawn selected once
// another row was chosen.

#include "app/LXLibraryViewController.h"

#include "library/LXPlaylistCache.h"
#include "library/LXSmartPlaylistCache.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TextField.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/UITest.h"
#include "tests/support/XTestInput.h"

#include <QApplication>
#include <QImage>
#include <QStyleHints>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace desktop_tests {
namespace {

using namespace std::chrono_literals;
using test_support::XTestInput;

class PlaylistRename : public DesktopApplicationTest {
protected:
    // Shows the playlists view of the window, made the active one, and answers its sidebar.
    static std::shared_ptr<LXPlaylistViewController> showPlaylists(appkit::Window &window) {
        auto &content = dynamic_cast<LXLibraryViewController &>(*window.contentViewController());
        content.setWindowDisplayMode(3, false);
        auto split =
            std::dynamic_pointer_cast<appkit::SplitViewController>(content.displayedLibraryContentViewController());
        auto playlists =
            split != nullptr
                ? std::dynamic_pointer_cast<LXPlaylistViewController>(split->splitViewItems().at(0)->viewController())
                : nullptr;
        return playlists != nullptr && test_support::activate(&window) ? playlists : nullptr;
    }

    // The titles of the table's rows (playlist or smart_playlist), by id.
    std::vector<std::string> titles(const std::string &table = "playlist") const {
        return collection->databaseQueue()->sync([&](vantordb::Database &db) {
            std::vector<std::string> result;
            db.prepare("SELECT title FROM " + table + " ORDER BY id;")->results([&](const vantordb::Row &row) {
                result.push_back(row.leftmostValue<std::string>());
            });
            return result;
        });
    }

    // The title field of the one selected row, once the sidebar shows it with that title.
    static appkit::TextField *selectedTitle(appkit::CollectionView &sidebar, const std::string &title) {
        appkit::TextField *field = nullptr;
        test_support::runUntil([&] {
            sidebar.layoutIfNeeded();
            const std::set<appkit::IndexPath> selected = sidebar.selectionIndexPaths();
            const std::shared_ptr<appkit::CollectionViewItem> row =
                selected.size() == 1 ? sidebar.itemAtIndexPath(*selected.begin()) : nullptr;
            field = row != nullptr ? row->textField() : nullptr;
            return field != nullptr && field->stringValue() == title && field->isVisible();
        });
        return field != nullptr && field->stringValue() == title ? field : nullptr;
    }

    // Clicks the field at the point (its own coordinates), the event loop turning until the click is taken in.
    void click(appkit::TextField &field, QPoint point) {
        const QPoint global = field.mapToGlobal(point);
        input.click(global.x(), global.y());
        XTestInput::pause(100ms);
    }

    // Clicks the middle of the field's text and waits until the rename that the click starts has begun.
    bool startRenaming(appkit::TextField &field) {
        const int textWidth = field.fontMetrics().horizontalAdvance(field.text());
        click(field, QPoint(field.contentsRect().left() + textWidth / 2, field.height() / 2));
        return test_support::runUntil([&] { return field.isEditing() && field.hasFocus(); }, 5s);
    }

    void type(const std::string &text) {
        input.typeText(text);
        XTestInput::pause(100ms);
    }

    // The title field of the container's row, once the row shows the title.
    static appkit::TextField *titleOf(LXPlaylistViewController &playlists, const LXPlaylistContainer &container,
                                      const std::string &title) {
        appkit::TextField *field = nullptr;
        test_support::runUntil([&] {
            playlists.collectionView()->layoutIfNeeded();
            const std::optional<appkit::IndexPath> path = playlists.dataSource()->indexPath(container);
            const std::shared_ptr<appkit::CollectionViewItem> row =
                path ? playlists.collectionView()->itemAtIndexPath(*path) : nullptr;
            field = row != nullptr ? row->textField() : nullptr;
            return field != nullptr && field->stringValue() == title && field->isVisible();
        });
        return field != nullptr && field->stringValue() == title ? field : nullptr;
    }

    // Selects the container's row with a click on its title, then lets the time for a double click pass, so that
    // the next click is a click of its own.
    bool selectRow(LXPlaylistViewController &playlists, appkit::TextField &title, const LXPlaylistContainer &row) {
        const int textWidth = title.fontMetrics().horizontalAdvance(title.text());
        click(title, QPoint(title.contentsRect().left() + textWidth / 2, title.height() / 2));
        const bool selected = test_support::runUntil(
            [&] { return playlists.selectedContainers() == std::vector<LXPlaylistContainer>{row}; }, 5s);
        XTestInput::pause(std::chrono::milliseconds(QApplication::styleHints()->mouseDoubleClickInterval()) + 200ms);
        return selected;
    }

    // The part of the window's picture that the field covers.
    static QImage titleArea(const QImage &picture, const appkit::TextField &field) {
        return picture.copy(QRect(field.mapTo(field.window(), QPoint(0, 0)), field.size()));
    }

    // The pixels of the two pictures that differ by more than a rounding step in a channel; all of them when
    // their sizes differ.
    static int differingPixels(const QImage &first, const QImage &second) {
        if (first.size() != second.size())
            return std::max(first.width() * first.height(), second.width() * second.height());
        const QImage a = first.convertToFormat(QImage::Format_ARGB32);
        const QImage b = second.convertToFormat(QImage::Format_ARGB32);
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                    std::abs(qBlue(p) - qBlue(q)) > 2)
                    ++count;
            }
        }
        return count;
    }

    // The field's part of the window once two pictures in a row show it alike.
    static QImage steadyTitleArea(appkit::Window &window, const appkit::TextField &field) {
        QImage last;
        QImage now;
        test_support::runUntil([&] {
            now = titleArea(window.grab().toImage(), field);
            const bool steady = !last.isNull() && differingPixels(now, last) == 0;
            last = now;
            return steady;
        });
        return now;
    }

    // Waits until the field's part of the window is drawn as the expected picture; saves the window's picture
    // under the name and answers how many pixels still differ.
    static int differenceFrom(appkit::Window &window, const appkit::TextField &field, const QImage &expected,
                              const std::string &name) {
        QImage picture;
        int differing = 0;
        test_support::runUntil([&] {
            picture = window.grab().toImage();
            differing = differingPixels(titleArea(picture, field), expected);
            return differing == 0;
        });
        test_support::saveTestArtefact(picture, name);
        return differing;
    }

    XTestInput input;
};

// A new playlist made with Ctrl+Shift+N is selected as "Playlist". A click on its title, "List", Left four times,
// "My ", Return: it is named "My List", not "PlaylistMy List". A second rename, with a second click inside the
// field once editing began: that click puts the caret where it lands, at the start of the title, and nothing
// typed replaces the title any more.
TEST_F(PlaylistRename, ANameTypedAfterAClickOnTheSelectedTitleReplacesIt) {
    // The process's record cache outlives the collection of an earlier run, whose playlists had the same rowids.
    LXPlaylistCache::shared().cache->removeAll();
    runApplication([&] {
        appkit::Window *window = firstWindowShown();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(input.isOpen());
        const std::shared_ptr<LXPlaylistViewController> playlists = showPlaylists(*window);
        ASSERT_NE(playlists, nullptr);
        appkit::CollectionView &sidebar = *playlists->collectionView();

        input.key(XK_n, {XK_Control_L, XK_Shift_L});
        ASSERT_TRUE(test_support::runUntil([&] { return titles() == std::vector<std::string>{"Playlist"}; }, 10s))
            << "Ctrl+Shift+N made no playlist";
        appkit::TextField *field = selectedTitle(sidebar, "Playlist");
        ASSERT_NE(field, nullptr) << "the new playlist is not the one selected row";

        ASSERT_TRUE(startRenaming(*field)) << "a click on the selected title started no rename";
        EXPECT_EQ(field->selectedText().toStdString(), "Playlist");
        test_support::saveTestArtefact(window->grab().toImage(), "playlist-rename-editing");
        type("List");
        for (int press = 0; press < 4; ++press)
            input.key(XK_Left);
        type("My ");
        EXPECT_TRUE(test_support::runUntil([&] { return field->stringValue() == "My List"; }))
            << "the field holds \"" << field->stringValue() << "\"";
        input.key(XK_Return);
        EXPECT_TRUE(test_support::runUntil([&] { return titles() == std::vector<std::string>{"My List"}; }, 5s))
            << "the playlist is named \"" << titles().at(0) << "\"";

        // The row, re-made as the sidebar takes the new title, is still the one selected.
        field = selectedTitle(sidebar, "My List");
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(startRenaming(*field)) << "a second click on the selected title started no rename";
        EXPECT_EQ(field->selectedText().toStdString(), "My List");
        click(*field, QPoint(field->contentsRect().left() + 1, field->height() / 2));
        EXPECT_TRUE(test_support::runUntil([&] { return !field->hasSelectedText() && field->cursorPosition() == 0; }))
            << "the click inside the field left the caret at " << field->cursorPosition();
        type("The ");
        input.key(XK_Return);
        EXPECT_TRUE(test_support::runUntil([&] { return titles() == std::vector<std::string>{"The My List"}; }, 5s))
            << "the playlist is named \"" << titles().at(0) << "\"";
    });
}

// Once a rename ends, by Return, Escape or a click on another row, the renamed row is drawn as a row that was
// never edited: its title holds no selection, has neither the keyboard focus nor a caret, and the keys go back to
// the list. Each renamed title is compared, pixel by pixel, with a row of the other section that has the same title
// and is never edited: while the renamed row is still the selected one, with that row as it was drawn selected;
// once another row is selected, with that row as it was drawn before it was ever selected.
TEST_F(PlaylistRename, ARowIsDrawnAsItsUneditedNeighboursOnceItsRenameEnds) {
    LXPlaylistCache::shared().cache->removeAll();
    LXSmartPlaylistCache::shared().cache->removeAll();
    runApplication([&] {
        appkit::Window *window = firstWindowShown();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(input.isOpen());
        const std::shared_ptr<LXPlaylistViewController> playlists = showPlaylists(*window);
        ASSERT_NE(playlists, nullptr);
        collection->performSynchronousTransaction([](vantordb::Database &db) {
            db.execute("INSERT INTO playlist (id, title) VALUES (1, 'Playlist'), (2, 'Beta'), (3, 'Mixtape'), "
                       "(4, 'Delta');");
            db.execute("INSERT INTO smart_playlist (id, title, maximum_results, selection_criterion) VALUES "
                       "(1, 'Smart', 25, 0), (2, 'Beta', 25, 0), (3, 'My List', 25, 0), (4, 'Gamma', 25, 0);");
            return vantordb::Database::TransactionCompletion::commit;
        });

        using Container = LXPlaylistContainer;
        struct Case {
            std::string name;
            Container row;
            std::string title;
            std::string typed;
            // The key that ends the rename; none ends it with a click on the unedited row.
            unsigned long key;
            std::string renamed;
            // A row of the other section titled as the renamed row ends up, never edited.
            Container unedited;
        };
        const std::vector<Case> cases{
            {"return", Container::playlist(1), "Playlist", "My List", XK_Return, "My List",
             Container::smartPlaylist(3)},
            {"smart-return", Container::smartPlaylist(1), "Smart", "Mixtape", XK_Return, "Mixtape",
             Container::playlist(3)},
            {"escape", Container::playlist(2), "Beta", "Gone", XK_Escape, "Beta", Container::smartPlaylist(2)},
            {"click-elsewhere", Container::smartPlaylist(4), "Gamma", "Delta", 0, "Delta", Container::playlist(4)},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            appkit::TextField *unedited = titleOf(*playlists, c.unedited, c.renamed);
            ASSERT_NE(unedited, nullptr);
            const QImage neverChosen = steadyTitleArea(*window, *unedited);
            ASSERT_TRUE(selectRow(*playlists, *unedited, c.unedited));
            const QImage chosen = steadyTitleArea(*window, *unedited);

            appkit::TextField *field = titleOf(*playlists, c.row, c.title);
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(selectRow(*playlists, *field, c.row));
            ASSERT_TRUE(startRenaming(*field)) << "a click on the selected title started no rename";
            EXPECT_EQ(field->selectedText().toStdString(), c.title);
            type(c.typed);
            if (c.key != 0) {
                input.key(c.key);
                field = titleOf(*playlists, c.row, c.renamed);
                ASSERT_NE(field, nullptr) << "the row does not show \"" << c.renamed << "\"";
                EXPECT_EQ(differenceFrom(*window, *field, chosen, "playlist-rename-ended-" + c.name), 0)
                    << "pixels of the renamed row, still selected, differ from the unedited row's when selected";
                EXPECT_FALSE(field->isEditing());
                EXPECT_FALSE(field->hasFocus());
                EXPECT_NE(QApplication::focusWidget(), field);
                EXPECT_FALSE(field->hasSelectedText()) << "\"" << field->selectedText().toStdString() << "\"";
                EXPECT_EQ(window->firstResponder(), playlists->collectionView());
            }

            // Another row is selected: the renamed title only shows, as a title never chosen.
            unedited = titleOf(*playlists, c.unedited, c.renamed);
            ASSERT_NE(unedited, nullptr);
            ASSERT_TRUE(selectRow(*playlists, *unedited, c.unedited));
            field = titleOf(*playlists, c.row, c.renamed);
            ASSERT_NE(field, nullptr) << "the row does not show \"" << c.renamed << "\"";
            EXPECT_EQ(differenceFrom(*window, *field, neverChosen, "playlist-rename-deselected-" + c.name), 0)
                << "pixels of the renamed row differ from the unedited row's before it was ever selected";
            EXPECT_FALSE(field->isEditing());
            EXPECT_FALSE(field->hasFocus());
            EXPECT_TRUE(field->isReadOnly());
            EXPECT_FALSE(field->hasSelectedText()) << "\"" << field->selectedText().toStdString() << "\"";
            EXPECT_EQ(window->firstResponder(), playlists->collectionView());
        }
        EXPECT_EQ(titles("playlist"), (std::vector<std::string>{"My List", "Beta", "Mixtape", "Delta"}));
        EXPECT_EQ(titles("smart_playlist"), (std::vector<std::string>{"Mixtape", "Beta", "My List", "Delta"}));
    });
}

} // namespace
} // namespace desktop_tests
