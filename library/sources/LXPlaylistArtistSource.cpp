/*
 * Lists the artists reached by a playlist's entries through filtered_collection and builds a track
 * source for each artist limited to that playlist. load is a static query that returns only the
 * artist IDs. The caller passes them to the constructor with a starting item and a starting
 * artist. trackSource uses the stored queue, playlist and starting item to load one
 * LXPlaylistSingleArtistTrackSource per artist.
 */
#include "library/sources/LXPlaylistArtistSource.h"

#include "library/sources/LXPlaylistSingleArtistTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// An artist is placed by the first of its entries: DISTINCT would keep whichever of its rows the query
// plan reaches first.
constexpr std::string_view selectArtists =
    "  SELECT filtered_collection.artist_id\n"
    "    FROM playlist_entry\n"
    "    JOIN filtered_collection\n"
    "      ON playlist_entry.track_id = filtered_collection.track_id\n"
    "    JOIN artist\n"
    "      ON filtered_collection.artist_id = artist.id\n"
    "   WHERE playlist_id = ?1\n"
    "GROUP BY filtered_collection.artist_id\n"
    "ORDER BY min(position),\n"
    "         ifnull(sort_name, iif(name IS NULL OR length(name) == 0, NULL, name)) ASC NULLS LAST;";

} // namespace

// Unlike LXPlaylistAlbumSource, this constructor takes the starting item before the starting
// artist.
LXPlaylistArtistSource::LXPlaylistArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                               std::int64_t playlist, std::vector<std::int64_t> artists,
                                               std::optional<LXPlayableItem> startingItem,
                                               std::optional<std::int64_t> startingArtist)
    : LXArrayArtistSource(std::move(artists), startingArtist), databaseQueue_(std::move(databaseQueue)),
      playlist_(playlist), startingItem_(startingItem) {}

// Returns one row per artist, ordered by the earliest position among its entries, then by sort
// name or name, with an empty or NULL name last. An artist first met at position 4 comes before
// one first met at 9.
std::vector<std::int64_t> LXPlaylistArtistSource::load(vantordb::Database &db, std::int64_t playlist) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectArtists);
    statement->bind(playlist, 1);
    return statement->column<std::int64_t>(0);
}

std::unique_ptr<LXTrackSource> LXPlaylistArtistSource::trackSource(std::int64_t artist) const {
    // The starting item is handed on through LXStartHandedOn with the starting artist and this
    // artist.
    const std::optional<LXPlayableItem> start = LXStartHandedOn(startingArtist(), artist, startingItem_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) { return LXPlaylistSingleArtistTrackSource::load(db, playlist_, artist, start); },
        "Error instantiating track source for artist %d in playlist %d: %{public}@", artist, playlist_);
}
