#include "library/sources/LXAlbumLibraryArtistSource.h"

#include "library/sources/LXAlbumLibraryArtistTrackSource.h"
#include "library/sources/LXSourceLoading.h"

#include "database/Statement.h"

#include <string_view>
#include <utility>

namespace {

// The albums' own artists rather than their tracks' apparent ones: an artist's tracks and the starting
// artist go by album artist, and on a compilation the apparent artists are the track artists. An artist
// of several albums is placed by the first of them: DISTINCT would keep whichever row the plan reaches first.
constexpr std::string_view selectArtists = "  SELECT album.artist_id\n"
                                           "    FROM filtered_collection\n"
                                           "    JOIN sorted_album\n"
                                           "      ON filtered_collection.album_id = sorted_album.album_id\n"
                                           "    JOIN album\n"
                                           "      ON filtered_collection.album_id = album.id\n"
                                           "GROUP BY album.artist_id\n"
                                           "ORDER BY min(sorted_album.rowid),\n"
                                           "         ifnull(artist_sort_name, artist_name) ASC NULLS LAST;";

} // namespace

LXAlbumLibraryArtistSource::LXAlbumLibraryArtistSource(std::shared_ptr<vantordb::DatabaseQueue> databaseQueue,
                                                       std::vector<std::int64_t> artists,
                                                       std::optional<std::int64_t> startingArtist,
                                                       std::optional<std::int64_t> startingTrack)
    : LXArrayArtistSource(std::move(artists), startingArtist), databaseQueue_(std::move(databaseQueue)),
      startingTrack_(startingTrack) {}

std::vector<std::int64_t> LXAlbumLibraryArtistSource::load(vantordb::Database &db) {
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(selectArtists);
    return statement->column<std::int64_t>(0);
}

std::unique_ptr<LXTrackSource> LXAlbumLibraryArtistSource::trackSource(std::int64_t artist) const {
    const std::optional<std::int64_t> start = LXStartHandedOn(startingArtist(), artist, startingTrack_);
    return LXLoadTrackSource(
        *databaseQueue_,
        [&](vantordb::Database &db) { return LXAlbumLibraryArtistTrackSource::load(db, artist, start); },
        "Error creating album library track source for artist %d: %{public}@", artist);
}
