/*
 * Reads album and artist summaries by id, singly or in batches, and stores each with its artwork
 * thumbnails in the shared summary cache for its kind. One pair of templates serves both kinds,
 * given a converter that knows the row's columns. uncached() picks out the ids a prefetch still
 * needs, and the completions only log failures.
 */
#include "library/LXSummaryLoading.h"

#include "library/LXAlbumSummaryCache.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"

#include "database/Row.h"
#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <utility>

using vantordb::Database;

namespace {

// Keeps the input order and its repeats: an id listed twice and not cached appears twice.
template <typename Cache>
std::vector<std::int64_t> uncached(Cache &cache, const std::vector<std::int64_t> &ids) {
    std::vector<std::int64_t> missing;
    for (const std::int64_t id : ids) {
        if (!cache.value(id)) {
            missing.push_back(id);
        }
    }
    return missing;
}

// The names from the column `first` on; the thumbnails are read apart.
LXAlbumSummary albumSummaryFromRow(const vantordb::Row &row, std::int64_t first) {
    return {row.value<std::string>(first), row.optionalValue<std::string>(first + 1), {}};
}

LXArtistSummary artistSummaryFromRow(const vantordb::Row &row, std::int64_t first) {
    return {row.value<std::string>(first), {}};
}

// Summary is whatever the converter returns, so the same code yields album or artist summaries.
template <typename Cache, typename FromRow>
auto loadSummary(Database &db, const LXSummaryStatementKeys &keys, Cache &cache, std::int64_t id, FromRow fromRow) {
    using Summary = decltype(fromRow(std::declval<const vantordb::Row &>(), 0));
    const LXCacheGeneration generation = cache.generation();
    std::optional<Summary> summary =
        db.withPreparedStatement(keys.summary, [&](vantordb::Statement &statement) -> std::optional<Summary> {
            statement.bind(id, 1);
            const std::optional<vantordb::Row> row = statement.nextRow();
            return row ? std::optional(fromRow(*row, 0)) : std::nullopt;
        });
    if (summary) {
        // Thumbnails are attached before the store, so the summary stored here carries them.
        summary->thumbnails = artworkThumbnails(db, keys.thumbnails, id);
        cache.setValue(summary, id, generation);
    }
    return summary;
}

// Rows of "SELECT id, ..." in the batch's order; each id's thumbnails are read as its row comes.
template <typename Cache, typename FromRow>
void loadSummaries(Database &db, const LXSummaryStatementKeys &keys, Cache &cache, const std::vector<std::int64_t> &ids,
                   FromRow fromRow) {
    // An empty batch returns before touching the database or the cache.
    if (ids.empty()) {
        return;
    }
    const LXCacheGeneration generation = cache.generation();
    loadRowsForIDs(db, keys.summaries, ids, [&](const vantordb::Row &row) {
        const std::int64_t id = row.value<std::int64_t>(0);
        // Converts from column 1 because column 0 of a batch row is the id; the single look-up
        // converts from column 0.
        auto summary = fromRow(row, 1);
        summary.thumbnails = artworkThumbnails(db, keys.thumbnails, id);
        cache.setValue(std::move(summary), id, generation);
    });
}

// Logs only failed results, with the given format and the error.
void logFailure(const foundation::Result<void> &result, const char *message) {
    if (result.isFailure()) {
        oslog::Logger::defaultLog().error(message, result.error());
    }
}

} // namespace

// The keys go in the field order of LXSummaryStatementKeys: single look-up, batch, thumbnails.
LXSummaryStatementKeys albumSummaryStatementKeys(const LXLibrary &library) {
    return {library.selectAlbumSummaryForAlbumIDSQLKey, library.selectAlbumSummariesForAlbumIDsSQLKey,
            library.selectArtworkThumbnailsForAlbumIDSQLKey};
}

LXSummaryStatementKeys artistSummaryStatementKeys(const LXLibrary &library) {
    return {library.selectArtistSummaryForArtistIDSQLKey, library.selectArtistSummariesForArtistIDsSQLKey,
            library.selectArtworkThumbnailsForArtistIDSQLKey};
}

std::optional<LXAlbumSummary> loadAlbumSummary(Database &db, const LXSummaryStatementKeys &keys, std::int64_t album) {
    // Album loads store into the cache of LXAlbumSummaryCache::shared() whichever library's keys
    // are given; the artist loads do the same with LXArtistSummaryCache.
    return loadSummary(db, keys, *LXAlbumSummaryCache::shared().cache, album, albumSummaryFromRow);
}

void loadAlbumSummaries(Database &db, const LXSummaryStatementKeys &keys, const std::vector<std::int64_t> &albums) {
    loadSummaries(db, keys, *LXAlbumSummaryCache::shared().cache, albums, albumSummaryFromRow);
}

std::optional<LXArtistSummary> loadArtistSummary(Database &db, const LXSummaryStatementKeys &keys,
                                                 std::int64_t artist) {
    return loadSummary(db, keys, *LXArtistSummaryCache::shared().cache, artist, artistSummaryFromRow);
}

void loadArtistSummaries(Database &db, const LXSummaryStatementKeys &keys, const std::vector<std::int64_t> &artists) {
    loadSummaries(db, keys, *LXArtistSummaryCache::shared().cache, artists, artistSummaryFromRow);
}

std::vector<std::int64_t> albumsWithoutCachedSummaries(const std::vector<std::int64_t> &albums) {
    return uncached(*LXAlbumSummaryCache::shared().cache, albums);
}

std::vector<std::int64_t> artistsWithoutCachedSummaries(const std::vector<std::int64_t> &artists) {
    return uncached(*LXArtistSummaryCache::shared().cache, artists);
}

void albumSummariesLoaded(const foundation::Result<void> &result) {
    logFailure(result, "Error retrieving album summaries: %{public}@");
}

void artistSummariesLoaded(const foundation::Result<void> &result) {
    logFailure(result, "Error retrieving artist summaries: %{public}@");
}
