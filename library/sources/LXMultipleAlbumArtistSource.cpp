/*
 * Lists, as an artist source, the distinct artists that appear on the given albums in
 * filtered_collection, and builds a track source for each artist over those same albums. The
 * public constructor runs selectArtists through LXLoadIDs, which also maps a starting track to its
 * apparent artist. It then delegates to the private constructor, which unpacks the LXLoadedIDs
 * into the artist list and its start. trackSource later reads the stored queue, albums and
 * starting track to load one LXMultipleAlbumSingleArtistTrackSource per artist.
 */
#include "library/sources/LXMultipleAlbumArtistSource.h"

#include "library/sources/LXMultipleAlbumSingleArtistTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "library/LXTrack.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// Artists are ordered by sort_name, or by name when sort_name is missing, and an empty name counts
// as NULL so it sorts after every named artist. For example, an artist with sort_name NULL and
// name "" comes last. DISTINCT keeps a single row for an artist that appears on several of the
// albums.
constexpr std::string_view selectArtists =
    "  SELECT DISTINCT artist_id\n"
    "    FROM filtered_collection\n"
    "    JOIN artist\n"
    "      ON artist_id = artist.id\n"
    "   WHERE album_id IN carray(?1)\n"
    "ORDER BY ifnull(sort_name, iif(length(name) == 0, NULL, name)) ASC NULLS LAST;";

} // namespace

// databaseQueue and albums are passed as copies, not moved. The binding lambda reads albums by
// reference, and the order in which the delegated constructor's arguments are evaluated is
// unspecified, so a move could hand LXLoadIDs an empty vector. databaseQueue is dereferenced here,
// so it must be non-null.
LXMultipleAlbumArtistSource::LXMultipleAlbumArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                         std::vector<std::int64_t> albums,
                                                         std::optional<std::int64_t> startingTrack)
    : LXMultipleAlbumArtistSource(databaseQueue, albums,
                                  LXLoadIDs(
                                      *databaseQueue, selectArtists,
                                      [&](vantordb::Statement &statement) { statement.bindArray(albums, 1); },
                                      startingTrack, apparentArtistIDForTrack),
                                  startingTrack) {}

// Splits the loaded result: ids becomes the artist list and start becomes the starting artist.
LXMultipleAlbumArtistSource::LXMultipleAlbumArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                         std::vector<std::int64_t> albums, LXLoadedIDs loaded,
                                                         std::optional<std::int64_t> startingTrack)
    : LXMultipleAlbumArtistSource(std::move(databaseQueue), std::move(albums), std::move(loaded.ids), loaded.start,
                                  startingTrack) {}

LXMultipleAlbumArtistSource::LXMultipleAlbumArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                         std::vector<std::int64_t> albums,
                                                         std::vector<std::int64_t> artists,
                                                         std::optional<std::int64_t> startingArtist,
                                                         std::optional<std::int64_t> startingTrack)
    : LXArrayArtistSource(std::move(artists), startingArtist), databaseQueue_(std::move(databaseQueue)),
      albums_(std::move(albums)), startingTrack_(startingTrack) {}

std::unique_ptr<LXTrackSource> LXMultipleAlbumArtistSource::trackSource(std::int64_t artist) const {
    // The start for the new track source comes from LXStartHandedOn, given the list's starting
    // artist, the requested artist and startingTrack_, rather than passing startingTrack_ straight
    // through.
    const std::optional<std::int64_t> start = LXStartHandedOn(startingArtist(), artist, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) {
            return LXMultipleAlbumSingleArtistTrackSource::load(db, albums_, artist, start);
        },
        "Error creating track source for albums %{public}@ with artist %d: %{public}@", LXRowIDsDescription(albums_),
        artist);
}
