/*
 * Tests LXTrackTableView without data: the header menu that awakeFromNib builds from the table's
 * columns, the code-point order of its titles, the database column names derived from the visible
 * columns, and the routing of key presses. A RecordingDelegate logs each visibility change made
 * through the menu. The fixture's helpers find menu items through the column each item represents.
 * Columns are added with the free addColumns, before awakeFromNib wherever a test reads the menu.
 * The key test installs a main menu on the shared application and a KeyCatcher window, to see
 * which keys the table passes up.
 */
#include "ui/tracks/LXTrackTableView.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TableColumn.h"
#include "platform/log/Logger.h"
#include "tests/support/UITest.h"

#include <QAction>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using appkit::ControlStateValue;
using appkit::TableColumn;
using Names = std::vector<std::string>;

// Hears of each column shown or hidden through the header menu.
class RecordingDelegate : public appkit::Object, public LXTrackTableViewDelegate {
public:
    // Stores the identifier with the hidden flag as it stands after the change, so ("title", true)
    // means Title was hidden.
    void tableColumnVisibilityChanged(LXTrackTableView &, TableColumn &column) override {
        changes.emplace_back(column.identifier(), column.isHidden());
    }
    std::vector<std::pair<std::string, bool>> changes;
};

using Columns = std::vector<std::tuple<std::string, std::string, bool>>;

// Columns as (identifier, title, hidden), in table order.
void addColumns(LXTrackTableView &table, const Columns &columns) {
    // Title and hidden flag are set before the column is added, so the table sees them from the
    // start.
    for (const auto &[identifier, title, hidden] : columns) {
        auto column = TableColumn::make(identifier);
        column->setTitle(title);
        column->setHidden(hidden);
        table.addTableColumn(column);
    }
}

class LXTrackTableViewTest : public testing::Test {
protected:
    // Forwards to the free function with the fixture's table.
    void addColumns(const Columns &columns) { ::addColumns(table, columns); }
    std::vector<std::string> menuTitles() {
        std::vector<std::string> titles;
        for (const auto &item : table.headerMenu()->items())
            titles.push_back(item->title());
        return titles;
    }
    // Matches on the identifier of the column that an item represents; returns null when no item
    // has that column.
    std::shared_ptr<appkit::MenuItem> menuItem(const std::string &identifier) {
        for (const auto &item : table.headerMenu()->items()) {
            if (auto column = item->representedObject().asObject<TableColumn>(); column->identifier() == identifier)
                return item;
        }
        return nullptr;
    }

    LXTrackTableView table;
};

TEST_F(LXTrackTableViewTest, TheHeaderMenuListsTheColumnsButIsPlayingByTitleAsCodePoints) {
    // "E" with a combining acute accent is the same title as "É" once composed: both sort after "F" and
    // "album", and keep their table order.
    addColumns({{"is_playing", "", false},
                {"album_artist_name", "album", false},
                {"artist_name", "Artist", true},
                {"album_title", "Album", false},
                {"genre_name", "E\u0301", false},
                {"composer_name", "F", false},
                {"format_name", "\u00c9", false},
                {"rating", "", false}});
    table.awakeFromNib();
    ASSERT_NE(table.headerMenu(), nullptr);
    EXPECT_EQ(table.headerMenu()->title(), "Table Columns");
    // The menu leaves out is_playing but keeps Rating, whose empty title sorts first. Capitals
    // come before lower case, which gives Album, Artist, F, then album. The two accented titles
    // come last and, comparing equal, stay in table order: genre_name before format_name.
    EXPECT_EQ(menuTitles(), (Names{"", "Album", "Artist", "F", "album", "E\u0301", "\u00c9"}));
    for (const auto &item : table.headerMenu()->items()) {
        auto column = item->representedObject().asObject<TableColumn>();
        ASSERT_NE(column, nullptr) << item->title();
        EXPECT_EQ(item->action(), "toggleTableColumnVisibility:");
        EXPECT_EQ(item->target(), &table);
        EXPECT_EQ(item->keyEquivalent(), "");
        // Each item reflects its column: on when shown, off when hidden.
        EXPECT_EQ(item->state(), column->isHidden() ? ControlStateValue::off : ControlStateValue::on)
            << column->identifier();
    }
    EXPECT_EQ(menuItem("artist_name")->state(), ControlStateValue::off);
}

// 'A' is 0x41 and 'a' is 0x61, so "Album" < "album" and "Artist" < "album", but not the reverse.
// The empty title is less than any other, and a title starting above ASCII sorts after "Zebra". A
// decomposed and a precomposed form compare equal, so neither is less. Equal titles are not less.
TEST_F(LXTrackTableViewTest, TitlesCompareCaseSensitivelyWithoutTheLocale) {
    struct Case {
        std::string a, b;
        bool less;
    };
    for (const Case &c : std::vector<Case>{{"Album", "album", true},
                                           {"Artist", "album", true},
                                           {"album", "Artist", false},
                                           {"", "A", true},
                                           {"Zebra", "\u00c4rger", true},
                                           {"A\u030a", "\u00c5", false},
                                           {"\u00c5", "A\u030a", false},
                                           {"Track", "Track", false}})
        EXPECT_EQ(LXTrackTableView::columnTitleLessThan(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// Each case builds a fresh view. is_playing adds no name. track expands to track_number and
// track_total, and track_number adds itself again, so the duplicate stays. disc gives disc_number
// and disc_total, and hidden columns add nothing. moveColumn(2, 1) puts Album before Title, and
// the names follow that display order.
TEST_F(LXTrackTableViewTest, DatabaseColumnNamesFollowTheVisibleColumnsInDisplayOrder) {
    struct Case {
        std::string label;
        Columns columns;
        std::vector<std::pair<int, int>> moves;
        Names expected;
    };
    const std::vector<Case> cases{
        {"only the now-playing column shows", {{"is_playing", "", false}, {"title", "Title", true}}, {}, {}},
        {"track and track number",
         {{"track", "Track", false}, {"track_number", "#", false}},
         {},
         {"track_number", "track_total", "track_number"}},
        {"disc, and hidden columns left out",
         {{"disc", "Disc", false}, {"duration", "Time", true}, {"rating", "Rating", false}},
         {},
         {"disc_number", "disc_total", "rating"}},
        {"album moved before title",
         {{"is_playing", "", false}, {"title", "Title", false}, {"album_title", "Album", false}},
         {{2, 1}},
         {"album_title", "title"}},
    };
    for (const Case &c : cases) {
        LXTrackTableView view;
        ::addColumns(view, c.columns);
        for (const auto &[from, to] : c.moves)
            view.moveColumn(from, to);
        EXPECT_EQ(view.databaseColumnNames(), c.expected) << c.label;
    }
}

// Every known identifier gets its own column, plus the unknown lyrics. The expected 29 names hold
// track_number and disc_total twice each, since the track and disc columns expand into them beside
// their own columns; is_playing and lyrics add nothing.
TEST_F(LXTrackTableViewTest, EveryIdentifierNeedsItsOwnColumnAndAnUnknownOneIsLogged) {
    for (const std::string &identifier : LXTrackTableColumnIdentifiers())
        addColumns({{identifier, identifier, false}});
    addColumns({{"lyrics", "Lyrics", false}});
    // Created before databaseColumnNames runs, so the fault it logs for lyrics is caught.
    oslog::CaptureSink capture;
    const Names names = table.databaseColumnNames();
    EXPECT_EQ(names.size(), 29u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "track_number"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "disc_total"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "is_playing"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "lyrics"), 0);
    EXPECT_TRUE(capture.contains(oslog::Level::fault, "Unknown table column identifier lyrics"));
}

// A delegate set after awakeFromNib hears of each menu toggle exactly once.
TEST_F(LXTrackTableViewTest, TheMenuShowsAndHidesColumnsAndTellsTheDelegateOnce) {
    addColumns({{"is_playing", "", false}, {"title", "Title", false}, {"duration", "Time", true}});
    table.awakeFromNib();
    RecordingDelegate delegate;
    table.setDelegate(&delegate);

    menuItem("title")->qaction()->trigger();
    EXPECT_TRUE(table.tableColumnWithIdentifier("title")->isHidden());
    EXPECT_EQ(menuItem("title")->state(), ControlStateValue::off);
    // With Title hidden and Time still hidden, only is_playing shows, and it has no database
    // column.
    EXPECT_EQ(table.databaseColumnNames(), Names{});
    EXPECT_EQ(delegate.changes, (std::vector<std::pair<std::string, bool>>{{"title", true}}));

    menuItem("duration")->qaction()->trigger();
    EXPECT_FALSE(table.tableColumnWithIdentifier("duration")->isHidden());
    EXPECT_EQ(menuItem("duration")->state(), ControlStateValue::on);
    // Showing Time makes duration the only name.
    EXPECT_EQ(table.databaseColumnNames(), Names{"duration"});
    EXPECT_EQ(delegate.changes, (std::vector<std::pair<std::string, bool>>{{"title", true}, {"duration", false}}));

    // An item of another kind in the menu changes nothing; without a delegate no one is told.
    auto stray = appkit::MenuItem::make("Stray", "toggleTableColumnVisibility:", "");
    stray->setTarget(&table);
    stray->setState(ControlStateValue::mixed);
    table.headerMenu()->addItem(stray);
    // The stray item has the toggle action and the table as its target, but it represents no
    // column. Triggering it changes nothing, and updateColumnMenuStates leaves its mixed state
    // alone.
    stray->qaction()->trigger();
    table.updateColumnMenuStates();
    EXPECT_EQ(stray->state(), ControlStateValue::mixed);
    // Without a delegate the toggle still shows Title, but the log keeps its two entries.
    table.setDelegate(nullptr);
    menuItem("title")->qaction()->trigger();
    EXPECT_FALSE(table.tableColumnWithIdentifier("title")->isHidden());
    EXPECT_EQ(delegate.changes.size(), 2u);
}

// Hidden flags are changed on the columns directly, and the menu items follow once
// updateColumnMenuStates runs.
TEST_F(LXTrackTableViewTest, MenuStatesFollowHiddenFlagsSetAfterTheMenuWasBuilt) {
    addColumns({{"title", "Title", false}, {"artist_name", "Artist", true}, {"genre_name", "Genre", false}});
    table.awakeFromNib();
    // As restoring a saved layout does.
    table.tableColumnWithIdentifier("title")->setHidden(true);
    table.tableColumnWithIdentifier("artist_name")->setHidden(false);
    table.updateColumnMenuStates();
    EXPECT_EQ(menuItem("title")->state(), ControlStateValue::off);
    EXPECT_EQ(menuItem("artist_name")->state(), ControlStateValue::on);
    EXPECT_EQ(menuItem("genre_name")->state(), ControlStateValue::on);
}

// Keeps the key presses that the table leaves to the widgets above it.
class KeyCatcher : public QWidget {
public:
    // Key codes that reached this parent, that is, those the table passed on.
    std::vector<int> unhandled;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        // Presses of the modifier keys themselves are ignored, leaving only the keys under test.
        if (event->key() != Qt::Key_Shift && event->key() != Qt::Key_Alt)
            unhandled.push_back(event->key());
    }
};

// Target for the three playback actions; it logs each action's name into the caller's vector,
// which must outlive it.
class Performed : public appkit::Object {
public:
    explicit Performed(std::vector<std::string> &log) {
        for (const char *action : {"playPause:", "play:", "playShifted:"})
            setActionHandler(action, [&log, action](Object *) { log.emplace_back(action); });
    }
};

// A main menu with a Controls submenu maps Space to playPause:, Return to play: and Shift-Return
// to playShifted:, all sent to the Performed target.
TEST(LXTrackTableViewKeys, ReturnAndSpaceGoToTheMainMenuAndTheKeypadEnterToTheTable) {
    std::vector<std::string> performed;
    Performed target(performed);
    auto mainMenu = appkit::Menu::make();
    auto controls = appkit::MenuItem::make("Controls");
    controls->setSubmenu(appkit::Menu::make("Controls"));
    mainMenu->addItem(controls);
    for (auto [title, action, key, mask] :
         {std::tuple{"Play or Pause", "playPause:", " ", appkit::EventModifierFlags{0}},
          std::tuple{"Play", "play:", "\r", appkit::EventModifierFlags{0}},
          std::tuple{"Play Shifted", "playShifted:", "\r", appkit::EventModifierFlags{appkit::EventModifier::shift}}}) {
        auto item = controls->submenu()->addItemWithTitle(title, action, key);
        item->setKeyEquivalentModifierMask(mask);
        item->setTarget(&target);
    }
    // Installed on the shared application, whose main menu receives the table's Return and Space.
    appkit::Application::shared().setMainMenu(mainMenu);

    KeyCatcher window;
    auto *table = new LXTrackTableView(&window);
    (new QVBoxLayout(&window))->addWidget(table);
    ASSERT_TRUE(test_support::activate(&window));
    table->setFocus();

    QTest::keyClick(table, Qt::Key_Return);
    QTest::keyClick(table, Qt::Key_Space);
    QTest::keyClick(table, Qt::Key_Return, Qt::ShiftModifier);
    // Space with a modifier reaches the menu too, which has no item for it.
    QTest::keyClick(table, Qt::Key_Space, Qt::AltModifier);
    // Each Return and Space reached its menu item, in press order. Alt-Space found no item but
    // still did not reach the parent.
    EXPECT_EQ(performed, (std::vector<std::string>{"play:", "playPause:", "playShifted:"}));
    EXPECT_EQ(window.unhandled, std::vector<int>{});

    // Keypad Enter and Left are not sent to the menu; the table leaves them to its parent, which
    // records them.
    QTest::keyClick(table, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(table, Qt::Key_Left);
    EXPECT_EQ(performed.size(), 3u) << "the keypad's Enter is the table's";
    EXPECT_EQ(window.unhandled, (std::vector<int>{Qt::Key_Enter, Qt::Key_Left}));

    // Without a main menu the two keys are swallowed.
    appkit::Application::shared().setMainMenu(nullptr);
    QTest::keyClick(table, Qt::Key_Return);
    QTest::keyClick(table, Qt::Key_Space);
    // The two entries are the earlier Enter and Left. With no menu to go to, Return and Space
    // reach neither a target nor the parent.
    EXPECT_EQ(window.unhandled.size(), 2u);
    EXPECT_EQ(performed.size(), 3u);
}

} // namespace
