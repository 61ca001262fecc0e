#include "library/LXCollectionSearch.h"

#include "database/DatabaseError.h"
#include "database/Row.h"
#include "database/Statement.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

using vantordb::Database;

namespace {

// What the ranking of a phrase reads of each match: lx_phrase_instances(track_fts) is the phrase's instances
// in the row.
constexpr const char *instancesFunction = "lx_phrase_instances";

} // namespace

const char *const LXCollectionSearch::phraseMatchesSQL =
    "SELECT rowid, lx_phrase_instances(track_fts) FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rowid;";

namespace {

constexpr const char *rankedMatchesSQL = "SELECT rowid, rank FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rowid;";
// FTS5 keeps the table's rows and the tokens of each column, all rows together, as a record of varints under
// id 1 of its data table: what its own xRowCount and xColumnTotalSize read.
constexpr const char *totalsSQL = "SELECT block FROM track_fts_data WHERE id = 1;";
// FTS5 keeps each row's size in tokens, column by column, as a record of varints in its docsize table.
constexpr const char *allRowSizesSQL = "SELECT id, sz FROM track_fts_docsize ORDER BY id;";
constexpr const char *rowSizesSQL = "SELECT id, sz FROM track_fts_docsize WHERE id IN carray(?1) ORDER BY id;";
constexpr const char *groupsSQL = "SELECT id, album_id, apparent_artist_id FROM track WHERE id IN carray(?1);";

// Statements are cached on the connection under their own text.
template <typename Block>
decltype(auto) withStatement(Database &db, const char *sql, Block &&block) {
    if (!db.preparedStatement(sql)) {
        db.prepareStatement(sql, sql);
    }
    return db.withPreparedStatement(sql, std::forward<Block>(block));
}

struct Match {
    std::int64_t track = 0;
    double rank = 0;
};

// Equal ranks keep the order of the rowids, as FTS5's own sort does; the matches come in rowid order.
std::vector<std::int64_t> inRankOrder(std::vector<Match> &matches) {
    std::stable_sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) { return a.rank < b.rank; });
    std::vector<std::int64_t> tracks;
    tracks.reserve(matches.size());
    for (const Match &match : matches) {
        tracks.push_back(match.track);
    }
    return tracks;
}

// SQLite's varint, which FTS5 writes its sizes and totals in: big-endian groups of seven bits, each but the
// last with its high bit set, a ninth byte taking all eight bits. Nothing when the bytes end within one.
std::optional<std::uint64_t> nextVarint(std::span<const std::uint8_t> bytes, std::size_t &offset) {
    std::uint64_t value = 0;
    for (int length = 1;; ++length) {
        if (offset >= bytes.size()) {
            return std::nullopt;
        }
        const std::uint8_t byte = bytes[offset++];
        if (length == 9) {
            return (value << 8) | byte;
        }
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
}

std::optional<std::int64_t> sumOfVarints(std::span<const std::uint8_t> bytes, std::size_t offset = 0) {
    std::int64_t sum = 0;
    while (offset < bytes.size()) {
        const std::optional<std::uint64_t> value = nextVarint(bytes, offset);
        if (!value) {
            return std::nullopt;
        }
        sum += static_cast<std::int64_t>(*value);
    }
    return sum;
}

struct Totals {
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
};

// The rows of the table and the tokens of all their columns: the row count first, then each column's tokens.
Totals readTotals(Database &db) {
    std::optional<Totals> totals;
    withStatement(db, totalsSQL, [&](vantordb::Statement &statement) {
        statement.results([&](const vantordb::Row &row) {
            const auto bytes = row.value<std::span<const std::uint8_t>>(0);
            std::size_t offset = 0;
            const std::optional<std::uint64_t> rows = nextVarint(bytes, offset);
            const std::optional<std::int64_t> tokens = rows ? sumOfVarints(bytes, offset) : std::nullopt;
            if (tokens) {
                totals = Totals{static_cast<std::int64_t>(*rows), *tokens};
            }
        });
    });
    if (!totals || totals->rows <= 0 || totals->tokens <= 0) {
        throw vantordb::DatabaseError("Error ranking full-text matches", "no totals of the full-text index");
    }
    return *totals;
}

struct PhraseMatch {
    std::int64_t track = 0;
    int instances = 0;
    std::int64_t tokens = 0;
};

// The sizes of the matched rows, in rowid order as the matches are: a pass over the whole size table when
// the matches are a good part of it, else a look-up of each.
void readRowSizes(Database &db, std::vector<PhraseMatch> &matches, std::int64_t rows) {
    auto match = matches.begin();
    const auto take = [&](const vantordb::Row &row) {
        const auto id = row.value<std::int64_t>(0);
        while (match != matches.end() && match->track < id) {
            ++match;
        }
        if (match == matches.end() || match->track != id) {
            return;
        }
        const std::optional<std::int64_t> tokens = sumOfVarints(row.value<std::span<const std::uint8_t>>(1));
        if (!tokens) {
            throw vantordb::DatabaseError("Error reading full-text row sizes", "row " + std::to_string(id));
        }
        match->tokens = *tokens;
    };
    if (static_cast<std::int64_t>(matches.size()) * 4 > rows) {
        withStatement(db, allRowSizesSQL, [&](vantordb::Statement &statement) { statement.results(take); });
    } else {
        std::vector<std::int64_t> ids;
        ids.reserve(matches.size());
        for (const PhraseMatch &phraseMatch : matches) {
            ids.push_back(phraseMatch.track);
        }
        withStatement(db, rowSizesSQL, [&](vantordb::Statement &statement) {
            statement.bindArray(ids, 1);
            statement.results(take);
        });
    }
    // A row that matched has tokens: one without a size is an index FTS5 itself would call corrupt.
    for (const PhraseMatch &phraseMatch : matches) {
        if (phraseMatch.tokens <= 0) {
            throw vantordb::DatabaseError("Error reading full-text row sizes",
                                          "no size of row " + std::to_string(phraseMatch.track));
        }
    }
}

// FTS5's bm25 of one phrase, with its constants and its arithmetic in its order, so that equal inputs give the
// very same doubles: the phrase's instances in the row weigh 1 each, the row's size is all its tokens, and the
// phrase's inverse document frequency counts the rows that match.
std::vector<Match> rankedPhraseMatches(const std::vector<PhraseMatch> &matches, std::int64_t rows,
                                       std::int64_t tokens) {
    const double k1 = 1.2;
    const double b = 0.75;
    const auto hits = static_cast<std::int64_t>(matches.size());
    const double averageSize = static_cast<double>(tokens) / static_cast<double>(rows);
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    if (idf <= 0.0) {
        idf = 1e-6;
    }
    std::vector<Match> ranked;
    ranked.reserve(matches.size());
    for (const PhraseMatch &match : matches) {
        const double frequency = match.instances;
        const auto size = static_cast<double>(match.tokens);
        double score = 0.0;
        score += idf * ((frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * size / averageSize)));
        ranked.push_back({match.track, -1.0 * score});
    }
    return ranked;
}

std::vector<std::int64_t> rankedPhraseTracks(Database &db, const std::string &query) {
    std::vector<PhraseMatch> matches;
    withStatement(db, LXCollectionSearch::phraseMatchesSQL, [&](vantordb::Statement &statement) {
        statement.bind(query, 1);
        statement.results([&](const vantordb::Row &row) {
            matches.push_back({row.value<std::int64_t>(0), row.value<int>(1), 0});
        });
    });
    if (matches.empty()) {
        return {};
    }
    const Totals totals = readTotals(db);
    readRowSizes(db, matches, totals.rows);
    std::vector<Match> ranked = rankedPhraseMatches(matches, totals.rows, totals.tokens);
    return inRankOrder(ranked);
}

std::vector<std::int64_t> rankedExpressionTracks(Database &db, const std::string &query) {
    std::vector<Match> matches;
    withStatement(db, rankedMatchesSQL, [&](vantordb::Statement &statement) {
        statement.bind(query, 1);
        statement.results([&](const vantordb::Row &row) {
            matches.push_back({row.value<std::int64_t>(0), row.value<double>(1)});
        });
    });
    return inRankOrder(matches);
}

} // namespace

void LXCollectionSearch::registerFunctions(Database &db) {
    db.addFTS5AuxiliaryFunction(
        instancesFunction, [](const vantordb::FTS5MatchContext &match, const std::vector<vantordb::DatabaseValue> &) {
            return vantordb::DatabaseValue(static_cast<std::int64_t>(match.instanceCount()));
        });
}

std::vector<std::int64_t> LXCollectionSearch::rankedTracks(Database &db, const std::string &query, bool phrase) {
    return phrase ? rankedPhraseTracks(db, query) : rankedExpressionTracks(db, query);
}

void LXCollectionSearch::Groups::readUntil(Database &db, std::size_t count) {
    // Stretches that double, so that a few first results cost a few look-ups and the rest few statements.
    std::size_t stretch = 64;
    while (!isComplete() && (albums_.size() < count || artists_.size() < count)) {
        readNext(db, std::max(stretch, next_));
        stretch *= 2;
    }
}

void LXCollectionSearch::Groups::readAll(Database &db) {
    readNext(db, tracks_->size() - next_);
}

void LXCollectionSearch::Groups::readNext(Database &db, std::size_t count) {
    const auto first = tracks_->begin() + static_cast<std::ptrdiff_t>(next_);
    const auto last = first + static_cast<std::ptrdiff_t>(std::min(count, tracks_->size() - next_));
    std::vector<std::int64_t> ids(first, last);
    std::sort(ids.begin(), ids.end());
    struct Row {
        std::int64_t track, album, artist;
    };
    std::vector<Row> rows;
    rows.reserve(ids.size());
    withStatement(db, groupsSQL, [&](vantordb::Statement &statement) {
        statement.bindArray(ids, 1);
        statement.results([&](const vantordb::Row &row) {
            rows.push_back({row.value<std::int64_t>(0), row.value<std::int64_t>(1), row.value<std::int64_t>(2)});
        });
    });
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.track < b.track; });
    // In rank order; a track without a row (gone since it matched) names nothing.
    for (auto track = first; track != last; ++track) {
        const auto row = std::lower_bound(rows.begin(), rows.end(), *track,
                                          [](const Row &row, std::int64_t id) { return row.track < id; });
        if (row == rows.end() || row->track != *track) {
            continue;
        }
        if (seenAlbums_.insert(row->album).second) {
            albums_.push_back(row->album);
        }
        if (seenArtists_.insert(row->artist).second) {
            artists_.push_back(row->artist);
        }
    }
    next_ = static_cast<std::size_t>(last - tracks_->begin());
}
