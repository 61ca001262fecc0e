/*
 * Checks how `configureTrackTableCell`, `clearTrackTableCell` and `makeTrackTableCellView` fill,
 * empty and build the cells of the track table for each column identifier. Each test builds a
 * `TableCellView` with only some parts (text field, image view or level indicator). It configures
 * or clears the cell from an `LXTrackTableRow` and a playback state, then reads the part back.
 * Text cells start out stale, so a test sees whether a configuration overwrote both the string and
 * the placeholder. Date expectations are built through the system locale and local time zone, so
 * they hold on any machine.
 */
#include "ui/tracks/LXTrackTableCells.h"

#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/TableCellView.h"
#include "platform/log/Logger.h"
#include "ui/tracks/LXTrackTableView.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using vantordb::DatabaseValue;
using State = KMRAudioPlayerPlaybackState;

// A stored double that no integer or date conversion can hold, used by the duration and date
// cases.
constexpr double infinity = std::numeric_limits<double>::infinity();

// The short date in the system's locale of the local day on which the UTC time falls.
std::string localShortDate(const QDateTime &utc) {
    // Converting to local time before taking the date makes a UTC instant near midnight land on
    // the day the user sees.
    return QLocale::system().toString(utc.toLocalTime().date(), QLocale::ShortFormat).toStdString();
}

// A text cell that shows something already, as a reused cell does.
appkit::TableCellView usedTextCell() {
    // The cell has only a text field, holding text that a configuration must replace or that a
    // clear or a skipped column must visibly leave.
    appkit::CellTextField field;
    field.stringValue = "stale";
    field.placeholderString = "stale placeholder";
    return appkit::TableCellView(appkit::CellContent{{}, field, {}, {}});
}

TEST(LXTrackTableCells, TextColumnsShowTheRowsValues) {
    struct Case {
        std::string column;
        LXTrackTableRow row;
        std::string text;
        // Defaults to the stale placeholder, so any column other than the title must leave the
        // placeholder alone.
        std::string placeholder = "stale placeholder";
    };
    // A stored date of 0.0 is this instant; the `first_played` case adds 366 days (2001 has 365,
    // so 2 January 2002) plus 43200 s (noon).
    const std::string secondOf2001 = localShortDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // A value of the wrong type shows as empty text (title 7, genre 12, `sample_rate` "44100",
    // duration 180 as an integer). A title that is missing, null or not a string falls back to the
    // URL's last path component, percent-decoded. Durations round to whole seconds, so 59.5 gives
    // 1:00 and 3725 gives 1:02:05 (1 h, 2 min, 5 s). Negatives take U+2212.
    const std::vector<Case> cases{
        {"title", {{"title", "Song"}, {"url", "file:///a.flac"}}, "Song", "Unknown Track"},
        {"title", {{"title", ""}}, "", "Unknown Track"},
        {"title", {{"url", "file:///music/01%20Intro.flac"}}, "", "01 Intro.flac"},
        {"title", {{"title", nullptr}, {"url", "file:///music/01%20Intro.flac"}}, "", "01 Intro.flac"},
        {"title", {{"title", 7}, {"url", "file:///music/01%20Intro.flac"}}, "", "01 Intro.flac"},
        {"artist_name", {{"artist_name", "Someone"}}, "Someone"},
        {"album_title", {{"album_title", nullptr}}, ""},
        {"genre_name", {{"genre_name", 12}}, ""},
        {"release_date", {{"release_date", "1999"}}, "1999"},
        {"play_count", {{"play_count", 0}}, "0"},
        {"bitrate", {{"bitrate", 320}}, "320"},
        {"sample_rate", {{"sample_rate", "44100"}}, ""},
        {"beats_per_minute", {}, ""},
        {"track", {{"track_number", 3}, {"track_total", 12}}, "3 of 12"},
        {"track", {{"track_number", 3}}, "3"},
        {"track", {{"track_total", 12}}, "of 12"},
        {"track", {{"track_number", "3"}, {"track_total", nullptr}}, ""},
        {"disc", {{"disc_number", 1}, {"disc_total", 2}}, "1 of 2"},
        {"disc", {{"disc_number", 1}}, "1"},
        {"disc", {{"disc_total", 2}}, "of 2"},
        {"disc", {}, ""},
        {"duration", {{"duration", 59.5}}, "1:00"},
        {"duration", {{"duration", 0.4}}, "0:00"},
        {"duration", {{"duration", 3725.0}}, "1:02:05"},
        {"duration", {{"duration", -59.5}}, "\u22121:00"},
        {"duration", {{"duration", 180}}, ""},
        {"duration", {{"duration", nullptr}}, ""},
        // Stored infinities and huge values reach no integer conversion.
        {"duration", {{"duration", infinity}}, ""},
        {"duration", {{"duration", -infinity}}, ""},
        {"duration", {{"duration", 1e300}}, ""},
        {"duration", {{"duration", -1e19}}, ""},
        {"date_added", {{"date_added", 0.0}}, secondOf2001},
        {"first_played",
         {{"first_played", 86400.0 * 366 + 43200}},
         localShortDate(QDateTime(QDate(2002, 1, 2), QTime(12, 0), Qt::UTC))},
        {"last_played", {{"last_played", nullptr}}, ""},
        {"last_skipped", {{"last_skipped", 5}}, ""},
        // Times that QDateTime cannot hold have no date.
        {"date_added", {{"date_added", infinity}}, ""},
        {"date_added", {{"date_added", -infinity}}, ""},
        {"last_played", {{"last_played", 1e300}}, ""},
        {"last_played", {{"last_played", -1e17}}, ""},
        {"lyrics", {{"lyrics", "words"}}, ""},
    };
    for (const Case &c : cases) {
        // A fresh stale cell for each case, so no case sees what an earlier one wrote.
        appkit::TableCellView cell = usedTextCell();
        configureTrackTableCell(cell, c.column, c.row, false, State::playing);
        // Columns repeat across cases, so the label adds the value of the row's first entry to
        // tell them apart.
        const std::string label = c.column + " " + (c.row.empty() ? "{}" : c.row.begin()->second.description());
        EXPECT_EQ(cell.textField()->stringValue, c.text) << label;
        EXPECT_EQ(cell.textField()->placeholderString, c.placeholder) << label;
    }
}

TEST(LXTrackTableCells, ATitleWithoutAURLIsLoggedOncePerConfiguration) {
    oslog::CaptureSink capture;
    // Covers an empty row and a URL that cannot be parsed; both leave the title empty with the
    // "Unknown Track" placeholder.
    for (const LXTrackTableRow &row : {LXTrackTableRow{}, LXTrackTableRow{{"url", "not a url"}}}) {
        // Clearing per row makes the count below belong to this row's single configuration only.
        capture.clear();
        appkit::TableCellView cell = usedTextCell();
        configureTrackTableCell(cell, "title", row, false, State::stopped);
        EXPECT_EQ(cell.textField()->stringValue, "");
        EXPECT_EQ(cell.textField()->placeholderString, "Unknown Track");
        int logged = 0;
        for (const oslog::Entry &entry : capture.entries())
            logged += entry.level == oslog::Level::error && entry.message == "Missing URL for track";
        EXPECT_EQ(logged, 1);
    }
}

TEST(LXTrackTableCells, TheNowPlayingSymbolFollowsThePlaybackState) {
    struct Case {
        bool isNowPlaying;
        State state;
        bool hidden;
        std::optional<std::string> symbol;
    };
    for (const Case &c : std::vector<Case>{{true, State::paused, false, "speaker.fill"},
                                           {true, State::playing, false, "speaker.wave.2.fill"},
                                           {true, State::stopped, false, std::nullopt},
                                           {false, State::playing, true, std::nullopt}}) {
        // The image view is visible unless the case expects it hidden, so the expected state can
        // only come from the configuration.
        appkit::TableCellView cell(appkit::CellContent{{}, {}, appkit::CellImageView{appkit::Image(), !c.hidden}, {}});
        // The image is preset to the paused symbol, so the stopped case must clear it to a null
        // image and the playing case must replace it.
        cell.imageView()->image = *appkit::SymbolImages::systemSymbol("speaker.fill");
        configureTrackTableCell(cell, "is_playing", {}, c.isNowPlaying, c.state);
        EXPECT_EQ(cell.imageView()->hidden, c.hidden) << static_cast<int>(c.state);
        // A row that is not now playing is only checked for being hidden; its image is not
        // compared.
        if (c.isNowPlaying) {
            const appkit::Image expected = c.symbol ? *appkit::SymbolImages::systemSymbol(*c.symbol) : appkit::Image();
            EXPECT_TRUE(cell.imageView()->image == expected) << static_cast<int>(c.state);
        }
    }
}

TEST(LXTrackTableCells, TheRatingSetsTheLevelIndicator) {
    // An integer rating sets the indicator; null, a fractional 2.5 and a missing rating all give
    // 0.
    for (const auto &[row, level] : std::vector<std::pair<LXTrackTableRow, double>>{
             {{{"rating", 3}}, 3}, {{{"rating", nullptr}}, 0}, {{{"rating", 2.5}}, 0}, {{}, 0}}) {
        appkit::TableCellView cell(appkit::CellContent{{}, {}, {}, appkit::CellLevelIndicator{4}});
        configureTrackTableCell(cell, "rating", row, false, State::stopped);
        EXPECT_EQ(cell.levelIndicator()->doubleValue, level);
    }
}

// A cell that lacks the part its column uses is left as it was by both configuration and clearing.
TEST(LXTrackTableCells, ACellWithoutItsPartIsLeftAlone) {
    const LXTrackTableRow row{{"title", "Song"}, {"rating", 4}, {"duration", 10.0}};
    for (const std::string &column : LXTrackTableColumnIdentifiers()) {
        // A text cell for the symbol and the rating, an image cell for the rest.
        const bool textual = column == "is_playing" || column == "rating";
        appkit::TableCellView cell =
            textual
                ? usedTextCell()
                : appkit::TableCellView(appkit::CellContent{{}, {}, appkit::CellImageView{appkit::Image(), false}, {}});
        configureTrackTableCell(cell, column, row, true, State::playing);
        clearTrackTableCell(cell, column);
        if (textual) {
            EXPECT_EQ(cell.textField()->stringValue, "stale") << column;
        } else {
            EXPECT_FALSE(cell.imageView()->hidden) << column;
            // The image view stays visible with its null image, showing that no text column wrote
            // to it.
            EXPECT_TRUE(cell.imageView()->image.isNull()) << column;
        }
    }
}

// Clearing hides the now-playing symbol, zeroes the rating and empties the text of text columns.
TEST(LXTrackTableCells, ClearingEmptiesEachKindOfCell) {
    appkit::TableCellView symbol(appkit::CellContent{{}, {}, appkit::CellImageView{appkit::Image(), false}, {}});
    clearTrackTableCell(symbol, "is_playing");
    EXPECT_TRUE(symbol.imageView()->hidden);
    appkit::TableCellView rating(appkit::CellContent{{}, {}, {}, appkit::CellLevelIndicator{5}});
    clearTrackTableCell(rating, "rating");
    EXPECT_EQ(rating.levelIndicator()->doubleValue, 0);
    for (const std::string column : {"title", "duration", "date_added", "track", "lyrics"}) {
        appkit::TableCellView text = usedTextCell();
        clearTrackTableCell(text, column);
        EXPECT_EQ(text.textField()->stringValue, "") << column;
    }
}

TEST(LXTrackTableCells, EachColumnGetsTheCellItsConfigurationUses) {
    // Each column's cell has exactly one part, the one its configuration writes.
    for (const std::string &column : LXTrackTableColumnIdentifiers()) {
        const auto cell = makeTrackTableCellView(column);
        EXPECT_EQ(cell->imageView() != nullptr, column == "is_playing") << column;
        EXPECT_EQ(cell->levelIndicator() != nullptr, column == "rating") << column;
        EXPECT_EQ(cell->textField() != nullptr, column != "is_playing" && column != "rating") << column;
    }
}

} // namespace
