/*
 * Loads, in one query, the tracks of one album that pass the window's filter and keeps them as an
 * ordered id list with an optional starting track.
 */
#include "library/sources/LXSingleAlbumTrackSource.h"

#include "database/Statement.h"

#include <memory>
#include <string_view>
#include <utility>

namespace {

// The file URL comes last, so tracks equal in disc, number and title still get a fixed order.
constexpr std::string_view selectTracks = "  SELECT track_id\n"
                                          "    FROM filtered_collection\n"
                                          "    JOIN track\n"
                                          "      ON track_id = track.id\n"
                                          "   WHERE filtered_collection.album_id = ?1\n"
                                          "ORDER BY disc_number ASC NULLS LAST,\n"
                                          "         track_number ASC NULLS LAST,\n"
                                          "         ifnull(sort_title, title) ASC NULLS LAST,\n"
                                          "         url ASC;";

} // namespace

LXSingleAlbumTrackSource::LXSingleAlbumTrackSource(std::int64_t album, std::vector<std::int64_t> tracks,
                                                   std::optional<std::int64_t> startingTrack)
    : LXTrackArrayTrackSource(std::move(tracks), startingTrack), album_(album) {}

// Reads column 0 of every row into the list, in the query's order; an album with no matching
// tracks gives an empty list.
LXSingleAlbumTrackSource LXSingleAlbumTrackSource::load(vantordb::Database &db, std::int64_t album,
                                                        std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectTracks);
    statement->bind(album, 1);
    return LXSingleAlbumTrackSource(album, statement->column<std::int64_t>(0), startingTrack);
}
