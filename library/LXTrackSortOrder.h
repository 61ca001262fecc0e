#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The columns by which a track list is sorted. The track tables use the raw values as their column
// identifiers and sort keys.
enum class LXTrackSortColumn {
    title,
    track,
    disc,
    artist,
    albumArtist,
    album,
    composer,
    genre,
    bpm,
    duration,
    formatName,
    channelCount,
    bitDepth,
    sampleRate,
    bitrate,
    rating,
    dateAdded,
    firstPlayed,
    lastPlayed,
    playCount,
    lastSkipped,
    skipCount,
    playlist,
    smartPlaylist,
};

std::string_view LXTrackSortColumnRawValue(LXTrackSortColumn column) noexcept;

// The column of a raw value, compared exactly: "Title", "title " and "" are none.
std::optional<LXTrackSortColumn> LXTrackSortColumnFromRawValue(std::string_view rawValue) noexcept;

// How a track list is sorted: a column and a direction.
struct LXTrackSortOrder {
    LXTrackSortColumn sortColumn = LXTrackSortColumn::album;
    bool ascending = true;

    // The ORDER BY clause, without a trailing ";" or line break, for a SELECT over `track` joined to a
    // window's filtered_collection. Missing values come last in both directions, and ties read album by
    // album, disc by disc and track by track, then by file. The playlist and smartPlaylist clauses order by
    // the rowids of `playlist_entry` and `smart_playlist_entry`, so only statements joining those tables
    // can use them.
    std::string orderByClause() const;

    // One key of the order: an expression over `track` (or an entry table), its direction, and whether
    // missing values come last (otherwise SQLite's default: first ascending, last descending).
    struct Term {
        std::string expression;
        bool descending = false;
        bool nullsLast = true;
    };
    // The keys of orderByClause(), in its order.
    std::vector<Term> terms() const;

    bool operator==(const LXTrackSortOrder &) const = default;
};

// A column hashes as its raw value.
template <>
struct std::hash<LXTrackSortColumn> {
    std::size_t operator()(LXTrackSortColumn column) const noexcept {
        return std::hash<std::string_view>{}(LXTrackSortColumnRawValue(column));
    }
};
