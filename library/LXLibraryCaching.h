#pragma once

#include "library/LXSmartPlaylist.h"
#include "library/LXTrackSummary.h"

#include "database/Database.h"
#include "database/Row.h"
#include "database/Statement.h"

#include "platform/foundation/Result.h"
#include "platform/foundation/UUID.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// How a library fills the shared caches (LXTrackSummaryCache, LXAlbumSummaryCache, LXPlaylistCache,
// LXSmartPlaylistCache) from its working connection, where the library file is attached as "collection",
// with the caching and summary statements that LXLibrary prepares there under its keys: the look-ups and
// batch reads that store what they read, and the completions of the browsers' prefetches. Everything taking
// a Database runs on the library's queue.

// Every store of what a read returned is made with the cache's generation taken before the read, so that a
// row read just before a change is not kept after the change's invalidation ran on another thread (LXCache).

// The track's summary, read with the statement cached under the key ("SELECT url, title, track_number,
// duration FROM track WHERE id = ?1;") and stored in LXTrackSummaryCache; nothing, and nothing stored, when
// there is no such track. Does not look in the cache first. Never throws: an error is logged as
// "Error retrieving track <id>: ..." and gives nothing.
std::optional<LXTrackSummary> trackSummaryForTrack(vantordb::Database &db, const foundation::UUID &key,
                                                   std::int64_t track);

// The smart playlist, read with the statement cached under the key (selectSmartPlaylistForSmartPlaylistIDSQLKey)
// and stored in LXSmartPlaylistCache; nothing, and nothing stored, when there is no such row. Never throws:
// an error is logged as "Error retrieving smart playlist <id>: ..." and gives nothing.
std::optional<LXSmartPlaylist> smartPlaylistWithID(vantordb::Database &db, const foundation::UUID &key,
                                                   std::int64_t smartPlaylist);

// The row handlers of the caching reads. Each takes its cache's generation when it is made, so make it for
// one read and before that read begins (as an argument of loadRowsForIDs() is). Each throws the row's
// conversion error and stores nothing then.
using LXRowHandler = std::function<void(const vantordb::Row &row)>;
// Rows of "SELECT id, url, title, track_number, duration FROM track ...": the summary under the id.
LXRowHandler trackSummaryRowHandler();
// Rows of "SELECT * FROM playlist ...": the record under its rowid.
LXRowHandler playlistRowHandler();
// Rows of "SELECT * FROM smart_playlist ...": the record under its rowid.
LXRowHandler smartPlaylistRowHandler();

// Runs the batch statement cached under the key (one of "... WHERE id IN carray(?1);" or "... WHERE rowid IN
// carray(?1);") with the ids bound as one array of 64-bit integers and hands every row to the handler.
// Throws the first error; the rows handled before it stay stored. Ids without a row store nothing.
template <typename Ids, typename Handler>
void loadRowsForIDs(vantordb::Database &db, const foundation::UUID &key, const Ids &ids, Handler &&handler) {
    db.withPreparedStatement(key, [&](vantordb::Statement &statement) {
        statement.bindArray(ids, 1);
        statement.results(handler);
    });
}

// The decoded artwork thumbnails of an album or an artist, read with the statement cached under
// selectArtworkThumbnailsForAlbumIDSQLKey or selectArtworkThumbnailsForArtistIDSQLKey, in image order. An
// empty thumbnail (artwork stored without one) is left out; one that is not a PNG of sensible size is logged
// and left out. Throws the database's errors.
std::vector<QImage> artworkThumbnails(vantordb::Database &db, const foundation::UUID &key, std::int64_t id);

// Completions of the browsers' asynchronous prefetches on a library's queue: nothing on success; a failure
// is logged as "Error retrieving track summaries: ...", "Error retrieving playlists: ..." or
// "Error retrieving tracks: ...".
void trackSummariesPrefetched(const foundation::Result<void> &result);
void playlistsPrefetched(const foundation::Result<void> &result);
void tracksPrefetched(const foundation::Result<void> &result);
