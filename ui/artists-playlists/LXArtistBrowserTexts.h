#pragma once

#include "library/LXTrackSummary.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class KMRAudioPlayerPlaybackState : std::uint32_t;

// What the artist browser's rows, headers and summary line show, as text, apart from the widgets that show
// it. Main thread (the shared formatters are).

// The number field of a track row: the track number in the system font, or, for the track playing now,
// a speaker glyph in the font "FontAwesome" (U+F026 paused, U+F028 playing).
struct LXArtistTrackNumber {
    // Set for the glyph; the number is then unset.
    std::optional<std::string> glyph;
    std::optional<std::int64_t> number;

    bool operator==(const LXArtistTrackNumber &) const = default;
};

// Items are reused for other tracks, so a row always shows its own track: a now-playing track whose
// player has stopped shows its number like any other.
LXArtistTrackNumber artistTrackNumber(const std::optional<LXTrackSummary> &summary, bool isNowPlaying,
                                      KMRAudioPlayerPlaybackState state);

// The title field's placeholder when the summary has no title: the file name, or "Unknown Track" before the
// summary has loaded. Nothing when there is a title.
std::optional<std::string> artistTrackTitlePlaceholder(const std::optional<LXTrackSummary> &summary);

// The duration field: the duration rounded to whole seconds (halves away from zero) as a clock shows it; ""
// without a duration, and for one that the formatter cannot write (infinite, NaN or beyond 2^63 s, which
// SQLite stores as readily as any other real).
std::string artistTrackDurationText(const std::optional<LXTrackSummary> &summary);

// An album header's summary: "12 tracks  |  45 minutes, 3 seconds", with "N discs" before it for two discs or
// more; the duration part is "" when the formatter writes nothing for it.
std::string artistAlbumHeaderSummaryText(std::int64_t totalTracks, std::int64_t totalDiscs,
                                         std::optional<double> duration);

// The detail's summary line: "2 artists  |  3 albums  |  27 tracks  |  1 hour, 52 minutes"; singular words
// exactly for a count of 1, no duration part without a duration.
std::string artistDetailSummaryLine(std::size_t artists, std::int64_t albums, std::int64_t tracks,
                                    std::optional<double> duration);
