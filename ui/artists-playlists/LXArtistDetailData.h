#pragma once

#include "library/LXArtistAlbumSummary.h"
#include "library/LXChangeInfo.h"

#include "database/Database.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class LXLibrary;

// What the artist detail reads from a window's working database: its own statements, the sections of the
// shown artists and the counts of its summary line. Everything taking a Database runs on the library's
// queue and throws the database's errors.

// The detail's statements, prepared on the library's connection under keys made fresh for each detail.
struct LXArtistDetailStatements {
    foundation::UUID selectTrackTitleForArtistsLikeSQLKey;
    foundation::UUID selectNameForArtistSQLKey;
    foundation::UUID selectTitleForAlbumSQLKey;
    foundation::UUID selectSummaryForAlbumAndArtistSQLKey;

    // In the order above, stopping at the first that fails.
    void prepare(vantordb::Database &db) const;
};

// Type-select's statement: bound to LXPrefixLikePattern, so "%" and "_" typed match themselves.
inline constexpr std::string_view LXArtistDetailTypeSelectSQL = "SELECT track_id\n"
                                                                "  FROM filtered_collection\n"
                                                                "  JOIN track\n"
                                                                "    ON track_id = track.id\n"
                                                                " WHERE filtered_collection.artist_id IN carray(?1)\n"
                                                                "   AND title LIKE ?2 ESCAPE '\\'\n"
                                                                " LIMIT 1;";

// One section of the detail: an album of an artist, what its header shows and its tracks in display order.
struct LXArtistDetailSectionContent {
    std::int64_t artist = 0;
    std::int64_t album = 0;
    LXArtistAlbumSummary summary;
    std::vector<std::int64_t> tracks;
};

// The sections of the artists in their order, then by album sort title, disc, number, title and file; an
// album of one artist is one section even when another album has the same sort title. Artists named
// twice count once, at their first place.
std::vector<LXArtistDetailSectionContent> artistDetailSections(vantordb::Database &db, const LXLibrary &library,
                                                               const LXArtistDetailStatements &statements,
                                                               const std::vector<std::int64_t> &artists);

// The counts of the summary line over the shown artists' tracks that pass the filter.
struct LXArtistDetailCounts {
    std::optional<double> duration;
    std::int64_t albums = 0;
    std::int64_t tracks = 0;
};
LXArtistDetailCounts artistDetailCounts(vantordb::Database &db, const std::vector<std::int64_t> &artists);

// The first shown track whose title begins with the typed text, or nothing; an error is logged and is none.
std::optional<std::int64_t> artistDetailTypeSelect(vantordb::Database &db, const LXArtistDetailStatements &statements,
                                                   const std::vector<std::int64_t> &artists,
                                                   std::string_view typedText);

// The artists a represented list shows: each once, at its first place.
std::vector<std::int64_t> uniqueArtists(const std::vector<std::int64_t> &artists);

// What a library change asks of the detail: the updated tracks whose summaries are read again, and whether
// the sections are rebuilt (a change of tracks, albums, artists or artwork).
struct LXArtistDetailChange {
    bool rebuild = false;
    std::vector<std::int64_t> updatedTracks;
};
LXArtistDetailChange artistDetailChange(const LXChangeInfo &changeInfo);

// What a library change asks of the artist list: nothing unless an artist or artwork changed, or a track was
// updated (inserted or deleted tracks alone leave it); then the listed updated artists are reloaded and the
// list rebuilt.
struct LXArtistListChange {
    bool rebuild = false;
    std::vector<std::int64_t> reloadedArtists;
};
LXArtistListChange artistListChange(const LXChangeInfo &changeInfo);
