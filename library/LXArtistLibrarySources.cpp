/*
 * Builds the play and browse sources of the artist library. Each factory first takes a strong hold
 * on the owning library through requireLibrary, which throws when only the weak reference is left.
 * It then does its database work synchronously on that library's queue. When a starting artist is
 * given without a starting track, the artist's first track in the filtered collection becomes the
 * starting track; the album source resolves the artist's first album the same way. The first track
 * and first album both come from the one ordering in firstOfArtist.
 */
#include "library/LXArtistLibrary.h"

#include "library/LXLibrary.h"

#include "library/sources/LXArtistLibraryAlbumSource.h"
#include "library/sources/LXArtistLibraryArtistSource.h"
#include "library/sources/LXArtistLibraryTrackSource.h"
#include "library/sources/LXMultipleArtistTrackSource.h"
#include "library/sources/LXSingleArtistTrackSource.h"

#include "database/DatabaseError.h"
#include "database/Statement.h"

#include <string>

using vantordb::Database;

namespace {

// The first track of an (apparent) artist in the filtered collection, with `column` selected.
std::optional<std::int64_t> firstOfArtist(const char *column, std::int64_t artist, Database &db) {
    // Orders the artist's rows as the browser lists them: album (sort title before title), then
    // artist (sort name, else a non-empty name; an empty name counts as NULL and goes last), then
    // disc, track number, title, and finally url as the tie-breaker. LIMIT 1 keeps only the first
    // row. The column is spliced into the text, so callers pass fixed column names only.
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare(std::string("  SELECT ") + column +
                   "\n    FROM filtered_collection\n    JOIN track\n      ON track_id = track.id\n    JOIN artist\n"
                   "      ON filtered_collection.artist_id = artist.id\n   WHERE filtered_collection.artist_id = ?1\n"
                   "ORDER BY ifnull(album_sort_title, album_title) ASC NULLS LAST,\n"
                   "         ifnull(sort_name, iif(name IS NULL OR length(name) == 0, NULL, name)) ASC NULLS LAST,\n"
                   "         disc_number ASC NULLS LAST,\n         track_number ASC NULLS LAST,\n"
                   "         ifnull(sort_title, title) ASC NULLS LAST,\n         url ASC\n   LIMIT 1;");
    statement->bind(artist, 1);
    // Empty when the artist has no row in filtered_collection, for example when all of its tracks
    // are filtered out.
    return statement->optionalFront<std::int64_t>();
}

} // namespace

std::optional<std::int64_t> LXArtistLibrary::firstTrack(std::int64_t artist, Database &db) {
    return firstOfArtist("track_id", artist, db);
}

std::optional<std::int64_t> LXArtistLibrary::firstAlbum(std::int64_t artist, Database &db) {
    // Taken from the same first row that firstTrack picks, so for a given artist the album and the
    // track agree.
    return firstOfArtist("filtered_collection.album_id", artist, db);
}

std::shared_ptr<LXLibrary> LXArtistLibrary::requireLibrary() const {
    // lock() yields null once the library has been released; the caller then gets a DatabaseError
    // rather than a null library.
    std::shared_ptr<LXLibrary> library = library_.lock();
    if (!library) {
        throw vantordb::DatabaseError("Error making play source: the window's library no longer exists");
    }
    return library;
}

std::unique_ptr<LXTrackSource> LXArtistLibrary::trackSource(std::int64_t artist,
                                                            std::optional<std::int64_t> startingTrack) const {
    // sync blocks until the source has loaded on the library's queue, which is why capturing by
    // reference is enough here.
    return requireLibrary()->databaseQueue()->sync([&](Database &db) -> std::unique_ptr<LXTrackSource> {
        return std::make_unique<LXSingleArtistTrackSource>(LXSingleArtistTrackSource::load(db, artist, startingTrack));
    });
}

std::unique_ptr<LXTrackSource> LXArtistLibrary::trackSource(const std::vector<std::int64_t> &artists,
                                                            std::optional<std::int64_t> startingTrack) const {
    return requireLibrary()->databaseQueue()->sync([&](Database &db) -> std::unique_ptr<LXTrackSource> {
        return std::make_unique<LXMultipleArtistTrackSource>(
            LXMultipleArtistTrackSource::load(db, artists, startingTrack));
    });
}

std::unique_ptr<LXTrackSource> LXArtistLibrary::trackSource(std::optional<std::int64_t> startingArtist,
                                                            std::optional<std::int64_t> startingTrack) const {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library->databaseQueue();
    // An explicit starting track wins. Otherwise the artist's first track is looked up in its own
    // sync call before the source loads. With neither value, startingTrack stays empty.
    if (!startingTrack && startingArtist) {
        startingTrack = queue->sync([&](Database &db) { return firstTrack(*startingArtist, db); });
    }
    return queue->sync([&](Database &db) -> std::unique_ptr<LXTrackSource> {
        return std::make_unique<LXArtistLibraryTrackSource>(LXArtistLibraryTrackSource::load(db, queue, startingTrack));
    });
}

std::unique_ptr<LXAlbumSource> LXArtistLibrary::albumSource(std::optional<std::int64_t> startingArtist,
                                                            std::optional<std::int64_t> startingTrack) const {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library->databaseQueue();
    std::optional<std::int64_t> startingAlbum;
    if (startingArtist) {
        // The starting album is resolved whenever an artist is given, even alongside an explicit
        // starting track. The track is filled in only when it is missing.
        startingAlbum = queue->sync([&](Database &db) { return firstAlbum(*startingArtist, db); });
        if (!startingTrack) {
            startingTrack = queue->sync([&](Database &db) { return firstTrack(*startingArtist, db); });
        }
    }
    // Only the album list is read on the queue; the source itself is constructed here on the
    // calling thread, with the queue kept for later use.
    std::vector<std::int64_t> albums = queue->sync([](Database &db) { return LXArtistLibraryAlbumSource::load(db); });
    return std::make_unique<LXArtistLibraryAlbumSource>(queue, std::move(albums), startingAlbum, startingTrack);
}

std::unique_ptr<LXArtistSource> LXArtistLibrary::artistSource(std::optional<std::int64_t> startingArtist,
                                                              std::optional<std::int64_t> startingTrack) {
    const std::shared_ptr<LXLibrary> library = requireLibrary();
    if (!startingTrack && startingArtist) {
        startingTrack = library->databaseQueue()->sync([&](Database &db) { return firstTrack(*startingArtist, db); });
    }
    // No database read for the artist list here. shared_from_this requires this library to already
    // be owned by a shared_ptr.
    return std::make_unique<LXArtistLibraryArtistSource>(shared_from_this(), startingArtist, startingTrack);
}
