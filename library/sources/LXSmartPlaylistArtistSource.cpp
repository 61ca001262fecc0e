/*
 * Holds the apparent artists of a smart playlist's tracks that pass the window's filter, and hands
 * out each artist's track source within that playlist. The caller loads the list with the static
 * load and passes it to the constructor. Later, each track source is loaded on the stored queue,
 * carrying the sort order and, for the starting artist only, the starting track.
 */
#include "library/sources/LXSmartPlaylistArtistSource.h"

#include "library/sources/LXSmartPlaylistSingleArtistTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// A missing or empty name counts as NULL, and sort_name is tried first. Artists with neither a
// sort name nor a name therefore sort last.
constexpr std::string_view selectArtists =
    "  SELECT DISTINCT artist_id\n"
    "    FROM smart_playlist_entry\n"
    "    JOIN filtered_collection\n"
    "      ON smart_playlist_entry.track_id = filtered_collection.track_id\n"
    "    JOIN artist\n"
    "      ON artist.id = artist_id\n"
    "   WHERE smart_playlist_id = ?1\n"
    "ORDER BY ifnull(sort_name, iif(name IS NULL OR length(name) == 0, NULL, name)) ASC NULLS LAST;";

} // namespace

LXSmartPlaylistArtistSource::LXSmartPlaylistArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                         std::int64_t smartPlaylist,
                                                         std::optional<LXTrackSortOrder> sortOrder,
                                                         std::vector<std::int64_t> artists,
                                                         std::optional<std::int64_t> startingArtist,
                                                         std::optional<std::int64_t> startingTrack)
    : LXArrayArtistSource(std::move(artists), startingArtist), databaseQueue_(std::move(databaseQueue)),
      smartPlaylist_(smartPlaylist), sortOrder_(std::move(sortOrder)), startingTrack_(startingTrack) {}

// Binds ?1 and returns column 0 of every row in the query's order. The result is empty when no
// entry passes the filter.
std::vector<std::int64_t> LXSmartPlaylistArtistSource::load(vantordb::Database &db, std::int64_t smartPlaylist) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectArtists);
    statement->bind(smartPlaylist, 1);
    return statement->column<std::int64_t>(0);
}

// The start goes only to the artist the request started in. A failure is logged with the artist
// and playlist ids, and gives a null pointer.
std::unique_ptr<LXTrackSource> LXSmartPlaylistArtistSource::trackSource(std::int64_t artist) const {
    const std::optional<std::int64_t> start = LXStartHandedOn(startingArtist(), artist, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) {
            return LXSmartPlaylistSingleArtistTrackSource::load(db, sortOrder_, smartPlaylist_, artist, start);
        },
        "Error instantiating track source for artist %d in smart playlist %d: %{public}@", artist, smartPlaylist_);
}
