/*
 * Builds the album list of the window's filtered, sorted track list and hands out a track source
 * for each album. The public constructor runs the album query and, given a starting track, finds
 * that track's album through LXLoadIDs with albumIDForTrack. The private constructor unpacks the
 * loaded ids and start into the constructor that takes a known list. trackSource then loads one
 * album's tracks on the same database queue. It passes the starting track on only as
 * LXStartHandedOn decides for that album.
 */
#include "library/sources/LXTrackLibraryAlbumSource.h"

#include "library/sources/LXTrackLibraryAlbumTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "library/LXTrack.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// An album is placed by the first of its tracks in the list: DISTINCT would keep whichever of its rows
// the query plan reaches first.
constexpr std::string_view selectAlbums = "  SELECT filtered_collection.album_id\n"
                                          "    FROM filtered_collection\n"
                                          "    JOIN sorted_track\n"
                                          "      ON filtered_collection.track_id = sorted_track.track_id\n"
                                          "    JOIN album\n"
                                          "      ON filtered_collection.album_id = album.id\n"
                                          "GROUP BY filtered_collection.album_id\n"
                                          "ORDER BY min(sorted_track.rowid),\n"
                                          "         ifnull(album.sort_title, album.title) ASC NULLS LAST,\n"
                                          "         ifnull(album.artist_sort_name, album.artist_name) ASC NULLS LAST;";

} // namespace

// The binder binds nothing, as the album query has no parameters. databaseQueue is copied rather
// than moved into the delegated call because the same argument list also dereferences it for
// LXLoadIDs. Argument evaluation order is unspecified, so a move could empty it first.
LXTrackLibraryAlbumSource::LXTrackLibraryAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                     std::optional<std::int64_t> startingTrack)
    : LXTrackLibraryAlbumSource(
          databaseQueue,
          LXLoadIDs(
              *databaseQueue, selectAlbums, [](vantordb::Statement &) {}, startingTrack, albumIDForTrack),
          startingTrack) {}

LXTrackLibraryAlbumSource::LXTrackLibraryAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                     LXLoadedIDs loaded, std::optional<std::int64_t> startingTrack)
    : LXTrackLibraryAlbumSource(std::move(databaseQueue), std::move(loaded.ids), loaded.start, startingTrack) {}

LXTrackLibraryAlbumSource::LXTrackLibraryAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                     std::vector<std::int64_t> albums,
                                                     std::optional<std::int64_t> startingAlbum,
                                                     std::optional<std::int64_t> startingTrack)
    : LXArrayAlbumSource(std::move(albums), startingAlbum), databaseQueue_(std::move(databaseQueue)),
      startingTrack_(startingTrack) {}

// Each album's tracks are read afresh through LXTrackLibraryAlbumTrackSource::load on the stored
// queue. The album id goes to LXLoadTrackSource together with the message format it fills.
std::unique_ptr<LXTrackSource> LXTrackLibraryAlbumSource::trackSource(std::int64_t album) const {
    const std::optional<std::int64_t> start = LXStartHandedOn(startingAlbum(), album, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_, [&](vantordb::Database &db) { return LXTrackLibraryAlbumTrackSource::load(db, album, start); },
        "Error creating track library track source for album %d: %{public}@", album);
}
