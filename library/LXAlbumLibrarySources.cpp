/*
 * Builds the album library's play sources and its two first-track look-ups. Each source method
 * first turns the weak library reference into a strong one, throwing if the library is gone. It
 * then runs each look-up and the loader as its own synchronous call on the library's database
 * queue. When a starting album comes without a starting track, the album's first filtered track is
 * looked up and passed on as the starting track. firstTrack and firstAlbumArtist share one query
 * that differs only in the column selected.
 */
#include "library/LXAlbumLibrary.h"

#include "library/LXLibrary.h"

#include "library/sources/LXAlbumLibraryAlbumSource.h"
#include "library/sources/LXAlbumLibraryArtistSource.h"
#include "library/sources/LXAlbumLibraryTrackSource.h"
#include "library/sources/LXMultipleAlbumTrackSource.h"
#include "library/sources/LXSingleAlbumTrackSource.h"

#include "database/DatabaseError.h"
#include "database/Statement.h"

#include <string>

using vantordb::Database;

namespace {

// The first track of an album in the filtered collection, with `column` selected.
std::optional<std::int64_t> firstOfAlbum(const char *column, std::int64_t album, Database &db) {
    // Only tracks in filtered_collection are considered. Tracks order by disc, then track number,
    // then sort title else title, with missing values last, then url. LIMIT 1 keeps the first. The
    // statement is prepared anew on each call.
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare(std::string("  SELECT ") + column +
                   "\n    FROM filtered_collection\n    JOIN track\n      ON track_id = track.id\n"
                   "   WHERE filtered_collection.album_id = ?1\nORDER BY disc_number ASC NULLS LAST,\n"
                   "         track_number ASC NULLS LAST,\n         ifnull(sort_title, title) ASC NULLS LAST,\n"
                   "         url ASC\n   LIMIT 1;");
    statement->bind(album, 1);
    // Empty when the album has no track in the filtered collection.
    return statement->optionalFront<std::int64_t>();
}

} // namespace

std::optional<std::int64_t> LXAlbumLibrary::firstTrack(std::int64_t album, Database &db) {
    return firstOfAlbum("track_id", album, db);
}

std::optional<std::int64_t> LXAlbumLibrary::firstAlbumArtist(std::int64_t album, Database &db) {
    // Same first track as firstTrack, but returns its apparent_album_artist_id.
    return firstOfAlbum("apparent_album_artist_id", album, db);
}

// The returned shared_ptr keeps the library alive for the rest of the caller's work. A vanished
// library is reported as a DatabaseError, the same type the queue's calls throw.
std::shared_ptr<LXLibrary> LXAlbumLibrary::requireLibrary() const {
    std::shared_ptr<LXLibrary> library = library_.lock();
    if (!library) {
        throw vantordb::DatabaseError("Error making play source: the window's library no longer exists");
    }
    return library;
}

std::unique_ptr<LXTrackSource> LXAlbumLibrary::trackSource(std::int64_t album,
                                                           std::optional<std::int64_t> startingTrack) const {
    // sync runs the block before it returns, so the reference captures of album and startingTrack
    // outlive it.
    return requireLibrary()->databaseQueue()->sync([&](Database &db) -> std::unique_ptr<LXTrackSource> {
        return std::make_unique<LXSingleAlbumTrackSource>(LXSingleAlbumTrackSource::load(db, album, startingTrack));
    });
}

std::unique_ptr<LXTrackSource> LXAlbumLibrary::trackSource(const std::vector<std::int64_t> &albums,
                                                           std::optional<std::int64_t> startingTrack) const {
    return requireLibrary()->databaseQueue()->sync([&](Database &db) -> std::unique_ptr<LXTrackSource> {
        return std::make_unique<LXMultipleAlbumTrackSource>(
            LXMultipleAlbumTrackSource::load(db, albums, startingTrack));
    });
}

std::unique_ptr<LXTrackSource> LXAlbumLibrary::trackSource(std::optional<std::int64_t> startingAlbum,
                                                           std::optional<std::int64_t> startingTrack) const {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    vantordb::DatabaseQueue &queue = *library->databaseQueue();
    // Example: startingAlbum 7 without a track makes startingTrack firstTrack(7). If album 7 has
    // no filtered track, startingTrack stays empty.
    if (!startingTrack && startingAlbum) {
        startingTrack = queue.sync([&](Database &db) { return firstTrack(*startingAlbum, db); });
    }
    return queue.sync([&](Database &db) -> std::unique_ptr<LXTrackSource> {
        return std::make_unique<LXAlbumLibraryTrackSource>(LXAlbumLibraryTrackSource::load(db, startingTrack));
    });
}

std::unique_ptr<LXAlbumSource> LXAlbumLibrary::albumSource(std::optional<std::int64_t> startingAlbum,
                                                           std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    if (!startingTrack && startingAlbum) {
        startingTrack = library->databaseQueue()->sync([&](Database &db) { return firstTrack(*startingAlbum, db); });
    }
    // shared_from_this lets the source hold this album library; on an object not owned by a
    // shared_ptr it throws std::bad_weak_ptr.
    return std::make_unique<LXAlbumLibraryAlbumSource>(shared_from_this(), startingAlbum, startingTrack);
}

std::unique_ptr<LXArtistSource> LXAlbumLibrary::artistSource(std::optional<std::int64_t> startingAlbum,
                                                             std::optional<std::int64_t> startingTrack) const {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library->databaseQueue();
    std::optional<std::int64_t> startingArtist;
    // The starting artist comes only from a starting album. Without one it stays empty and any
    // given track is passed through unchanged.
    if (startingAlbum) {
        startingArtist = queue->sync([&](Database &db) { return firstAlbumArtist(*startingAlbum, db); });
        if (!startingTrack) {
            startingTrack = queue->sync([&](Database &db) { return firstTrack(*startingAlbum, db); });
        }
    }
    // The artist list is loaded in its own sync call. The queue itself goes to the source as well.
    std::vector<std::int64_t> artists = queue->sync([](Database &db) { return LXAlbumLibraryArtistSource::load(db); });
    return std::make_unique<LXAlbumLibraryArtistSource>(queue, std::move(artists), startingArtist, startingTrack);
}
