#pragma once

#include "ui/tracks/LXSearchResultContainer.h"

#include "library/LXCache.h"
#include "library/LXCollectionSearch.h"

#include "database/Database.h"

#include "platform/foundation/UUID.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The cache of track results by track id, one per results controller.
using LXTrackSearchResultCache = LXCache<std::int64_t, LXTrackSearchResult>;

// The statements of the search popover on a library's working connection, where the collection's tables
// (track, track_fts) are seen unqualified: the full-text search of the whole collection (LXCollectionSearch),
// and the two track reads, whose keys are each controller's own. Everything taking a Database runs on the
// library's queue.
class LXSearchResultsQueries {
public:
    struct Results {
        // Tracks by rank; albums and artists by the rank of their best matching track, each once.
        std::vector<std::int64_t> tracks;
        std::vector<std::int64_t> albums;
        std::vector<std::int64_t> artists;
    };

    // How many results of each kind the first step of a search reads: more than the popover shows at once.
    static constexpr std::size_t firstResultCount = 48;
    // How many matches each later step reads the albums and artists of: a step takes some milliseconds, so
    // that the next keystroke's search does not wait long behind one.
    static constexpr std::size_t stepMatchCount = 4096;

    // One search in two steps: the first results, which the popover shows at once, and then all of them. The
    // first results of each kind are the first of all results, in the same order.
    class Search {
    public:
        // Ranks the matches of the FTS5 query (LXLibrary::ftsMatchText; `phrase` when it was made without FTS5
        // syntax) and reads the albums and artists of the first; with `typing`, from what it keeps of the search
        // before where it can. Throws the first error: an FTS5 syntax error, the database's errors.
        Search(vantordb::Database &db, const std::string &query, bool phrase,
               LXCollectionSearch::Typing *typing = nullptr);

        Results firstResults() const;
        // Whether everything is read, and the first results are all of them.
        bool isComplete() const;
        bool firstResultsAreAll() const;
        // Reads the albums and artists of the next stretch of matches; throws the database's errors.
        void readMore(vantordb::Database &db);
        // Once complete.
        Results allResults() const;

    private:
        std::shared_ptr<const std::vector<std::int64_t>> tracks_;
        LXCollectionSearch::Groups groups_;
    };

    // Both steps at once.
    static Results search(vantordb::Database &db, const std::string &query, bool phrase);

    // New keys for the two track reads.
    LXSearchResultsQueries();

    const foundation::UUID selectTrackForTrackIDSQLKey;
    const foundation::UUID selectTracksForTrackIDsSQLKey;

    // Prepares the two track reads in order; throws the first failure.
    void prepareStatements(vantordb::Database &db) const;

    // One track's result (its texts and its artwork's thumbnails, read with the thumbnail statement under the
    // key), stored in the cache with the generation taken before the read; nothing, and nothing stored, when
    // there is no such track. Throws the database's errors and stores nothing then.
    std::optional<LXTrackSearchResult> loadTrack(vantordb::Database &db, const foundation::UUID &thumbnailsKey,
                                                 LXTrackSearchResultCache &cache, std::int64_t track) const;
    // Every track of the list that has a row, stored as loadTrack() stores one. Throws the first error; the
    // tracks stored before it stay.
    void loadTracks(vantordb::Database &db, const foundation::UUID &thumbnailsKey, LXTrackSearchResultCache &cache,
                    const std::vector<std::int64_t> &tracks) const;
};
