/*
 * Checks that the track table draws and fills its cells. The fixture puts an LXTrackTableView with
 * nine columns into a window, registers a cell factory for each column, and drives the table with
 * a diffable data source over 40 tracks whose rows are kept in the fixture. The source's cell
 * provider records every (track, column) pair it is asked for, so a test can tell which cells were
 * made. It fills each cell from rows and marks track 2 as playing. SetUp applies the snapshot and
 * waits for its completion before it sizes and activates the window; TearDown puts the shared
 * application back in the light appearance that one test changes.
 */
#include "ui/tracks/LXTrackTableCells.h"
#include "ui/tracks/LXTrackTableView.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableDiffableDataSource.h"
#include "tests/support/UITest.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Source = appkit::TableDiffableDataSource<int, std::int64_t>;

// A track table over rows kept here, its cells made and filled as the owners of track tables do.
class TrackTableTest : public testing::Test {
protected:
    void SetUp() override {
        // Parented to the window, which deletes it; the pointer does not own it.
        table = new LXTrackTableView(&window);
        (new QVBoxLayout(&window))->addWidget(table);
        // No margins, so the table's size, and with it the rows it shows, follows the window's
        // size alone.
        window.layout()->setContentsMargins(0, 0, 0, 0);
        struct Column {
            const char *identifier;
            const char *title;
            double width;
            bool hidden;
        };
        // The shown widths add up to 734, or 814 with Genre shown, both under the window's width
        // of 840. Genre starts hidden, so no genre cell is asked for before the menu shows it.
        for (const Column &c : std::vector<Column>{{"is_playing", "", 24, false},
                                                   {"title", "Title", 170, false},
                                                   {"artist_name", "Artist", 120, false},
                                                   {"album_title", "Album", 130, false},
                                                   {"track", "Track", 60, false},
                                                   {"duration", "Time", 60, false},
                                                   {"genre_name", "Genre", 80, true},
                                                   {"date_added", "Date Added", 90, false},
                                                   {"rating", "Rating", 80, false}}) {
            auto column = appkit::TableColumn::make(c.identifier);
            column->setTitle(c.title);
            column->setWidth(c.width);
            column->setHidden(c.hidden);
            table->addTableColumn(column);
            // The factory keeps its own copy of the identifier rather than the loop's pointer.
            table->registerCellView(
                c.identifier, [identifier = std::string(c.identifier)] { return makeTrackTableCellView(identifier); });
        }
        // Called once all columns are in place, before the header menu is used.
        table->awakeFromNib();
        // The provider records each request in asked before making a cell; rows.at throws for a
        // track that is not in rows, so rows must hold every track in the snapshot.
        source = std::make_shared<Source>(
            *table, [this](appkit::TableView &view, appkit::TableColumn &column, int, const std::int64_t &track) {
                asked.insert({track, column.identifier()});
                appkit::TableCellView *cell = view.makeViewWithIdentifier(column.identifier(), this->source.get());
                // Only track 2 is passed as the playing track, with the player's state as playing.
                configureTrackTableCell(*cell, column.identifier(), rows.at(track), track == 2,
                                        KMRAudioPlayerPlaybackState::playing);
                return cell;
            });
        appkit::Snapshot<int, std::int64_t> snapshot;
        snapshot.appendSections({0});
        std::vector<std::int64_t> tracks;
        // Tracks 1 to 40 go both into the snapshot and into rows, so each identifier the provider
        // receives has a row.
        for (std::int64_t track = 1; track <= 40; ++track) {
            tracks.push_back(track);
            rows[track] = row(track);
        }
        snapshot.appendItems(tracks);
        bool applied = false;
        // Applied without animation; runUntil spins the event loop until the completion has run,
        // and a failed ASSERT ends SetUp there.
        source->apply(snapshot, false, [&] { applied = true; });
        ASSERT_TRUE(test_support::runUntil([&] { return applied; }));
        // A height of 300 leaves room for more than 3 but fewer than 40 rows, which the first test
        // asserts.
        window.resize(840, 300);
        ASSERT_TRUE(test_support::activate(&window));
        ASSERT_TRUE(test_support::runUntilIdle());
    }
    // The application is shared across tests, so a dark appearance set by one test must not
    // outlive it.
    void TearDown() override { appkit::Application::shared().setAppearance(appkit::Appearance::aqua()); }

    // Values derive from the track number: track 7 gets Artist 1, Album 2, genre Ambient (7 % 3 ==
    // 1), rating 1 and a duration of 61.5 × 7 = 430.5.
    static LXTrackTableRow row(std::int64_t track) {
        static const std::vector<std::string> genres{"Jazz", "Ambient", "Folk"};
        LXTrackTableRow values{{"url", "file:///music/Track%20" + std::to_string(track) + ".flac"},
                               {"artist_name", "Artist " + std::to_string(track % 3)},
                               {"album_title", "Album " + std::to_string(track % 5)},
                               {"track_number", track},
                               {"track_total", 40},
                               {"duration", 61.5 * static_cast<double>(track)},
                               {"genre_name", genres[track % 3]},
                               {"date_added", 7.5e8 + 86400.0 * static_cast<double>(track)},
                               {"rating", track % 6}};
        // Every fourth track has no title: its file name shows in its place.
        if (track % 4 != 0)
            values["title"] = "Title of track " + std::to_string(track);
        // Track 3's duration is infinite, which gives the duration cell a non-finite value to
        // format.
        if (track == 3)
            values["duration"] = std::numeric_limits<double>::infinity();
        return values;
    }

    std::shared_ptr<appkit::MenuItem> headerItem(const std::string &title) {
        return table->headerMenu()->itemWithTitle(title);
    }

    QWidget window;
    LXTrackTableView *table = nullptr;
    std::shared_ptr<Source> source;
    std::map<std::int64_t, LXTrackTableRow> rows;
    // A set, so a cell asked for twice counts once.
    std::set<std::pair<std::int64_t, std::string>> asked;
};

TEST_F(TrackTableTest, AColumnShownThroughTheMenuFillsItsVisibleCells) {
    // Taken before Genre is shown, and compared with the genre requests afterwards.
    const appkit::IndexSet visible = table->rowsInRect(table->visibleRect());
    ASSERT_GT(visible.size(), 3u);
    ASSERT_LT(visible.size(), 40u);
    // While Genre is hidden, no genre cell may have been asked for.
    for (const auto &entry : asked)
        EXPECT_NE(entry.second, "genre_name");

    headerItem("Genre")->qaction()->trigger();
    ASSERT_FALSE(table->tableColumnWithIdentifier("genre_name")->isHidden());
    // repaint draws at once, and runUntilIdle lets any queued work finish before the requests are
    // read.
    table->viewport()->repaint();
    ASSERT_TRUE(test_support::runUntilIdle());
    std::set<std::int64_t> genreRows;
    for (const auto &[track, column] : asked) {
        if (column == "genre_name")
            genreRows.insert(track);
    }
    std::set<std::int64_t> visibleTracks;
    for (int row : visible)
        visibleTracks.insert(*source->itemIdentifier(row));
    // Genre cells were asked for exactly the visible rows' tracks, with none extra and none left
    // out.
    EXPECT_EQ(genreRows, visibleTracks);
    const int genre = table->columnWithIdentifier("genre_name");
    for (int row : visible) {
        appkit::TableCellView *cell = table->viewAtColumn(genre, row, false);
        ASSERT_NE(cell, nullptr) << row;
        // Each visible genre cell shows its own track's genre text.
        EXPECT_EQ(cell->textField()->stringValue, *rows.at(*source->itemIdentifier(row)).at("genre_name").text());
    }
}

TEST_F(TrackTableTest, TheTableDrawsItsCellsInBothAppearances) {
    // Both images come from the same window contents, so any difference comes from the appearance.
    const QImage light = window.grab().toImage();
    appkit::Application::shared().setAppearance(appkit::Appearance::darkAqua());
    ASSERT_TRUE(test_support::runUntilIdle());
    const QImage dark = window.grab().toImage();
    test_support::saveTestArtefact(light, "track-table-light");
    test_support::saveTestArtefact(dark, "track-table-dark");
    // Both images are saved first, so they exist for inspection even when the comparison fails.
    EXPECT_NE(light, dark);
}

} // namespace
