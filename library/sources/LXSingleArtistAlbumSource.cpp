/*
 * Gives the albums on which one apparent artist has tracks passing the window's filter, and hands
 * out the artist's track source for each album. The public constructor runs the album query and,
 * with a starting track, the lookup of that track's album in one synchronous call on the queue.
 * The private constructor unpacks that result into the list-keeping base. Track sources are loaded
 * later, one album at a time, on the same queue.
 */
#include "library/sources/LXSingleArtistAlbumSource.h"

#include "library/sources/LXSingleAlbumSingleArtistTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "library/LXTrack.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// Albums are sorted by sort title, else by title, and then by album artist. An empty title or
// artist name is treated as NULL, so those albums sort after the named ones.
constexpr std::string_view selectAlbums =
    "  SELECT DISTINCT album_id\n"
    "    FROM filtered_collection\n"
    "    JOIN album\n"
    "      ON album_id = album.id\n"
    "   WHERE filtered_collection.artist_id = ?1\n"
    "ORDER BY ifnull(sort_title, iif(length(title) == 0, NULL, title)) ASC NULLS LAST,\n"
    "         ifnull(artist_sort_name, iif(length(artist_name) == 0, NULL, artist_name)) ASC NULLS LAST;";

} // namespace

// The queue is passed as a copy because the same argument list dereferences it for the load, and
// argument order is unspecified.
LXSingleArtistAlbumSource::LXSingleArtistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                     std::int64_t artist, std::optional<std::int64_t> startingTrack)
    : LXSingleArtistAlbumSource(databaseQueue, artist,
                                LXLoadIDs(
                                    *databaseQueue, selectAlbums,
                                    [&](vantordb::Statement &statement) { statement.bind(artist, 1); }, startingTrack,
                                    albumIDForTrack),
                                startingTrack) {}

LXSingleArtistAlbumSource::LXSingleArtistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                     std::int64_t artist, LXLoadedIDs loaded,
                                                     std::optional<std::int64_t> startingTrack)
    : LXSingleArtistAlbumSource(std::move(databaseQueue), artist, std::move(loaded.ids), loaded.start, startingTrack) {}

LXSingleArtistAlbumSource::LXSingleArtistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                     std::int64_t artist, std::vector<std::int64_t> albums,
                                                     std::optional<std::int64_t> startingAlbum,
                                                     std::optional<std::int64_t> startingTrack)
    : LXArrayAlbumSource(std::move(albums), startingAlbum), databaseQueue_(std::move(databaseQueue)), artist_(artist),
      startingTrack_(startingTrack) {}

// Only the album the request started in receives the starting track. Every other album's track
// source starts at its first track.
std::unique_ptr<LXTrackSource> LXSingleArtistAlbumSource::trackSource(std::int64_t album) const {
    const std::optional<std::int64_t> start = LXStartHandedOn(startingAlbum(), album, startingTrack_);
    // The lambda captures by reference, which holds because the queue runs it synchronously before
    // this call returns. On failure the album and artist are logged and a null pointer is
    // returned.
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) { return LXSingleAlbumSingleArtistTrackSource::load(db, album, artist_, start); },
        "Error creating track source for artist %d on album %d: %{public}@", artist_, album);
}
