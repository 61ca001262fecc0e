#pragma once

#include "library/LXAlbumSummary.h"
#include "library/LXArtistSummary.h"

#include "database/Database.h"

#include "platform/foundation/Result.h"
#include "platform/foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <vector>

class LXLibrary;

// How the browsers fill the shared album and artist summary caches (LXAlbumSummaryCache, LXArtistSummaryCache)
// on a library's queue, with the statements the library prepared under its keys. Like the loads of
// LXLibraryCaching.h, each store is made with the cache's generation taken before the read, so that a summary
// read just before a change is not kept after that change's invalidation.

// The statements of one kind of summary: the look-up of one row by id ("... WHERE rowid = ?1;"), the batch
// ("SELECT id, ... WHERE rowid IN carray(?1);") and the thumbnails of one id.
struct LXSummaryStatementKeys {
    foundation::UUID summary;
    foundation::UUID summaries;
    foundation::UUID thumbnails;
};

LXSummaryStatementKeys albumSummaryStatementKeys(const LXLibrary &library);
LXSummaryStatementKeys artistSummaryStatementKeys(const LXLibrary &library);

// The album's summary ("SELECT title, artist_name FROM album WHERE rowid = ?1;" and its thumbnails), stored in
// LXAlbumSummaryCache; nothing, and nothing stored, when there is no such album. Does not look in the cache
// first. Throws the database's errors (a NULL title is one) and stores nothing then.
std::optional<LXAlbumSummary> loadAlbumSummary(vantordb::Database &db, const LXSummaryStatementKeys &keys,
                                               std::int64_t album);
// Every album of the list that has a row ("SELECT id, title, artist_name FROM album WHERE rowid IN carray(?1);"),
// stored as loadAlbumSummary() stores one. Throws the first error; the albums stored before it stay.
void loadAlbumSummaries(vantordb::Database &db, const LXSummaryStatementKeys &keys,
                        const std::vector<std::int64_t> &albums);

// The same for artists ("SELECT name FROM artist WHERE rowid = ?1;", "SELECT id, name FROM artist WHERE rowid IN
// carray(?1);"), stored in LXArtistSummaryCache.
std::optional<LXArtistSummary> loadArtistSummary(vantordb::Database &db, const LXSummaryStatementKeys &keys,
                                                 std::int64_t artist);
void loadArtistSummaries(vantordb::Database &db, const LXSummaryStatementKeys &keys,
                         const std::vector<std::int64_t> &artists);

// The ids of the list whose summaries the shared cache lacks, in the list's order: what a prefetch loads.
std::vector<std::int64_t> albumsWithoutCachedSummaries(const std::vector<std::int64_t> &albums);
std::vector<std::int64_t> artistsWithoutCachedSummaries(const std::vector<std::int64_t> &artists);

// Completions of the asynchronous loads: nothing on success; a failure is logged as "Error retrieving album
// summaries: ..." or "Error retrieving artist summaries: ...".
void albumSummariesLoaded(const foundation::Result<void> &result);
void artistSummariesLoaded(const foundation::Result<void> &result);
