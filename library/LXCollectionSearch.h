#pragma once

#include "database/Database.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// The full-text search of the whole collection, on a connection that sees the collection's tables unqualified
// (a window's working connection, with registerFunctions() run on it once):
// - the tracks that track_fts matches in the order that "ORDER BY rank" gives them: FTS5's bm25 relevance,
//   equal ranks in rowid order, as FTS5's own sort leaves them;
// - the albums and apparent artists of those tracks, each once, at its best matching track: what
//   "SELECT DISTINCT album_id FROM track JOIN track_fts ON track_fts.rowid = track.id WHERE track_fts MATCH ?1
//   ORDER BY rank" answers.
//
// FTS5's own ordering ranks every match through a look-up of the row's size, then sorts them all in SQLite's
// sorter. A query that is one phrase (as LXLibrary::ftsMatchText makes it without FTS5 syntax) is ranked here
// instead from the phrase's instances in each row and the rows' sizes read in one pass, with bm25 computed as
// FTS5 computes it; any other query reads FTS5's rank of each match. Either way the matches are read once,
// and the albums and artists only as far as they are asked for.
class LXCollectionSearch {
public:
    using Database = vantordb::Database;

    // The statements are cached on the connection under their own text; this one reads a phrase's matches.
    static const char *const phraseMatchesSQL;

    // The auxiliary function that the ranking of a phrase reads. Throws the database's errors.
    static void registerFunctions(Database &db);

    // The matching tracks in rank order. `phrase`: the query is one FTS5 phrase. Throws the database's errors,
    // an FTS5 syntax error among them.
    static std::vector<std::int64_t> rankedTracks(Database &db, const std::string &query, bool phrase);

    // The albums and apparent artists of ranked tracks, read a stretch of tracks at a time.
    class Groups {
    public:
        explicit Groups(std::shared_ptr<const std::vector<std::int64_t>> tracks) : tracks_(std::move(tracks)) {}

        // Reads on until each list holds `count` entries or every track is read; throws the database's errors,
        // keeping what was read before.
        void readUntil(Database &db, std::size_t count);
        // Reads the groups of the next `count` tracks, or of all that are left.
        void readNext(Database &db, std::size_t count);
        void readAll(Database &db);

        bool isComplete() const noexcept { return next_ == tracks_->size(); }
        const std::vector<std::int64_t> &albums() const noexcept { return albums_; }
        const std::vector<std::int64_t> &artists() const noexcept { return artists_; }

    private:
        std::shared_ptr<const std::vector<std::int64_t>> tracks_;
        std::size_t next_ = 0;
        std::vector<std::int64_t> albums_;
        std::vector<std::int64_t> artists_;
        std::unordered_set<std::int64_t> seenAlbums_;
        std::unordered_set<std::int64_t> seenArtists_;
    };
};
