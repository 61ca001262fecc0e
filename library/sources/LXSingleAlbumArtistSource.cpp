/*
 * Gives the apparent artists of one album whose tracks pass the window's filter, and hands out
 * each artist's track source for that album. The public constructor runs the artist query and,
 * with a starting track, the lookup of that track's artist in one synchronous call on the queue,
 * then passes the result through a private constructor into the list-keeping base. Each track
 * source is loaded later on the same queue. The starting track reaches only the track source of
 * the artist the request started in.
 */
#include "library/sources/LXSingleAlbumArtistSource.h"

#include "library/sources/LXSingleAlbumSingleArtistTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "library/LXTrack.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// Empty names count as NULL, so nameless artists sort after all named ones: names "B", "" and "A"
// with no sort names give A, B, then the empty one.
constexpr std::string_view selectArtists =
    "  SELECT DISTINCT artist_id\n"
    "    FROM filtered_collection\n"
    "    JOIN artist\n"
    "      ON artist_id = artist.id\n"
    "   WHERE album_id = ?1\n"
    "ORDER BY ifnull(sort_name, iif(length(name) == 0, NULL, name)) ASC NULLS LAST;";

} // namespace

// The queue is copied, not moved, into the delegated call because the same argument list also
// dereferences it, and the order in which arguments are evaluated is unspecified.
LXSingleAlbumArtistSource::LXSingleAlbumArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                     std::int64_t album, std::optional<std::int64_t> startingTrack)
    : LXSingleAlbumArtistSource(databaseQueue, album,
                                LXLoadIDs(
                                    *databaseQueue, selectArtists,
                                    [&](vantordb::Statement &statement) { statement.bind(album, 1); }, startingTrack,
                                    apparentArtistIDForTrack),
                                startingTrack) {}

// Splits the loaded result into the id list and the starting artist for the constructor that
// stores them.
LXSingleAlbumArtistSource::LXSingleAlbumArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                     std::int64_t album, LXLoadedIDs loaded,
                                                     std::optional<std::int64_t> startingTrack)
    : LXSingleAlbumArtistSource(std::move(databaseQueue), album, std::move(loaded.ids), loaded.start, startingTrack) {}

LXSingleAlbumArtistSource::LXSingleAlbumArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                     std::int64_t album, std::vector<std::int64_t> artists,
                                                     std::optional<std::int64_t> startingArtist,
                                                     std::optional<std::int64_t> startingTrack)
    : LXArrayArtistSource(std::move(artists), startingArtist), databaseQueue_(std::move(databaseQueue)), album_(album),
      startingTrack_(startingTrack) {}

// A failed load is logged and yields a null pointer rather than an exception, so callers must
// check the result.
std::unique_ptr<LXTrackSource> LXSingleAlbumArtistSource::trackSource(std::int64_t artist) const {
    // With starting artist 7 and starting track 42, asking for artist 7 passes on 42 and asking
    // for artist 9 passes on none.
    const std::optional<std::int64_t> start = LXStartHandedOn(startingArtist(), artist, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) { return LXSingleAlbumSingleArtistTrackSource::load(db, album_, artist, start); },
        "Error creating track source for album %d with artist %d: %{public}@", album_, artist);
}
