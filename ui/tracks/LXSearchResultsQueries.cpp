#include "ui/tracks/LXSearchResultsQueries.h"

#include "library/LXLibraryCaching.h"

#include "database/Row.h"
#include "database/Statement.h"

using vantordb::Database;

const char *const LXSearchResultsQueries::searchTracksSQL =
    "SELECT rowid FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rank;";
const char *const LXSearchResultsQueries::searchAlbumsSQL =
    "SELECT DISTINCT album_id FROM track JOIN track_fts ON track_fts.rowid = track.id WHERE track_fts MATCH ?1 "
    "ORDER BY rank;";
const char *const LXSearchResultsQueries::searchArtistsSQL =
    "SELECT DISTINCT apparent_artist_id FROM track JOIN track_fts ON track_fts.rowid = track.id WHERE track_fts "
    "MATCH ?1 ORDER BY rank;";

namespace {

constexpr const char *selectTrackSQL = "SELECT title,artist_name,album_title FROM track WHERE id = ?1;";
constexpr const char *selectTracksSQL = "SELECT id,title,artist_name,album_title FROM track WHERE id IN carray(?1);";

std::vector<std::int64_t> matches(Database &db, const foundation::UUID &key, const std::string &query) {
    return db.withPreparedStatement(key, [&](vantordb::Statement &statement) {
        statement.bind(query, 1);
        std::vector<std::int64_t> ids;
        statement.results([&](const vantordb::Row &row) { ids.push_back(row.value<std::int64_t>(0)); });
        return ids;
    });
}

} // namespace

const foundation::UUID &LXSearchResultsQueries::searchTracksSQLKey() {
    static const foundation::UUID key;
    return key;
}

const foundation::UUID &LXSearchResultsQueries::searchAlbumsSQLKey() {
    static const foundation::UUID key;
    return key;
}

const foundation::UUID &LXSearchResultsQueries::searchArtistsSQLKey() {
    static const foundation::UUID key;
    return key;
}

LXSearchResultsQueries::LXSearchResultsQueries() = default;

void LXSearchResultsQueries::prepareStatements(Database &db) const {
    db.prepareStatement(searchTracksSQL, searchTracksSQLKey());
    db.prepareStatement(selectTrackSQL, selectTrackForTrackIDSQLKey);
    db.prepareStatement(selectTracksSQL, selectTracksForTrackIDsSQLKey);
    db.prepareStatement(searchAlbumsSQL, searchAlbumsSQLKey());
    db.prepareStatement(searchArtistsSQL, searchArtistsSQLKey());
}

LXSearchResultsQueries::Results LXSearchResultsQueries::search(Database &db, const std::string &query) {
    Results results;
    results.tracks = matches(db, searchTracksSQLKey(), query);
    results.albums = matches(db, searchAlbumsSQLKey(), query);
    results.artists = matches(db, searchArtistsSQLKey(), query);
    return results;
}

std::optional<LXTrackSearchResult> LXSearchResultsQueries::loadTrack(Database &db,
                                                                     const foundation::UUID &thumbnailsKey,
                                                                     LXTrackSearchResultCache &cache,
                                                                     std::int64_t track) const {
    const LXTrackSearchResultCache::Generation generation = cache.generation();
    std::optional<LXTrackSearchResult> result =
        db.withPreparedStatement(selectTrackForTrackIDSQLKey, [&](vantordb::Statement &statement) {
            statement.bind(track, 1);
            std::optional<LXTrackSearchResult> read;
            if (const std::optional<vantordb::Row> row = statement.nextRow())
                read = LXTrackSearchResult{row->optionalValue<std::string>(0),
                                           row->optionalValue<std::string>(1),
                                           row->optionalValue<std::string>(2),
                                           {}};
            return read;
        });
    if (!result)
        return std::nullopt;
    result->thumbnails = artworkThumbnails(db, thumbnailsKey, track);
    cache.setValue(result, track, generation);
    return result;
}

void LXSearchResultsQueries::loadTracks(Database &db, const foundation::UUID &thumbnailsKey,
                                        LXTrackSearchResultCache &cache,
                                        const std::vector<std::int64_t> &tracks) const {
    const LXTrackSearchResultCache::Generation generation = cache.generation();
    loadRowsForIDs(db, selectTracksForTrackIDsSQLKey, tracks, [&](const vantordb::Row &row) {
        const auto track = row.value<std::int64_t>(0);
        LXTrackSearchResult result{row.optionalValue<std::string>(1), row.optionalValue<std::string>(2),
                                   row.optionalValue<std::string>(3), artworkThumbnails(db, thumbnailsKey, track)};
        cache.setValue(std::move(result), track, generation);
    });
}
