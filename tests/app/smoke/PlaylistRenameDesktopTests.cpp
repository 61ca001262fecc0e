// A playlist renamed in the sidebar by a click on its title, with the mouse and the keyboard at the X server: the
// rename starts with the old title selected, so that what is typed replaces it. It used to start with the caret
// after the old title, and the name typed was added to it.

#include "app/LXLibraryViewController.h"

#include "library/LXPlaylistCache.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewItem.h"
#include "platform/appkit/SplitViewController.h"
#include "platform/appkit/TextField.h"

#include "tests/app/smoke/DesktopApplication.h"
#include "tests/support/UITest.h"
#include "tests/support/XTestInput.h"

#include <X11/keysym.h>

#include <set>
#include <string>
#include <vector>

namespace desktop_tests {
namespace {

using namespace std::chrono_literals;
using test_support::XTestInput;

class PlaylistRename : public DesktopApplicationTest {
protected:
    std::vector<std::string> titles() const {
        return collection->databaseQueue()->sync([](vantordb::Database &db) {
            std::vector<std::string> result;
            db.prepare("SELECT title FROM playlist ORDER BY id;")->results([&](const vantordb::Row &row) {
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
        auto &content = dynamic_cast<LXLibraryViewController &>(*window->contentViewController());
        content.setWindowDisplayMode(3, false);
        auto split =
            std::dynamic_pointer_cast<appkit::SplitViewController>(content.displayedLibraryContentViewController());
        ASSERT_NE(split, nullptr);
        auto playlists =
            std::dynamic_pointer_cast<LXPlaylistViewController>(split->splitViewItems().at(0)->viewController());
        ASSERT_NE(playlists, nullptr);
        appkit::CollectionView &sidebar = *playlists->collectionView();
        ASSERT_TRUE(test_support::activate(window));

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

} // namespace
} // namespace desktop_tests
