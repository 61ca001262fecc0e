#include "library/LXCollectionSearch.h"

#include "database/DatabaseError.h"
#include "database/Row.h"
#include "database/Statement.h"

#include "platform/foundation/Data.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

using vantordb::Database;

namespace {

// What the ranking of a phrase reads of each match: lx_phrase_instances(track_fts) is the phrase's instances
// in the row.
constexpr const char *instancesFunction = "lx_phrase_instances";
// lx_phrase_ends(track_fts) is the phrase's last token as the query has it, then the row's token at the end of
// each instance, each as its length in four bytes and its bytes.
constexpr const char *endsFunction = "lx_phrase_ends";

} // namespace

const char *const LXCollectionSearch::phraseMatchesSQL =
    "SELECT rowid, lx_phrase_instances(track_fts) FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rowid;";

namespace {

constexpr const char *phraseEndsSQL =
    "SELECT rowid, lx_phrase_ends(track_fts) FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rowid;";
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

std::vector<PhraseMatch> phraseMatches(Database &db, const std::string &query) {
    std::vector<PhraseMatch> matches;
    withStatement(db, LXCollectionSearch::phraseMatchesSQL, [&](vantordb::Statement &statement) {
        statement.bind(query, 1);
        statement.results([&](const vantordb::Row &row) {
            matches.push_back({row.value<std::int64_t>(0), row.value<int>(1), 0});
        });
    });
    return matches;
}

std::vector<std::int64_t> rankedPhraseTracks(Database &db, const std::string &query) {
    std::vector<PhraseMatch> matches = phraseMatches(db, query);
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

// SQLite's data version of every database file of the connection, with the answer of each look-up: any write
// to one moves its version, by this connection or another (seen from the next read on).
std::vector<std::uint64_t> dataVersions(Database &db) {
    std::vector<std::uint64_t> versions;
    sqlite3 *handle = db.handle();
    for (int index = 0; const char *name = sqlite3_db_name(handle, index); ++index) {
        unsigned int version = 0;
        const int result = sqlite3_file_control(handle, name, SQLITE_FCNTL_DATA_VERSION, &version);
        versions.push_back((static_cast<std::uint64_t>(static_cast<std::uint32_t>(result)) << 32) | version);
    }
    return versions;
}

bool isLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text of a phrase query as LXLibrary::ftsMatchText makes it: "text"*.
std::optional<std::string_view> phraseText(const std::string &query) {
    if (query.size() < 3 || query.front() != '"' || !query.ends_with("\"*")) {
        return std::nullopt;
    }
    return std::string_view(query).substr(1, query.size() - 3);
}

// What the later phrase adds to the last token of the earlier one, as the tokenizer folds it: letters and
// digits typed right after a letter or digit, which FTS5's tokenizers keep in the token and fold to lower case.
std::optional<std::string> lengthenedLastToken(const std::string &earlier, const std::string &later) {
    const std::optional<std::string_view> before = phraseText(earlier);
    const std::optional<std::string_view> after = phraseText(later);
    if (!before || !after || before->empty() || after->size() <= before->size() || !after->starts_with(*before) ||
        !isLetterOrDigit(before->back())) {
        return std::nullopt;
    }
    std::string added(after->substr(before->size()));
    for (char &c : added) {
        if (!isLetterOrDigit(c)) {
            return std::nullopt;
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return added;
}

void appendToken(std::string &bytes, std::string_view token) {
    const auto size = static_cast<std::uint32_t>(token.size());
    bytes.append(reinterpret_cast<const char *>(&size), sizeof size);
    bytes.append(token);
}

// The tokens of lx_phrase_ends(), or nothing when they are cut short.
std::optional<std::vector<std::string>> tokens(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> tokens;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::uint32_t size = 0;
        if (bytes.size() - offset < sizeof size) {
            return std::nullopt;
        }
        std::memcpy(&size, bytes.data() + offset, sizeof size);
        offset += sizeof size;
        if (bytes.size() - offset < size) {
            return std::nullopt;
        }
        tokens.emplace_back(reinterpret_cast<const char *>(bytes.data() + offset), size);
        offset += size;
    }
    return tokens;
}

} // namespace

void LXCollectionSearch::registerFunctions(Database &db) {
    db.addFTS5AuxiliaryFunction(
        instancesFunction, [](const vantordb::FTS5MatchContext &match, const std::vector<vantordb::DatabaseValue> &) {
            return vantordb::DatabaseValue(static_cast<std::int64_t>(match.instanceCount()));
        });
    db.addFTS5AuxiliaryFunction(
        endsFunction, [](const vantordb::FTS5MatchContext &match, const std::vector<vantordb::DatabaseValue> &) {
            const int last = match.phraseSize(0) - 1;
            std::string bytes;
            appendToken(bytes, match.queryToken(0, last));
            const int instances = match.instanceCount();
            for (int instance = 0; instance < instances; ++instance) {
                appendToken(bytes, match.instanceToken(instance, last));
            }
            return vantordb::DatabaseValue(
                foundation::Data(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
        });
}

std::vector<std::int64_t> LXCollectionSearch::Typing::rankedTracks(Database &db, const std::string &query,
                                                                   bool phrase) {
    if (phrase) {
        if (std::optional<std::vector<std::int64_t>> tracks = refined(db, query)) {
            return std::move(*tracks);
        }
    }
    state_ = State::none;
    if (!phrase) {
        return rankedExpressionTracks(db, query);
    }
    std::vector<PhraseMatch> matches = phraseMatches(db, query);
    if (matches.empty()) {
        return {};
    }
    // The version of the files as the matches were read.
    std::vector<std::uint64_t> versions = dataVersions(db);
    const Totals totals = readTotals(db);
    readRowSizes(db, matches, totals.rows);
    auto ranked = rankedPhraseMatches(matches, totals.rows, totals.tokens);
    if (matches.size() <= recordLimit) {
        matches_.clear();
        matches_.reserve(matches.size());
        for (const PhraseMatch &match : matches) {
            matches_.push_back({match.track, match.tokens, {}});
        }
        query_ = query;
        versions_ = std::move(versions);
        groups_ = nullptr;
        state_ = State::ranked;
    }
    return inRankOrder(ranked);
}

std::optional<std::vector<std::int64_t>> LXCollectionSearch::Typing::refined(Database &db, const std::string &query) {
    if (state_ != State::recorded || matches_.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> added = lengthenedLastToken(query_, query);
    if (!added) {
        return std::nullopt;
    }
    // Read first, so that the versions are those of the files now.
    const Totals totals = readTotals(db);
    if (dataVersions(db) != versions_) {
        return std::nullopt;
    }
    const std::string lastToken = lastToken_ + *added;
    std::vector<Kept> kept;
    std::vector<PhraseMatch> matches;
    for (Kept &match : matches_) {
        std::vector<std::string> lastTokens;
        for (std::string &token : match.lastTokens) {
            if (token.starts_with(lastToken)) {
                lastTokens.push_back(std::move(token));
            }
        }
        if (!lastTokens.empty()) {
            matches.push_back({match.track, static_cast<int>(lastTokens.size()), match.tokens});
            kept.push_back({match.track, match.tokens, std::move(lastTokens)});
        }
    }
    auto groups = std::make_shared<std::vector<TrackGroups>>();
    auto match = kept.begin();
    for (const TrackGroups &known : *groups_) {
        while (match != kept.end() && match->track < known.track) {
            ++match;
        }
        if (match != kept.end() && match->track == known.track) {
            groups->push_back(known);
        }
    }
    query_ = query;
    lastToken_ = lastToken;
    matches_ = std::move(kept);
    groups_ = std::move(groups);
    auto ranked = rankedPhraseMatches(matches, totals.rows, totals.tokens);
    return inRankOrder(ranked);
}

void LXCollectionSearch::Typing::record(Database &db, const std::string &query) {
    if (state_ != State::ranked || query != query_) {
        return;
    }
    // Kept only once everything is read.
    state_ = State::none;
    std::optional<std::string> lastToken;
    auto match = matches_.begin();
    bool aligned = true;
    withStatement(db, phraseEndsSQL, [&](vantordb::Statement &statement) {
        statement.bind(query, 1);
        statement.results([&](const vantordb::Row &row) {
            std::optional<std::vector<std::string>> ends = tokens(row.value<std::span<const std::uint8_t>>(1));
            if (!ends || ends->empty() || match == matches_.end() || match->track != row.value<std::int64_t>(0)) {
                aligned = false;
                return;
            }
            lastToken = std::move(ends->front());
            match->lastTokens.assign(std::make_move_iterator(ends->begin() + 1), std::make_move_iterator(ends->end()));
            ++match;
        });
    });
    // The rows of a changed file are not those ranked.
    if (!aligned || match != matches_.end() || !lastToken || dataVersions(db) != versions_) {
        return;
    }
    std::vector<std::int64_t> ids;
    ids.reserve(matches_.size());
    for (const Kept &known : matches_) {
        ids.push_back(known.track);
    }
    auto groups = std::make_shared<std::vector<TrackGroups>>();
    groups->reserve(ids.size());
    withStatement(db, groupsSQL, [&](vantordb::Statement &statement) {
        statement.bindArray(ids, 1);
        statement.results([&](const vantordb::Row &row) {
            groups->push_back({row.value<std::int64_t>(0), row.value<std::int64_t>(1), row.value<std::int64_t>(2)});
        });
    });
    std::sort(groups->begin(), groups->end(),
              [](const TrackGroups &a, const TrackGroups &b) { return a.track < b.track; });
    lastToken_ = std::move(*lastToken);
    groups_ = std::move(groups);
    state_ = State::recorded;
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
    std::vector<std::int64_t> ids;
    using Row = TrackGroups;
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(last - first));
    const auto knownGroups = [&](std::int64_t track) -> const Row * {
        if (known_ == nullptr) {
            return nullptr;
        }
        const auto found = std::lower_bound(known_->begin(), known_->end(), track,
                                            [](const Row &row, std::int64_t id) { return row.track < id; });
        return found != known_->end() && found->track == track ? &*found : nullptr;
    };
    for (auto track = first; track != last; ++track) {
        if (const Row *known = knownGroups(*track)) {
            rows.push_back(*known);
        } else {
            ids.push_back(*track);
        }
    }
    if (!ids.empty()) {
        std::sort(ids.begin(), ids.end());
        withStatement(db, groupsSQL, [&](vantordb::Statement &statement) {
            statement.bindArray(ids, 1);
            statement.results([&](const vantordb::Row &row) {
                rows.push_back({row.value<std::int64_t>(0), row.value<std::int64_t>(1), row.value<std::int64_t>(2)});
            });
        });
    }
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
