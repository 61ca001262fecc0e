/*
 * Lists, as an album source, the distinct albums on which any of the given artists appear in
 * filtered_collection, and builds a track source for each album limited to those artists. The
 * public constructor runs selectAlbums through LXLoadIDs, which also maps a starting track to its
 * album through albumIDForTrack. It then delegates to the private constructor, which unpacks the
 * LXLoadedIDs into the album list and its start. trackSource later reads the stored queue, artists
 * and starting track to load one LXMultipleArtistSingleAlbumTrackSource per album.
 */
#include "library/sources/LXMultipleArtistAlbumSource.h"

#include "library/sources/LXMultipleArtistSingleAlbumTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "library/LXTrack.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// Albums are ordered by sort_title, or by title when sort_title is missing, and an empty title
// counts as NULL so it sorts after every titled album. DISTINCT keeps a single row for an album on
// which several of the artists appear.
constexpr std::string_view selectAlbums =
    "  SELECT DISTINCT album_id\n"
    "    FROM filtered_collection\n"
    "    JOIN album\n"
    "      ON album_id = album.id\n"
    "   WHERE filtered_collection.artist_id IN carray(?1)\n"
    "ORDER BY ifnull(sort_title, iif(length(title) == 0, NULL, title)) ASC NULLS LAST;";

} // namespace

// databaseQueue and artists are passed as copies, not moved. The binding lambda reads artists by
// reference, and the order in which the delegated constructor's arguments are evaluated is
// unspecified, so a move could bind an empty vector. databaseQueue is dereferenced here, so it
// must be non-null.
LXMultipleArtistAlbumSource::LXMultipleArtistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                         std::vector<std::int64_t> artists,
                                                         std::optional<std::int64_t> startingTrack)
    : LXMultipleArtistAlbumSource(databaseQueue, artists,
                                  LXLoadIDs(
                                      *databaseQueue, selectAlbums,
                                      [&](vantordb::Statement &statement) { statement.bindArray(artists, 1); },
                                      startingTrack, albumIDForTrack),
                                  startingTrack) {}

// Splits the loaded result: ids becomes the album list and start becomes the starting album.
LXMultipleArtistAlbumSource::LXMultipleArtistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                         std::vector<std::int64_t> artists, LXLoadedIDs loaded,
                                                         std::optional<std::int64_t> startingTrack)
    : LXMultipleArtistAlbumSource(std::move(databaseQueue), std::move(artists), std::move(loaded.ids), loaded.start,
                                  startingTrack) {}

LXMultipleArtistAlbumSource::LXMultipleArtistAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                         std::vector<std::int64_t> artists,
                                                         std::vector<std::int64_t> albums,
                                                         std::optional<std::int64_t> startingAlbum,
                                                         std::optional<std::int64_t> startingTrack)
    : LXArrayAlbumSource(std::move(albums), startingAlbum), databaseQueue_(std::move(databaseQueue)),
      artists_(std::move(artists)), startingTrack_(startingTrack) {}

std::unique_ptr<LXTrackSource> LXMultipleArtistAlbumSource::trackSource(std::int64_t album) const {
    // The start for the new track source comes from LXStartHandedOn, given the list's starting
    // album, the requested album and startingTrack_, rather than passing startingTrack_ straight
    // through.
    const std::optional<std::int64_t> start = LXStartHandedOn(startingAlbum(), album, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) {
            return LXMultipleArtistSingleAlbumTrackSource::load(db, artists_, album, start);
        },
        "Error creating track source for artists %{public}@ with album %d: %{public}@", LXRowIDsDescription(artists_),
        album);
}
