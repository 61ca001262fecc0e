#pragma once

#include "database/Database.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

    // The album and apparent artist of a track, as a list sorted by track that searches share once read.
    struct TrackGroups {
        std::int64_t track = 0;
        std::int64_t album = 0;
        std::int64_t artist = 0;
    };
    using KnownGroups = std::shared_ptr<const std::vector<TrackGroups>>;

    // What searching as the user types keeps from one phrase to the next: the matches of the last phrase
    // searched, each with its size in tokens, the token that each of its instances ends on, and its groups. A
    // phrase typed on from the one before by letters and digits only ("love so", then "love son") lengthens
    // its last token: it matches some of the rows that the one before matched, at some of their instances,
    // those whose last token begins with the longer one. It is ranked from what is kept, without reading the
    // full-text index, as long as no database file of the connection changed since (SQLite's data version of
    // each, which any write moves, the connection's own included). Anything else is searched as
    // rankedTracks() searches. Phrases of more than recordLimit matches are not kept. One per search field,
    // used on one queue.
    class Typing {
    public:
        static constexpr std::size_t recordLimit = 16384;

        // What rankedTracks() answers, from what is kept where it can.
        std::vector<std::int64_t> rankedTracks(Database &db, const std::string &query, bool phrase);
        // The groups kept of the last phrase's tracks; none before record().
        KnownGroups knownGroups() const { return state_ == State::recorded ? groups_ : nullptr; }
        // Reads what the query, the last one ranked, is refined from: its instances' last tokens and the groups of
        // its tracks (a second pass over its matches, for a later step). Nothing once the files changed since
        // it was ranked, or for another query. Throws the database's errors, keeping nothing then.
        void record(Database &db, const std::string &query);

    private:
        enum class State { none, ranked, recorded };
        struct Kept {
            std::int64_t track = 0;
            std::int64_t tokens = 0;
            // The row's token at the end of each instance, once recorded.
            std::vector<std::string> lastTokens;
        };

        std::optional<std::vector<std::int64_t>> refined(Database &db, const std::string &query);

        State state_ = State::none;
        std::string query_;
        // The phrase's last token as the tokenizer made it, once recorded.
        std::string lastToken_;
        std::vector<std::uint64_t> versions_;
        std::vector<Kept> matches_;
        KnownGroups groups_;
    };

    // The albums and apparent artists of ranked tracks, read a stretch of tracks at a time; the groups known of
    // some tracks are not read again.
    class Groups {
    public:
        explicit Groups(std::shared_ptr<const std::vector<std::int64_t>> tracks, KnownGroups known = nullptr)
            : tracks_(std::move(tracks)), known_(std::move(known)) {}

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
        KnownGroups known_;
        std::size_t next_ = 0;
        std::vector<std::int64_t> albums_;
        std::vector<std::int64_t> artists_;
        std::unordered_set<std::int64_t> seenAlbums_;
        std::unordered_set<std::int64_t> seenArtists_;
    };
};
