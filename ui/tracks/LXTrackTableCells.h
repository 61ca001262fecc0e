#pragma once

#include "database/DatabaseValue.h"
#include "engine/player/KMRPlaybackValues.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace appkit {
class TableCellView;
}

// One track's row as read for a track table: SQL column name to value ("url" and the columns that the
// visible columns need).
using LXTrackTableRow = std::unordered_map<std::string, vantordb::DatabaseValue>;

// Shows one piece of the row's track in the cell of a track table's column (identifiers in
// LXTrackTableView.h): the now-playing symbol, texts, numbers, track and disc descriptions, durations, short
// dates and the rating. A value that is missing, null or of a kind the column does not expect shows as no
// value; a cell without the part its column uses is left alone. It only reads what it is given (never the
// database) and changes only the cell. Main thread only.
void configureTrackTableCell(appkit::TableCellView &cell, const std::string &identifier, const LXTrackTableRow &row,
                             bool isNowPlaying, KMRAudioPlayerPlaybackState playbackState);

// Empties a cell whose row could not be read.
void clearTrackTableCell(appkit::TableCellView &cell, const std::string &identifier);

// The text of a track-table date: seconds since 2001-01-01 00:00:00 UTC as the local date in the system
// locale's short format; empty for a time that is not finite or that QDateTime cannot hold.
std::string trackTableDateString(double secondsSinceReferenceDate);

// A cell laid out for the column: an image view for "is_playing", a rating level indicator for "rating" and
// a text field for the others (numbers, durations and dates aligned right).
std::unique_ptr<appkit::TableCellView> makeTrackTableCellView(const std::string &identifier);
