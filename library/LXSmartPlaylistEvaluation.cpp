#include "library/LXSmartPlaylist.h"

#include "library/LXSQLiteExpression.h"

#include "database/Database.h"
#include "database/Statement.h"

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSPredicate.h"
#include "platform/foundation/UUID.h"

#include "playback/drbg/Shuffle.h"
#include "playback/drbg/Xoshiro256.h"

#include <array>
#include <cstddef>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

using vantordb::Database;
using vantordb::Statement;

namespace {

using Generator = drbg::Xoshiro256PlusPlus;

constexpr std::size_t seedSize = sizeof(Generator::State);

// How a criterion other than random chooses: appended to the selection, then the maximum. A joined suffix
// begins with a condition of its own, so it follows " AND" or " WHERE".
struct OrderedSelection {
    const char *suffix;
    bool joined;
};

// Indexed by the criterion's raw value minus 2, from title to leastRecentlyAdded.
constexpr std::array<OrderedSelection, 12> orderedSelections = {{
    {" ORDER BY ifnull(sort_title, title) ASC NULLS LAST LIMIT ", false},
    {" ORDER BY ifnull(artist_sort_name, artist_name) ASC NULLS LAST LIMIT ", false},
    {" ORDER BY ifnull(album_sort_title,album_title) ASC NULLS LAST LIMIT ", false},
    {" ORDER BY ifnull(genre_sort_name, genre_name) ASC NULLS LAST LIMIT ", false},
    {" ORDER BY rating DESC LIMIT ", false},
    {" ORDER BY rating LIMIT ", false},
    {" last_played NOT NULL ORDER BY last_played DESC LIMIT ", true},
    {" last_played NOT NULL ORDER BY last_played LIMIT ", true},
    {" play_count > 0 ORDER BY play_count DESC, last_played DESC LIMIT ", true},
    {" play_count > 0 ORDER BY play_count, last_played LIMIT ", true},
    {" date_added NOT NULL ORDER BY date_added DESC LIMIT ", true},
    {" date_added NOT NULL ORDER BY date_added LIMIT ", true},
}};

// The CHECK constraint lets a row with a predicate carry a criterion without a maximum, and the library
// file may come from anywhere: such a row fails its own evaluation instead of choosing some limit.
std::int64_t requiredMaximum(const LXSmartPlaylist &record, std::int64_t smartPlaylist) {
    if (!record.maximumResults) {
        throw std::runtime_error("Error updating smart playlist " + std::to_string(smartPlaylist) +
                                 ": its selection criterion has no maximum number of results");
    }
    return *record.maximumResults;
}

// The stored generator state, or nothing when it cannot be one: shorter than 32 bytes, or all zero, from
// which xoshiro256++ would output zeros for ever and the bounded draw would never end. The system never
// writes such a seed, so it comes from a damaged or crafted file and is drawn anew.
std::optional<Generator::State> storedState(const std::optional<foundation::Data> &seed) {
    if (!seed || seed->size() < seedSize) {
        return std::nullopt;
    }
    Generator::State state{};
    for (std::size_t i = 0; i < seedSize; ++i) {
        state[i / 8] |= std::uint64_t{(*seed)[i]} << (8 * (i % 8));
    }
    if (drbg::isAllZero(state)) {
        return std::nullopt;
    }
    return state;
}

// Each word in little-endian byte order, word 0 first.
foundation::Data seedData(const Generator::State &state) {
    foundation::Data seed;
    seed.resize(seedSize);
    for (std::size_t i = 0; i < seedSize; ++i) {
        seed[i] = static_cast<std::uint8_t>(state[i / 8] >> (8 * (i % 8)));
    }
    return seed;
}

void orderedSelection(Database &db, const LXSmartPlaylist &record, std::int64_t smartPlaylist,
                      const std::optional<LXSQLiteExpression> &condition) {
    std::string selection = "SELECT id, :smart_playlist_id FROM track";
    if (condition) {
        selection += " WHERE " + condition->text;
    }
    if (record.selectionCriterion) {
        const std::int64_t maximum = requiredMaximum(record, smartPlaylist);
        const OrderedSelection &ordered =
            orderedSelections[static_cast<std::size_t>(static_cast<std::int64_t>(*record.selectionCriterion) - 2)];
        if (ordered.joined) {
            selection += condition ? " AND" : " WHERE";
        }
        selection += ordered.suffix + std::to_string(maximum);
    }
    const std::shared_ptr<Statement> insert =
        db.prepare("INSERT INTO smart_playlist_entry (track_id, smart_playlist_id) " + selection);
    insert->bind(smartPlaylist, ":smart_playlist_id");
    if (condition) {
        insert->bindParameters(condition->parameters);
    }
    insert->execute();
}

// The statement is gone on return: a statement left standing on its row would keep the table from being
// dropped ("database table is locked").
std::int64_t candidateCount(Database &db, const std::string &candidateTable) {
    const std::shared_ptr<Statement> count = db.prepare("SELECT COUNT(*) FROM " + candidateTable + ";");
    const std::optional<vantordb::Row> row = count->firstRow();
    return row ? row->value<std::int64_t>(0) : 0;
}

// Returns the seed in use: the stored one when it is a valid state, else the newly drawn one.
foundation::Data randomSelection(Database &db, const LXSmartPlaylist &record, std::int64_t smartPlaylist,
                                 const std::optional<LXSQLiteExpression> &condition) {
    const std::string uuid = foundation::UUID().uuidString();
    const std::string candidateTable =
        "smart_playlist_" + std::to_string(smartPlaylist) + "_" + uuid.substr(uuid.size() - 12);
    const std::string shuffled = candidateTable + "_shuffled";

    std::string create = " CREATE TEMPORARY TABLE " + candidateTable + " AS\n SELECT id track_id\n   FROM track";
    if (condition) {
        create += "\n  WHERE " + condition->text;
    }
    const std::shared_ptr<Statement> createCandidates = db.prepare(create + ";");
    if (condition) {
        createCandidates->bindParameters(condition->parameters);
    }
    createCandidates->execute();

    const std::int64_t maximum = requiredMaximum(record, smartPlaylist);

    const std::int64_t count = candidateCount(db, candidateTable);

    const std::optional<Generator::State> stored = storedState(record.randomSeed);
    Generator generator = stored ? Generator(*stored) : Generator();
    const foundation::Data seed = stored ? *record.randomSeed : seedData(generator.state());

    std::vector<std::int64_t> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), std::int64_t{0});
    drbg::shuffle(order, generator);

    const std::shared_ptr<Statement> createShuffled =
        db.prepare("CREATE TEMPORARY TABLE " + shuffled + " AS SELECT value FROM carray(?1);");
    createShuffled->bindArray(order, 1);
    createShuffled->execute();

    const std::shared_ptr<Statement> insert =
        db.prepare("INSERT INTO smart_playlist_entry (track_id, smart_playlist_id)\n  SELECT track_id, ?1\n    FROM " +
                   candidateTable + "\n    JOIN " + shuffled + "\n      ON " + shuffled +
                   ".value + 1 = " + candidateTable + ".rowid\nORDER BY " + shuffled + ".rowid\n   LIMIT ?2;");
    insert->bind(smartPlaylist, 1).bind(maximum, 2);
    insert->execute();

    db.execute("DROP TABLE " + shuffled + ";");
    db.execute("DROP TABLE " + candidateTable + ";");
    return seed;
}

} // namespace

void LXSmartPlaylist::updateEntries(std::int64_t smartPlaylist, bool onlyIfNeeded, Database &db) {
    const std::optional<LXSmartPlaylist> record = fetch(smartPlaylist, db);
    if (!record || (onlyIfNeeded && !record->needsUpdate)) {
        return;
    }
    // Read before the savepoint: an archive that cannot be read changes nothing.
    std::optional<LXSQLiteExpression> condition;
    if (record->predicate) {
        const foundation::NSKeyedUnarchiver unarchiver(*record->predicate);
        if (const std::shared_ptr<const foundation::NSPredicate> predicate =
                unarchiver.decodeObjectOfClass<foundation::NSPredicate>(foundation::NSKeyedArchiveRootObjectKey)) {
            condition.emplace(*predicate);
        }
    }
    db.savepoint([&](Database &savepointDB) { return evaluate(savepointDB, *record, smartPlaylist, condition); });
}

Database::SavepointCompletion LXSmartPlaylist::evaluate(Database &db, const LXSmartPlaylist &record,
                                                        std::int64_t smartPlaylist,
                                                        const std::optional<LXSQLiteExpression> &condition) {
    const std::shared_ptr<Statement> deleteEntries =
        db.prepare("DELETE FROM smart_playlist_entry WHERE smart_playlist_id = ?1;");
    deleteEntries->bind(record.rowid, 1);
    deleteEntries->execute();

    std::optional<foundation::Data> seed;
    if (record.selectionCriterion == LXSmartPlaylistSelectionCriteria::random) {
        seed = randomSelection(db, record, smartPlaylist, condition);
    } else {
        orderedSelection(db, record, smartPlaylist, condition);
    }

    // Any criterion but random drops a seed left from an earlier random one.
    if (seed != record.randomSeed) {
        const std::shared_ptr<Statement> updateSeed =
            db.prepare("UPDATE smart_playlist SET random_seed = ?1 WHERE id = ?2;");
        updateSeed->bind(seed, 1).bind(smartPlaylist, 2);
        updateSeed->execute();
    }
    if (record.needsUpdate) {
        const std::shared_ptr<Statement> clearFlag =
            db.prepare("UPDATE smart_playlist SET needs_update = FALSE WHERE id = ?1;");
        clearFlag->bind(smartPlaylist, 1);
        clearFlag->execute();
    }
    return Database::SavepointCompletion::release;
}
