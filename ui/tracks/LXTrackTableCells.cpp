/*
 * Turns one track's database row into what a track table's cells show. makeTrackTableCellView
 * builds a cell with the one part its column needs: an image view, a level indicator or a text
 * field. configureTrackTableCell sends the column identifier through the column lists below to the
 * matching formatter, reading values by SQL column name with helpers that give null or empty for
 * anything missing. clearTrackTableCell blanks that same part when no row could be read. Dates are
 * stored as seconds since the 2001 reference date and are converted to Unix time for Qt.
 */
#include "ui/tracks/LXTrackTableCells.h"

#include "app/LXFormatters.h"
#include "library/LXTrack.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/TableCellView.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"
#include "platform/log/Logger.h"
#include "ui/tracks/LXTrackTableView.h"

#include <QDateTime>
#include <QLocale>

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

using vantordb::DatabaseValue;

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double referenceDateOffset = 978307200;

// Columns whose value is shown as plain text; configureTrackTableCell uses the identifier itself
// as the SQL column name to read.
constexpr std::array<std::string_view, 7> textColumns{
    LXArtistNameTrackTableColumn,  LXAlbumTitleTrackTableColumn, LXAlbumArtistNameTrackTableColumn,
    LXFormatNameTrackTableColumn,  LXGenreNameTrackTableColumn,  LXComposerNameTrackTableColumn,
    LXReleaseDateTrackTableColumn,
};
// Columns shown as integers, also read by identifier. makeTrackTableCellView aligns them right, as
// it does the date and duration columns.
constexpr std::array<std::string_view, 11> numberColumns{
    LXTrackNumberTrackTableColumn,  LXTrackTotalTrackTableColumn,     LXDiscNumberTrackTableColumn,
    LXDiscTotalTrackTableColumn,    LXPlayCountTrackTableColumn,      LXSkipCountTrackTableColumn,
    LXChannelCountTrackTableColumn, LXBitDepthTrackTableColumn,       LXSampleRateTrackTableColumn,
    LXBitrateTrackTableColumn,      LXBeatsPerMinuteTrackTableColumn,
};
// Stored as floating-point seconds since the reference date and shown through
// trackTableDateString.
constexpr std::array<std::string_view, 4> dateColumns{
    LXDateAddedTrackTableColumn,
    LXFirstPlayedTrackTableColumn,
    LXLastPlayedTrackTableColumn,
    LXLastSkippedTrackTableColumn,
};

// A linear scan that compares the std::string with each string_view by content; N is the array's
// size, seven, eleven or four here.
template <std::size_t N>
bool isOneOf(const std::string &identifier, const std::array<std::string_view, N> &identifiers) {
    for (std::string_view candidate : identifiers) {
        if (identifier == candidate)
            return true;
    }
    return false;
}

// Null when the row has no such column, for example when the statement did not select it. The
// pointer points into row and is valid only as long as row is.
const DatabaseValue *valueOf(const LXTrackTableRow &row, const char *column) {
    const auto found = row.find(column);
    return found != row.end() ? &found->second : nullptr;
}
// Also null when the value holds no text, so a column holding another kind of value shows no text.
const std::string *textOf(const LXTrackTableRow &row, const char *column) {
    const DatabaseValue *value = valueOf(row, column);
    return value != nullptr ? value->text() : nullptr;
}
// Empty both for a missing column and for a value that integer() does not give, such as null.
std::optional<std::int64_t> integerOf(const LXTrackTableRow &row, const char *column) {
    const DatabaseValue *value = valueOf(row, column);
    return value != nullptr ? value->integer() : std::nullopt;
}
std::optional<double> floatOf(const LXTrackTableRow &row, const char *column) {
    const DatabaseValue *value = valueOf(row, column);
    return value != nullptr ? value->float_() : std::nullopt;
}

// Shown for a track that has neither a title nor a readable URL, and as the placeholder behind any
// title.
std::string unknownTrack() {
    return foundation::Bundle::localizedString("Unknown Track", "Unknown Track Title Placeholder");
}

// Visible only in the now-playing row. There a stopped player shows an empty image, paused shows a
// speaker, and playing shows a speaker with waves; each falls back to an empty image when the
// symbol is unavailable.
void configureNowPlaying(appkit::CellImageView &imageView, bool isNowPlaying, KMRAudioPlayerPlaybackState state) {
    if (!isNowPlaying) {
        imageView.hidden = true;
        return;
    }
    imageView.hidden = false;
    switch (state) {
    case KMRAudioPlayerPlaybackState::stopped: imageView.image = appkit::Image(); return;
    case KMRAudioPlayerPlaybackState::paused:
        imageView.image = appkit::SymbolImages::systemSymbol("speaker.fill").value_or(appkit::Image());
        return;
    case KMRAudioPlayerPlaybackState::playing:
        imageView.image = appkit::SymbolImages::systemSymbol("speaker.wave.2.fill").value_or(appkit::Image());
        return;
    }
    // Reached only by a state outside the three cases, since each of those returns.
    NSAssert(false, "Unknown player state");
}

void configureTitle(appkit::CellTextField &field, const LXTrackTableRow &row) {
    // The placeholder is set even when there is a title, so a reused cell never keeps the file
    // name of an earlier untitled row.
    if (const std::string *title = textOf(row, "title")) {
        field.stringValue = *title;
        field.placeholderString = unknownTrack();
        return;
    }
    field.setObjectValue(foundation::Value());
    const std::string *text = textOf(row, "url");
    const std::optional<foundation::URL> url = text != nullptr ? foundation::URL::fromString(*text) : std::nullopt;
    if (url) {
        field.placeholderString = url->lastPathComponent();
    } else {
        // A row without a parsable url is logged and shown as an unknown track.
        oslog::Logger::defaultLog().error("Missing URL for track");
        field.placeholderString = unknownTrack();
    }
}

// A duration of 185.6 seconds is rounded to 186 before formatting; when the formatter gives
// nothing, the text is empty.
std::string durationString(double seconds) {
    // Rounded as a double: a stored infinity or a huge value stays out of any integer conversion, and the
    // formatter writes nothing for it.
    return sharedAudioDurationFormatter().stringFromTimeInterval(std::round(seconds)).value_or(std::string());
}

} // namespace

// Adding the offset moves the time to the Unix epoch, then it is scaled to milliseconds. For
// example, 0 seconds gives 978307200000 ms, midnight of 2001-01-01 UTC, which shows as that day or
// the day before depending on the local time zone.
std::string trackTableDateString(double secondsSinceReferenceDate) {
    const double milliseconds = (secondsSinceReferenceDate + referenceDateOffset) * 1000;
    // Checked before the conversion to an integer, which would be undefined for such values.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) >= 0x1p63)
        return {};
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), Qt::LocalTime);
    // A count too large for QDateTime gives an invalid date, which shows as empty text.
    if (!date.isValid() || !date.date().isValid())
        return {};
    // Only the date part is shown, in the system locale's short format; the time of day is
    // dropped.
    return QLocale::system().toString(date.date(), QLocale::ShortFormat).toStdString();
}

// Identifiers are tested in order. The two non-text columns come first, because their cells may
// have no text field. Then come the title, the text and number lists, the combined track and disc
// columns, duration and dates; any other identifier empties the field.
void configureTrackTableCell(appkit::TableCellView &cell, const std::string &identifier, const LXTrackTableRow &row,
                             bool isNowPlaying, KMRAudioPlayerPlaybackState playbackState) {
    if (identifier == LXIsPlayingTrackTableColumn) {
        if (appkit::CellImageView *imageView = cell.imageView())
            configureNowPlaying(*imageView, isNowPlaying, playbackState);
        return;
    }
    if (identifier == LXRatingTrackTableColumn) {
        if (appkit::CellLevelIndicator *indicator = cell.levelIndicator())
            indicator->doubleValue = static_cast<double>(integerOf(row, "rating").value_or(0));
        return;
    }
    appkit::CellTextField *field = cell.textField();
    // A cell without a text field is left as it is.
    if (field == nullptr)
        return;
    if (identifier == LXTitleTrackTableColumn) {
        configureTitle(*field, row);
    } else if (isOneOf(identifier, textColumns)) {
        // The identifier doubles as the SQL column name here, as it does in the number and date
        // branches.
        const std::string *text = textOf(row, identifier.c_str());
        field->setObjectValue(text != nullptr ? foundation::Value(*text) : foundation::Value());
    } else if (isOneOf(identifier, numberColumns)) {
        const std::optional<std::int64_t> number = integerOf(row, identifier.c_str());
        field->setObjectValue(number ? foundation::Value(*number) : foundation::Value());
    } else if (identifier == LXTrackTrackTableColumn) {
        // Number and total are read separately and either may be empty; makeTrackDescription
        // combines them, just as makeDiscDescription does below.
        field->stringValue = LXTrack::makeTrackDescription(integerOf(row, LXTrackNumberTrackTableColumn),
                                                           integerOf(row, LXTrackTotalTrackTableColumn));
    } else if (identifier == LXDiscTrackTableColumn) {
        field->stringValue = LXTrack::makeDiscDescription(integerOf(row, LXDiscNumberTrackTableColumn),
                                                          integerOf(row, LXDiscTotalTrackTableColumn));
    } else if (identifier == LXDurationTrackTableColumn) {
        const std::optional<double> duration = floatOf(row, LXDurationTrackTableColumn);
        if (duration)
            field->setObjectValue(foundation::Value(durationString(*duration)));
        else
            field->stringValue.clear();
    } else if (isOneOf(identifier, dateColumns)) {
        const std::optional<double> seconds = floatOf(row, identifier.c_str());
        field->stringValue = seconds ? trackTableDateString(*seconds) : std::string();
    } else {
        // An unknown identifier empties the field, so a reused cell shows nothing stale.
        field->stringValue.clear();
    }
}

// Mirrors the parts made by makeTrackTableCellView: it hides the symbol, sets the rating to zero,
// or empties the text.
void clearTrackTableCell(appkit::TableCellView &cell, const std::string &identifier) {
    if (identifier == LXIsPlayingTrackTableColumn) {
        if (appkit::CellImageView *imageView = cell.imageView())
            imageView->hidden = true;
    } else if (identifier == LXRatingTrackTableColumn) {
        if (appkit::CellLevelIndicator *indicator = cell.levelIndicator())
            indicator->doubleValue = 0;
    } else if (appkit::CellTextField *field = cell.textField()) {
        field->stringValue.clear();
    }
}

// Only the part its column uses is filled in; the other outlets of CellContent are left unset.
std::unique_ptr<appkit::TableCellView> makeTrackTableCellView(const std::string &identifier) {
    appkit::CellContent outlets;
    if (identifier == LXIsPlayingTrackTableColumn) {
        outlets.imageView = appkit::CellImageView{appkit::Image(), true};
    } else if (identifier == LXRatingTrackTableColumn) {
        outlets.levelIndicator = appkit::CellLevelIndicator{};
    } else {
        appkit::CellTextField field;
        // Numeric, date and duration columns are aligned right so their digits line up.
        if (isOneOf(identifier, numberColumns) || isOneOf(identifier, dateColumns) ||
            identifier == LXDurationTrackTableColumn)
            field.alignment = appkit::TextAlignment::right;
        outlets.textField = std::move(field);
    }
    return std::make_unique<appkit::TableCellView>(std::move(outlets));
}
