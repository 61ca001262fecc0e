#include "library/sources/LXArtistLibraryAlbumSource.h"

#include "library/sources/LXArtistLibraryAlbumTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// Each artist's albums by their own titles. An album counts for an apparent artist who is the artist of
// some album; joining the album table on that artist alone would order every track by some album of the
// artist's, leaving the artist's albums in no particular order. An album of several artists is placed
// under the first of them.
constexpr std::string_view selectAlbums =
    "  SELECT filtered_collection.album_id\n"
    "    FROM filtered_collection\n"
    "    JOIN sorted_artist\n"
    "      ON filtered_collection.artist_id = sorted_artist.artist_id\n"
    "    JOIN album\n"
    "      ON filtered_collection.album_id = album.id\n"
    "   WHERE EXISTS (SELECT 1 FROM album AS artist_album WHERE artist_album.artist_id = sorted_artist.artist_id)\n"
    "GROUP BY filtered_collection.album_id\n"
    "ORDER BY min(sorted_artist.rowid),\n"
    "         ifnull(album.sort_title, album.title) ASC NULLS LAST,\n"
    "         ifnull(album.artist_sort_name, album.artist_name) ASC NULLS LAST;";

} // namespace

LXArtistLibraryAlbumSource::LXArtistLibraryAlbumSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                       std::vector<std::int64_t> albums,
                                                       std::optional<std::int64_t> startingAlbum,
                                                       std::optional<std::int64_t> startingTrack)
    : LXArrayAlbumSource(std::move(albums), startingAlbum), databaseQueue_(std::move(databaseQueue)),
      startingTrack_(startingTrack) {}

std::vector<std::int64_t> LXArtistLibraryAlbumSource::load(vantordb::Database &db) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectAlbums);
    return statement->column<std::int64_t>(0);
}

std::unique_ptr<LXTrackSource> LXArtistLibraryAlbumSource::trackSource(std::int64_t album) const {
    const std::optional<std::int64_t> start = LXStartHandedOn(startingAlbum(), album, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) { return LXArtistLibraryAlbumTrackSource::load(db, album, start); },
        "Error creating artist library track source for album %d: %{public}@", album);
}
