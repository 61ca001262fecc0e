// The widths of the library's track-table columns: wide enough at first for what their cells and headers
// typically hold, the spare width of a wide window taken by the title, and the user's widths kept.

#include "tests/ui/tracks/TrackTableFixture.h"

#include "ui/tracks/LXTrackTableCells.h"

#include "platform/appkit/CellContent.h"
#include "platform/appkit/TableColumn.h"
#include "platform/foundation/UserDefaults.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>

namespace track_table_tests {
namespace {

// Long but everyday values of every column.
LXTrackTableRow typicalRow() {
    return {{"url", "file:///music/05%20Shine%20On.flac"},
            {"title", "Shine On You Crazy Diamond (Parts I-V)"},
            {"artist_name", "Crosby, Stills, Nash & Young"},
            {"album_title", "The Rise and Fall of Ziggy Stardust"},
            {"album_artist_name", "Crosby, Stills, Nash & Young"},
            {"track_number", 12},
            {"track_total", 14},
            {"disc_number", 2},
            {"disc_total", 3},
            {"duration", 3725.0},
            {"format_name", "Monkey's Audio"},
            {"date_added", 7.5e8},
            {"first_played", 7.5e8},
            {"last_played", 7.5e8},
            {"play_count", 1234},
            {"last_skipped", 7.5e8},
            {"skip_count", 99},
            {"genre_name", "Singer-Songwriter"},
            {"composer_name", "Johann Sebastian Bach"},
            {"channel_count", 2},
            {"bit_depth", 24},
            {"sample_rate", 192000},
            {"bitrate", 1411},
            {"beats_per_minute", 128},
            {"rating", 5},
            {"release_date", "1975-09-12"}};
}

class TrackTableColumnWidthTest : public TrackViewControllerTest {
protected:
    QHeaderView &header() const { return *table().horizontalHeader(); }
    double width(const std::string &identifier) const { return table().tableColumnWithIdentifier(identifier)->width(); }
    int sectionWidth(const std::string &identifier) const {
        return header().sectionSize(header().logicalIndex(logicalColumn(identifier)));
    }
    // The width of the visible columns but the title.
    int othersWidth() const {
        int total = 0;
        for (const auto &column : table().tableColumns()) {
            if (!column->isHidden() && column->identifier() != "title")
                total += sectionWidth(column->identifier());
        }
        return total;
    }
    void resizeWindow(QSize size) {
        window->resize(size);
        test_support::runUntilIdle();
    }
    void toggle(const std::string &title) {
        table().headerMenu()->itemWithTitle(title)->qaction()->trigger();
        test_support::runUntilIdle();
    }
};

TEST_F(TrackTableColumnWidthTest, EveryColumnStartsWideEnoughForWhatItShowsAndNumbersStayNarrow) {
    show({}, {1600, 700});
    const LXTrackTableRow row = typicalRow();
    const QFontMetricsF metrics(table().font());
    for (const std::shared_ptr<appkit::TableColumn> &column : table().tableColumns()) {
        const std::string &identifier = column->identifier();
        SCOPED_TRACE(identifier);
        std::unique_ptr<appkit::TableCellView> cell = makeTrackTableCellView(identifier);
        configureTrackTableCell(*cell, identifier, row, false, KMRAudioPlayerPlaybackState::stopped);
        // A cell's text has three pixels of margin on either side; the rating draws five stars of at most 15.
        if (appkit::CellTextField *field = cell->textField()) {
            ASSERT_FALSE(field->stringValue.empty());
            EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(field->stringValue)), column->width() - 6)
                << field->stringValue;
        } else if (identifier == "rating") {
            EXPECT_LE(5 * 15, column->width() - 6);
        }
    }
    for (const char *number :
         {"track_number", "track_total", "track", "disc_number", "disc_total", "disc", "duration", "play_count",
          "skip_count", "channel_count", "bit_depth", "sample_rate", "bitrate", "beats_per_minute"}) {
        for (const char *text : {"title", "artist_name", "album_title"})
            EXPECT_LT(width(number), width(text)) << number << " beside " << text;
    }

    // Every header title shows whole, with the sort indicator where it sorts.
    for (const std::shared_ptr<appkit::TableColumn> &column : table().tableColumns()) {
        if (column->isHidden())
            toggle(column->title());
    }
    for (const std::shared_ptr<appkit::TableColumn> &column : table().tableColumns()) {
        const int logical = header().logicalIndex(logicalColumn(column->identifier()));
        EXPECT_LE(header().sectionSizeHint(logical), header().sectionSize(logical)) << column->identifier();
    }
}

TEST_F(TrackTableColumnWidthTest, TheTitleTakesTheSpareWidthOfTheWindowAndGivesItBackDownToItsMinimum) {
    write([&](vantordb::Database &db) {
        insertTrack(db, {.url = "file:///music/long.flac",
                         .title = "A rather long title that might not fit but shows whole in a wide window",
                         .artist = "Crosby, Stills, Nash & Young",
                         .albumTitle = "The Rise and Fall of Ziggy Stardust and the Spiders from Mars"});
    });
    show({}, {1600, 700});
    const int viewport = table().viewport()->width();
    const int title = sectionWidth("title");
    EXPECT_EQ(title + othersWidth(), viewport);
    EXPECT_GT(title, 600);
    EXPECT_EQ(width("title"), title);
    test_support::saveTestArtefact(window->grab().toImage(), "track-table-1600");

    const int others = othersWidth();
    resizeWindow({1200, 700});
    EXPECT_EQ(sectionWidth("title"), title - 400);
    EXPECT_EQ(othersWidth(), others);
    // A column hidden gives the title its width, one shown takes it back.
    const int genre = sectionWidth("genre_name");
    toggle("Genre");
    EXPECT_EQ(sectionWidth("title"), title - 400 + genre);
    toggle("Genre");
    EXPECT_EQ(sectionWidth("title"), title - 400);
    // Too narrow a window: the title stops at its minimum and the table scrolls.
    resizeWindow({500, 700});
    EXPECT_EQ(sectionWidth("title"), 120);
    EXPECT_EQ(othersWidth(), others);
    EXPECT_TRUE(table().horizontalScrollBar()->isVisible());
    resizeWindow({1600, 700});
    EXPECT_EQ(sectionWidth("title"), title);
}

TEST_F(TrackTableColumnWidthTest, TheWidthsTheUserDragsAreKeptUnderTheAutosaveName) {
    show("LibraryWindow-7", {1600, 700});
    const int title = sectionWidth("title");
    const int artist = sectionWidth("artist_name");
    const int others = othersWidth();
    // The artist column's right edge dragged 60 pixels to the right, with the mouse on the header.
    QWidget *headerView = header().viewport();
    const int logical = header().logicalIndex(logicalColumn("artist_name"));
    const int edge = header().sectionViewportPosition(logical) + artist - 1;
    QTest::mousePress(headerView, Qt::LeftButton, {}, QPoint(edge, 5));
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(headerView, QPoint(edge + 10 * step, 5));
    QTest::mouseRelease(headerView, Qt::LeftButton, {}, QPoint(edge + 60, 5));
    test_support::runUntilIdle();
    ASSERT_EQ(sectionWidth("artist_name"), artist + 60);
    // The title keeps its width while the user drags; the table scrolls.
    EXPECT_EQ(sectionWidth("title"), title);

    // The user's defaults hold it, as the next start of the program reads them.
    const std::optional<foundation::Dictionary> saved =
        foundation::UserDefaults::standardUserDefaults().dictionaryForKey(
            appkit::TableView::columnsDefaultsKey("LibraryWindow-7-track-table"));
    ASSERT_TRUE(saved);
    const foundation::Array *columns = saved->at("columns").asArray();
    ASSERT_NE(columns, nullptr);
    const auto artistEntry = std::ranges::find_if(*columns, [](const foundation::Value &entry) {
        return *entry.asDictionary()->at("identifier").asString() == "artist_name";
    });
    ASSERT_NE(artistEntry, columns->end());
    EXPECT_EQ(artistEntry->asDictionary()->at("width").asDouble(), artist + 60);

    // A table made again under the name (the window reopened) has the user's width, and the title fits
    // the rest.
    window->close();
    delete window;
    window = nullptr;
    trackTable.reset();
    host.reset();
    test_support::runUntilIdle();
    show("LibraryWindow-7", {1600, 700});
    EXPECT_EQ(sectionWidth("artist_name"), artist + 60);
    EXPECT_EQ(othersWidth(), others + 60);
    EXPECT_EQ(sectionWidth("title") + othersWidth(), table().viewport()->width());
}

} // namespace
} // namespace track_table_tests
