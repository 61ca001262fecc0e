#pragma once

#include "ui/tracks/LXSearchResultContainer.h"

#include "library/LXCache.h"

#include "database/Database.h"

#include "platform/foundation/UUID.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The cache of track results by track id, one per results controller.
using LXTrackSearchResultCache = LXCache<std::int64_t, LXTrackSearchResult>;

// The statements of the search popover on a library's working connection, where the collection's tables
// (track, track_fts) are seen unqualified: the three full-text searches, whose keys all controllers share,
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

    static const foundation::UUID &searchTracksSQLKey();
    static const foundation::UUID &searchAlbumsSQLKey();
    static const foundation::UUID &searchArtistsSQLKey();
    static const char *const searchTracksSQL;
    static const char *const searchAlbumsSQL;
    static const char *const searchArtistsSQL;

    // New keys for the two track reads.
    LXSearchResultsQueries();

    const foundation::UUID selectTrackForTrackIDSQLKey;
    const foundation::UUID selectTracksForTrackIDsSQLKey;

    // Prepares the five statements in order; throws the first failure.
    void prepareStatements(vantordb::Database &db) const;

    // The matches of the whole collection for the FTS5 query (LXLibrary::ftsMatchText). Throws the first
    // error: an FTS5 syntax error, a missing statement, the database's errors.
    static Results search(vantordb::Database &db, const std::string &query);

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
