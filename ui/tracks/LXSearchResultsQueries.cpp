/*
 * Runs the popover's full-text search and its track reads on the library's database. A Search
 * ranks every matching track when it is built, reads album and artist groups until 48 of each are
 * known, and then readMore() goes further a step at a time until the groups are complete; search()
 * runs that loop to the end. The two track statements are prepared under the object's keys, and
 * loadTrack() and loadTracks() then use them to fill the result cache with each track's texts and
 * thumbnails.
 */
#include "ui/tracks/LXSearchResultsQueries.h"

#include "library/LXLibraryCaching.h"

#include "database/Row.h"
#include "database/Statement.h"

#include <algorithm>

using vantordb::Database;

namespace {

// ?1 is the one track id; the columns are read back by index 0 to 2 in the order of
// LXTrackSearchResult's fields.
constexpr const char *selectTrackSQL = "SELECT title,artist_name,album_title FROM track WHERE id = ?1;";
// ?1 takes the whole id list as a carray; the id is read back first so that each row can be
// matched to its track, since IN returns rows in no fixed order.
constexpr const char *selectTracksSQL = "SELECT id,title,artist_name,album_title FROM track WHERE id IN carray(?1);";

// Keeps the order and cuts at firstResultCount: 100 ids give the first 48, and 10 ids give all 10.
std::vector<std::int64_t> firstOf(const std::vector<std::int64_t> &ids) {
    const std::size_t count = std::min(ids.size(), LXSearchResultsQueries::firstResultCount);
    return {ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count)};
}

} // namespace

// The ranked list is built once and shared with groups_, which reads albums and artists from it;
// with typing, both the ranking and the groups already known come from the typing state.
LXSearchResultsQueries::Search::Search(Database &db, const std::string &query, bool phrase,
                                       LXCollectionSearch::Typing *typing)
    : tracks_(std::make_shared<const std::vector<std::int64_t>>(
          typing != nullptr ? typing->rankedTracks(db, query, phrase)
                            : LXCollectionSearch::rankedTracks(db, query, phrase))),
      groups_(tracks_, typing != nullptr ? typing->knownGroups() : nullptr) {
    // Reads only until the first results of each kind are known, so the popover can show them
    // before the rest is read.
    groups_.readUntil(db, firstResultCount);
}

LXSearchResultsQueries::Results LXSearchResultsQueries::Search::firstResults() const {
    return {firstOf(*tracks_), firstOf(groups_.albums()), firstOf(groups_.artists())};
}

bool LXSearchResultsQueries::Search::isComplete() const {
    return groups_.isComplete();
}

// True only when the groups are complete and no kind has more than 48: 30 tracks, 5 albums and 3
// artists, fully read, qualify; 49 tracks do not.
bool LXSearchResultsQueries::Search::firstResultsAreAll() const {
    return groups_.isComplete() && tracks_->size() <= firstResultCount && groups_.albums().size() <= firstResultCount &&
           groups_.artists().size() <= firstResultCount;
}

// Each call reads 4096 matches further than the last.
void LXSearchResultsQueries::Search::readMore(Database &db) {
    groups_.readNext(db, stepMatchCount);
}

LXSearchResultsQueries::Results LXSearchResultsQueries::Search::allResults() const {
    return {*tracks_, groups_.albums(), groups_.artists()};
}

// Blocks until the whole match list is read, repeating readMore() until isComplete().
LXSearchResultsQueries::Results LXSearchResultsQueries::search(Database &db, const std::string &query, bool phrase) {
    Search search(db, query, phrase);
    while (!search.isComplete()) {
        search.readMore(db);
    }
    return search.allResults();
}

LXSearchResultsQueries::LXSearchResultsQueries() = default;

// Each statement is prepared under its key; later reads find it by that key through
// withPreparedStatement().
void LXSearchResultsQueries::prepareStatements(Database &db) const {
    db.prepareStatement(selectTrackSQL, selectTrackForTrackIDSQLKey);
    db.prepareStatement(selectTracksSQL, selectTracksForTrackIDsSQLKey);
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
            // Only the first row is read; any of the three columns may be NULL, which gives an
            // empty optional.
            if (const std::optional<vantordb::Row> row = statement.nextRow())
                read = LXTrackSearchResult{row->optionalValue<std::string>(0),
                                           row->optionalValue<std::string>(1),
                                           row->optionalValue<std::string>(2),
                                           {}};
            return read;
        });
    if (!result)
        return std::nullopt;
    // Thumbnails are read only for a track that exists, after its texts and with the caller's
    // thumbnail statement key.
    result->thumbnails = artworkThumbnails(db, thumbnailsKey, track);
    cache.setValue(result, track, generation);
    return result;
}

void LXSearchResultsQueries::loadTracks(Database &db, const foundation::UUID &thumbnailsKey,
                                        LXTrackSearchResultCache &cache,
                                        const std::vector<std::int64_t> &tracks) const {
    const LXTrackSearchResultCache::Generation generation = cache.generation();
    // Runs once per returned row, so ids with no row are skipped and their cache entries stay as
    // they were.
    loadRowsForIDs(db, selectTracksForTrackIDsSQLKey, tracks, [&](const vantordb::Row &row) {
        const auto track = row.value<std::int64_t>(0);
        LXTrackSearchResult result{row.optionalValue<std::string>(1), row.optionalValue<std::string>(2),
                                   row.optionalValue<std::string>(3), artworkThumbnails(db, thumbnailsKey, track)};
        cache.setValue(std::move(result), track, generation);
    });
}
