/*
 * Builds the list of apparent artists of the window's filtered, sorted track list and hands out a
 * track source for each. The public constructor runs the artist query and, given a starting track,
 * resolves that track's artist through LXLoadIDs with apparentArtistIDForTrack. The private
 * constructor unpacks the loaded ids and start into the constructor that takes a known list.
 * trackSource loads one artist's tracks on the same queue, with the starting track only where
 * LXStartHandedOn hands it on.
 */
#include "library/sources/LXTrackLibraryArtistSource.h"

#include "library/sources/LXTrackLibraryArtistTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "library/LXTrack.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// An artist is placed by the first of its tracks in the list: DISTINCT would keep whichever of its rows
// the query plan reaches first.
constexpr std::string_view selectArtists = "  SELECT artist_id\n"
                                           "    FROM filtered_collection\n"
                                           "    JOIN sorted_track\n"
                                           "      ON filtered_collection.track_id = sorted_track.track_id\n"
                                           "    JOIN artist\n"
                                           "      ON artist_id = artist.id\n"
                                           "GROUP BY artist_id\n"
                                           "ORDER BY min(sorted_track.rowid),\n"
                                           "         ifnull(sort_name, name) ASC NULLS LAST;";

} // namespace

// The binder is empty because the artist query has no parameters. The queue is copied, not moved,
// since the same argument list dereferences it for LXLoadIDs in an unspecified order.
LXTrackLibraryArtistSource::LXTrackLibraryArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                       std::optional<std::int64_t> startingTrack)
    : LXTrackLibraryArtistSource(
          databaseQueue,
          LXLoadIDs(
              *databaseQueue, selectArtists, [](vantordb::Statement &) {}, startingTrack, apparentArtistIDForTrack),
          startingTrack) {}

LXTrackLibraryArtistSource::LXTrackLibraryArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                       LXLoadedIDs loaded, std::optional<std::int64_t> startingTrack)
    : LXTrackLibraryArtistSource(std::move(databaseQueue), std::move(loaded.ids), loaded.start, startingTrack) {}

LXTrackLibraryArtistSource::LXTrackLibraryArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                       std::vector<std::int64_t> artists,
                                                       std::optional<std::int64_t> startingArtist,
                                                       std::optional<std::int64_t> startingTrack)
    : LXArrayArtistSource(std::move(artists), startingArtist), databaseQueue_(std::move(databaseQueue)),
      startingTrack_(startingTrack) {}

// Each call runs a fresh query through LXTrackLibraryArtistTrackSource::load. The artist id fills
// the message format given to LXLoadTrackSource.
std::unique_ptr<LXTrackSource> LXTrackLibraryArtistSource::trackSource(std::int64_t artist) const {
    const std::optional<std::int64_t> start = LXStartHandedOn(startingArtist(), artist, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) { return LXTrackLibraryArtistTrackSource::load(db, artist, start); },
        "Error creating track library track source for artist %d: %{public}@", artist);
}
