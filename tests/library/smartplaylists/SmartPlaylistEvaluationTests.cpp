/*
 * Tests LXSmartPlaylist::updateEntries against a database that holds the collection schema. Each
 * test inserts track and smart_playlist rows directly, runs the evaluation, and reads
 * smart_playlist_entry, random_seed and needs_update back. Ordered criteria are checked against
 * hand-traced index lists. The random criterion is checked against ReferenceShuffle, an
 * independent generator that rebuilds the expected order from the stored seed. Failure cases break
 * one input at a time and check that the entries, the flag and the seed are left as they were,
 * inside a caller's transaction that still commits.
 */
#include "library/LXSmartPlaylist.h"

#include "tests/library/support/LibraryFixture.h"

#include "library/LXCollection.h"
#include "library/LXSQLiteExpressionError.h"

#include "database/Database.h"
#include "database/SQLiteError.h"
#include "database/Statement.h"

#include "platform/foundation/NSCoding.h"
#include "platform/foundation/NSComparisonPredicate.h"
#include "platform/foundation/NSExpression.h"
#include "platform/foundation/NSKeyedArchiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <stdexcept>
#include <typeinfo>

using foundation::Data;
using foundation::NSComparisonPredicate;
using foundation::NSComparisonPredicateModifier;
using foundation::NSExpression;
using foundation::NSPredicateOperatorType;
using foundation::Value;
using vantordb::Database;
using vantordb::DatabaseValue;
using Criterion = LXSmartPlaylistSelectionCriteria;

namespace {

// xoshiro256++ as Blackman and Vigna publish it, Lemire's bounded draw and the forward Fisher-Yates
// shuffle, written out here apart from the generators that the evaluation uses.
class ReferenceShuffle {
public:
    // Reads the first 32 seed bytes as four 64-bit words, least significant byte first. The seed
    // must hold at least 32 bytes, and any bytes past 32 are ignored.
    explicit ReferenceShuffle(const Data &seed) {
        for (int word = 0; word < 4; ++word) {
            s_[word] = 0;
            for (int byte = 0; byte < 8; ++byte)
                s_[word] |= std::uint64_t{seed[static_cast<std::size_t>(word * 8 + byte)]} << (8 * byte);
        }
    }

    std::uint64_t next() {
        // The output is taken from s0 and s3 before the state is updated.
        const std::uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    std::uint64_t bounded(std::uint64_t range) {
        // Multiplies a 64-bit draw by the range. The high 64 bits of the 128-bit product are a
        // value in [0, range).
        unsigned __int128 product = static_cast<unsigned __int128>(next()) * range;
        std::uint64_t low = static_cast<std::uint64_t>(product);
        // A low half below the range is the only case that can be biased, so the modulo below is
        // skipped for most draws.
        if (low < range) {
            // In unsigned arithmetic this is 2^64 mod range. For example, with range 3 it is 1, so
            // only a low half of 0 is drawn again.
            const std::uint64_t threshold = (0 - range) % range;
            while (low < threshold) {
                product = static_cast<unsigned __int128>(next()) * range;
                low = static_cast<std::uint64_t>(product);
            }
        }
        return static_cast<std::uint64_t>(product >> 64);
    }

    // The permutation of 0 ... count - 1.
    std::vector<std::size_t> order(std::size_t count) {
        std::vector<std::size_t> indices(count);
        std::iota(indices.begin(), indices.end(), std::size_t{0});
        // Position i takes a uniform pick from positions i to count - 1. The condition also avoids
        // unsigned wrap when count is 0 and skips the last step, which could only swap an element
        // with itself. For count 3 this makes two draws, bounded(3) and then bounded(2).
        for (std::size_t i = 0; count - i > 1; ++i)
            std::swap(indices[i], indices[i + bounded(count - i)]);
        return indices;
    }

private:
    // Only called with k of 23 and 45, so neither shift reaches 64.
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t s_[4];
};

// `count` bytes counting up from `first`.
Data bytes(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> data(count);
    std::iota(data.begin(), data.end(), first);
    return Data(std::move(data));
}

Data zeros(std::size_t count) {
    return Data(std::vector<std::uint8_t>(count, 0));
}

// Unwraps the keyed archive of the predicate, the form that the smart_playlist.predicate column
// holds.
Data archive(const foundation::NSPredicate &predicate) {
    return foundation::NSKeyedArchiver::archivedDataWithRootObject(predicate).value();
}

// Builds and archives a direct comparison of a key path with a constant.
Data compare(const std::string &keyPath, NSPredicateOperatorType type, Value value) {
    return archive(*NSComparisonPredicate::predicateWithLeftExpression(
        NSExpression::expressionForKeyPath(keyPath), NSExpression::expressionForConstantValue(std::move(value)),
        NSComparisonPredicateModifier::direct, type));
}

// Each unset field is bound as NULL in the inserted row.
struct SmartPlaylistSpec {
    std::optional<Data> predicate = std::nullopt;
    std::optional<std::int64_t> maximum = std::nullopt;
    std::optional<Criterion> criterion = std::nullopt;
    std::optional<Data> seed = std::nullopt;
    bool needsUpdate = false;
};

using Columns = std::map<std::string, DatabaseValue>;

class SmartPlaylistEvaluationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Foreign keys are turned on before the schema is created and the tests write rows.
        db.execute("PRAGMA foreign_keys = ON;");
        db.transaction(Database::TransactionType::deferred, &LXCollection::createSchema);
    }

    std::int64_t track(const Columns &columns = {}) {
        // The counter gives each track its own URL. The listed columns are then set one by one.
        const std::int64_t id = insertTrack(db, {.url = "file:///track" + std::to_string(++tracks_) + ".flac"});
        for (const auto &[column, value] : columns)
            db.execute("UPDATE track SET " + column + " = ?1 WHERE id = ?2;", {value, DatabaseValue(id)});
        return id;
    }

    std::int64_t smartPlaylist(const SmartPlaylistSpec &spec) {
        const auto insert =
            db.prepare("INSERT INTO smart_playlist (title, predicate, maximum_results, "
                       "selection_criterion, random_seed, needs_update) VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
        std::optional<std::int64_t> criterion;
        // The criterion is stored as its enum's integer value.
        if (spec.criterion)
            criterion = static_cast<std::int64_t>(*spec.criterion);
        // The counter gives each smart playlist its own title.
        insert->bind("Smart " + std::to_string(++smartPlaylists_), 1)
            .bind(spec.predicate, 2)
            .bind(spec.maximum, 3)
            .bind(criterion, 4)
            .bind(spec.seed, 5)
            .bind(spec.needsUpdate, 6);
        insert->execute();
        return *db.lastInsertRowid();
    }

    // The entries' tracks in entry order.
    std::vector<std::int64_t> entries(std::int64_t smartPlaylist) {
        const auto select =
            db.prepare("SELECT track_id FROM smart_playlist_entry WHERE smart_playlist_id = ?1 ORDER BY id;");
        select->bind(smartPlaylist, 1);
        return select->column<std::int64_t>(0);
    }

    std::optional<Data> seed(std::int64_t smartPlaylist) {
        const auto select = db.prepare("SELECT random_seed FROM smart_playlist WHERE id = ?1;");
        select->bind(smartPlaylist, 1);
        return select->optionalFront<Data>();
    }

    bool needsUpdate(std::int64_t smartPlaylist) {
        const auto select = db.prepare("SELECT needs_update FROM smart_playlist WHERE id = ?1;");
        select->bind(smartPlaylist, 1);
        return select->front<bool>();
    }

    void set(std::int64_t smartPlaylist, const std::string &column, const DatabaseValue &value) {
        db.execute("UPDATE smart_playlist SET " + column + " = ?1 WHERE id = ?2;",
                   {value, DatabaseValue(smartPlaylist)});
    }

    // The tracks as the evaluation draws them from the seed, out of the candidates in table order.
    static std::vector<std::int64_t> shuffled(const std::vector<std::int64_t> &candidates, const Data &seed,
                                              std::size_t maximum) {
        // Applies the permutation to the candidates, then cuts the result to the maximum. For
        // example, 20 candidates with a maximum of 8 keep the first 8 of the permuted list.
        std::vector<std::int64_t> result;
        for (const std::size_t index : ReferenceShuffle(seed).order(candidates.size()))
            result.push_back(candidates[index]);
        result.resize(std::min(result.size(), maximum));
        return result;
    }

    Database db;

private:
    int tracks_ = 0;
    int smartPlaylists_ = 0;
};

TEST(ReferenceShuffleTest, MatchesThePublishedFirstOutput) {
    Data seed = zeros(32);
    // Sets byte 0 of each word, so the words are 1, 2, 3 and 4 and the first output is rotl(1 + 4,
    // 23) + 1.
    for (std::uint8_t word = 0; word < 4; ++word)
        seed[word * 8u] = static_cast<std::uint8_t>(word + 1);
    EXPECT_EQ(ReferenceShuffle(seed).next(), 41943041u);
}

struct OrderedCase {
    const char *name;
    Criterion criterion;
    std::vector<Columns> tracks;
    std::int64_t maximum;
    // Indices into the tracks as inserted, in the order the entries should have.
    std::vector<std::size_t> expected;
};

// A sort title or name ahead of the plain one, and a track without either that sorts last.
std::vector<Columns> named(const std::string &column, const std::string &sortColumn) {
    // Sorted by the sort column when set and the plain column otherwise: A (track 1), B, C, D, and
    // the empty track 2 last. A maximum of 4 gives {1, 0, 3, 4}.
    return {{{column, "B"}}, {{column, "Z"}, {sortColumn, "A"}}, {}, {{column, "C"}}, {{column, "D"}}};
}

std::vector<Columns> oneColumn(const std::string &column, const std::vector<DatabaseValue> &values) {
    std::vector<Columns> tracks;
    for (const DatabaseValue &value : values)
        tracks.push_back({{column, value}});
    return tracks;
}

const std::vector<Columns> ratings = oneColumn("rating", {40, nullptr, 20, 60, 80});
const std::vector<Columns> plays = oneColumn("last_played", {10.0, nullptr, 30.0, 20.0, 5.0});
// Play counts 3, 0, 5, 3, 1. The two tracks with 3 plays are told apart by last_played. Most often
// puts 20 before 10, and least often puts 10 before 20. Track 1 has no plays and no last_played,
// and neither order includes it.
const std::vector<Columns> counts = {{{"play_count", 3}, {"last_played", 10.0}},
                                     {{"play_count", 0}},
                                     {{"play_count", 5}, {"last_played", 5.0}},
                                     {{"play_count", 3}, {"last_played", 20.0}},
                                     {{"play_count", 1}, {"last_played", 1.0}}};
const std::vector<Columns> additions = oneColumn("date_added", {100.0, 400.0, 300.0, 200.0, 50.0});

TEST_F(SmartPlaylistEvaluationTest, EachCriterionChoosesAndOrdersUpToTheMaximum) {
    // In both played criteria the track with no last_played is left out. Least recently played
    // therefore gives 5, 10, 20, not the unplayed track first.
    const OrderedCase cases[] = {
        {"title", Criterion::title, named("title", "sort_title"), 4, {1, 0, 3, 4}},
        {"artist", Criterion::artist, named("artist_name", "artist_sort_name"), 4, {1, 0, 3, 4}},
        {"album", Criterion::album, named("album_title", "album_sort_title"), 4, {1, 0, 3, 4}},
        {"genre", Criterion::genre, named("genre_name", "genre_sort_name"), 4, {1, 0, 3, 4}},
        {"highest rating", Criterion::highestRating, ratings, 3, {4, 3, 0}},
        // Unrated tracks come first in SQLite's ascending order.
        {"lowest rating", Criterion::lowestRating, ratings, 3, {1, 2, 0}},
        {"most recently played", Criterion::mostRecentlyPlayed, plays, 3, {2, 3, 0}},
        {"least recently played", Criterion::leastRecentlyPlayed, plays, 3, {4, 0, 3}},
        {"most often played", Criterion::mostOftenPlayed, counts, 10, {2, 3, 0, 4}},
        {"least often played", Criterion::leastOftenPlayed, counts, 3, {4, 0, 3}},
        {"most recently added", Criterion::mostRecentlyAdded, additions, 3, {1, 2, 3}},
        {"least recently added", Criterion::leastRecentlyAdded, additions, 3, {4, 0, 3}},
    };
    for (const OrderedCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clears the previous case's tracks. Earlier smart playlists stay but are not evaluated
        // again.
        db.execute("DELETE FROM track;");
        std::vector<std::int64_t> ids;
        for (const Columns &columns : testCase.tracks)
            ids.push_back(track(columns));
        const std::int64_t id =
            smartPlaylist({.maximum = testCase.maximum, .criterion = testCase.criterion, .needsUpdate = true});

        // The false argument evaluates whether or not needs_update is set.
        LXSmartPlaylist::updateEntries(id, false, db);

        std::vector<std::int64_t> expected;
        for (const std::size_t index : testCase.expected)
            expected.push_back(ids[index]);
        EXPECT_EQ(entries(id), expected);
        // The evaluation clears the flag. Ordered criteria leave random_seed NULL.
        EXPECT_FALSE(needsUpdate(id));
        EXPECT_EQ(seed(id), std::nullopt);
    }
}

// Ratings 100, 80, none, 60, 100 with a maximum of 3. The two tracks rated 100 come first in
// either order, then the one rated 80.
TEST_F(SmartPlaylistEvaluationTest, HighestRatingKeepsTiesAboveLowerRatings) {
    std::vector<std::int64_t> ids;
    for (const DatabaseValue &rating :
         {DatabaseValue(100), DatabaseValue(80), DatabaseValue(), DatabaseValue(60), DatabaseValue(100)})
        ids.push_back(track({{"rating", rating}}));
    const std::int64_t id = smartPlaylist({.maximum = 3, .criterion = Criterion::highestRating});

    LXSmartPlaylist::updateEntries(id, false, db);

    const std::vector<std::int64_t> chosen = entries(id);
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_THAT(std::vector(chosen.begin(), chosen.begin() + 2), ::testing::UnorderedElementsAre(ids[0], ids[4]));
    EXPECT_EQ(chosen[2], ids[1]);
}

TEST_F(SmartPlaylistEvaluationTest, ThePredicateNarrowsTheCandidatesBeforeTheCriterion) {
    const std::vector<std::int64_t> ids = {track({{"rating", 60}, {"last_played", 10.0}}),
                                           track({{"rating", 40}, {"last_played", 40.0}}),
                                           track({{"rating", 80}, {"last_played", 30.0}}), track({{"rating", 90}}),
                                           track({{"rating", 70}, {"last_played", 20.0}})};
    // Tracks 0, 2, 3 and 4 pass this predicate.
    const Data ratedAtLeast50 = compare("rating", NSPredicateOperatorType::greaterThanOrEqualTo, 50);

    // A joined criterion adds its own condition with AND.
    const std::int64_t recent =
        smartPlaylist({.predicate = ratedAtLeast50, .maximum = 2, .criterion = Criterion::mostRecentlyPlayed});
    // Of those, track 3 was never played and drops out. Last played 30 (track 2) and 20 (track 4)
    // beat 10.
    LXSmartPlaylist::updateEntries(recent, false, db);
    EXPECT_EQ(entries(recent), (std::vector{ids[2], ids[4]}));

    const std::int64_t belowTop = smartPlaylist({.predicate = compare("rating", NSPredicateOperatorType::lessThan, 85),
                                                 .maximum = 2,
                                                 .criterion = Criterion::highestRating});
    // The predicate leaves ratings 60, 40, 80 and 70. The highest two are 80 (track 2) and 70
    // (track 4).
    LXSmartPlaylist::updateEntries(belowTop, false, db);
    EXPECT_EQ(entries(belowTop), (std::vector{ids[2], ids[4]}));

    // Without a criterion a stored maximum does not limit.
    const std::int64_t all = smartPlaylist({.predicate = ratedAtLeast50, .maximum = 1});
    // All four matches are kept despite the maximum of 1, in no checked order.
    LXSmartPlaylist::updateEntries(all, false, db);
    EXPECT_THAT(entries(all), ::testing::UnorderedElementsAre(ids[0], ids[2], ids[3], ids[4]));
}

TEST_F(SmartPlaylistEvaluationTest, RandomCriterionReproducesItsOrderFromTheStoredSeed) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(track());

    // A fixed seed: its bytes are the generator's words in little-endian order.
    const Data fixed = bytes(32, 1);
    const std::int64_t seeded = smartPlaylist({.maximum = 8, .criterion = Criterion::random, .seed = fixed});
    LXSmartPlaylist::updateEntries(seeded, false, db);
    // The seed is already stored, so the evaluation must follow it exactly.
    const std::vector<std::int64_t> expected = shuffled(ids, fixed, 8);
    EXPECT_EQ(entries(seeded), expected);
    // Guards against a permutation that leaves the first eight in place, which would make the
    // check above prove nothing.
    EXPECT_NE(expected, std::vector(ids.begin(), ids.begin() + 8));
    EXPECT_EQ(seed(seeded), fixed);

    // No seed yet: one is drawn and stored, and the next evaluation keeps to it.
    const std::int64_t fresh = smartPlaylist({.maximum = 30, .criterion = Criterion::random, .needsUpdate = true});
    // The maximum of 30 exceeds the 20 tracks, so every track is entered in the drawn order.
    LXSmartPlaylist::updateEntries(fresh, false, db);
    const std::optional<Data> drawn = seed(fresh);
    ASSERT_TRUE(drawn.has_value());
    ASSERT_EQ(drawn->size(), 32u);
    const std::vector<std::int64_t> first = entries(fresh);
    EXPECT_EQ(first, shuffled(ids, *drawn, 30));
    EXPECT_FALSE(needsUpdate(fresh));

    // The seed is kept, so a second evaluation repeats the same order.
    LXSmartPlaylist::updateEntries(fresh, false, db);
    EXPECT_EQ(entries(fresh), first);
    EXPECT_EQ(seed(fresh), drawn);

    // Another criterion clears the seed.
    set(fresh, "selection_criterion", static_cast<std::int64_t>(Criterion::title));
    // The title criterion with a maximum of 30 enters all 20 tracks.
    LXSmartPlaylist::updateEntries(fresh, false, db);
    EXPECT_EQ(seed(fresh), std::nullopt);
    EXPECT_EQ(entries(fresh).size(), 20u);
}

TEST_F(SmartPlaylistEvaluationTest, RandomCriterionWithoutCandidatesStillStoresASeed) {
    track({{"rating", 20}});
    const std::int64_t id = smartPlaylist({.predicate = compare("rating", NSPredicateOperatorType::greaterThan, 50),
                                           .maximum = 10,
                                           .criterion = Criterion::random});
    // The predicate leaves no candidates, since the only track is rated 20.
    LXSmartPlaylist::updateEntries(id, false, db);
    EXPECT_TRUE(entries(id).empty());
    ASSERT_TRUE(seed(id).has_value());
    EXPECT_EQ(seed(id)->size(), 32u);
}

TEST_F(SmartPlaylistEvaluationTest, UnusableStoredSeedsAreDrawnAnew) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(track());
    const struct {
        const char *name;
        Data stored;
    } cases[] = {{"all zero", zeros(32)}, {"short", bytes(31, 1)}, {"empty", Data()}};
    // Each unusable stored seed is replaced by a fresh 32-byte seed, and the order follows the
    // replacement.
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::int64_t id = smartPlaylist({.maximum = 10, .criterion = Criterion::random, .seed = testCase.stored});
        LXSmartPlaylist::updateEntries(id, false, db);
        const std::optional<Data> replaced = seed(id);
        ASSERT_TRUE(replaced.has_value());
        ASSERT_EQ(replaced->size(), 32u);
        EXPECT_FALSE(std::all_of(replaced->begin(), replaced->end(), [](std::uint8_t byte) { return byte == 0; }));
        EXPECT_EQ(entries(id), shuffled(ids, *replaced, 10));
    }

    // A longer seed uses its first 32 bytes and stays as stored.
    const Data longer = bytes(40, 7);
    // Only the first 32 of the 40 bytes are used, and the longer seed stays stored unchanged.
    const std::int64_t id = smartPlaylist({.maximum = 10, .criterion = Criterion::random, .seed = longer});
    LXSmartPlaylist::updateEntries(id, false, db);
    EXPECT_EQ(entries(id), shuffled(ids, longer, 10));
    EXPECT_EQ(seed(id), longer);
}

TEST_F(SmartPlaylistEvaluationTest, AFailedEvaluationKeepsThePreviousState) {
    std::vector<std::int64_t> ids;
    for (const char *title : {"C", "A", "B"})
        ids.push_back(track({{"title", title}}));
    // A key path that is no track column, which the expression builder must refuse with
    // LXSQLiteExpressionError.
    const Data crafted = compare("1) OR (1", NSPredicateOperatorType::equalTo, 1);

    const struct {
        const char *name;
        std::function<void(std::int64_t)> breakIt;
        const std::type_info &error;
    } cases[] = {
        {"key path that is no track column", [&](std::int64_t id) { set(id, "predicate", crafted); },
         typeid(LXSQLiteExpressionError)},
        {"unreadable archive",
         [&](std::int64_t id) {
             set(id, "predicate", Data{1, 2, 3});
         },
         typeid(foundation::NSInvalidUnarchiveOperationException)},
        {"criterion without maximum", [&](std::int64_t id) { set(id, "maximum_results", nullptr); },
         typeid(std::runtime_error)},
        {"random criterion without maximum",
         [&](std::int64_t id) {
             set(id, "maximum_results", nullptr);
             set(id, "selection_criterion", static_cast<std::int64_t>(Criterion::random));
         },
         typeid(std::runtime_error)},
        {"failing insert of the random entries",
         [&](std::int64_t id) {
             set(id, "selection_criterion", static_cast<std::int64_t>(Criterion::random));
             db.execute("CREATE TEMPORARY TRIGGER refuse_entries BEFORE INSERT ON main.smart_playlist_entry "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
         },
         typeid(vantordb::SQLiteError)},
    };
    // Each case starts from a fresh smart playlist evaluated once. Its predicate excludes B, so
    // the entries are A then C.
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::int64_t id = smartPlaylist({.predicate = compare("title", NSPredicateOperatorType::notEqualTo, "B"),
                                               .maximum = 10,
                                               .criterion = Criterion::title});
        LXSmartPlaylist::updateEntries(id, false, db);
        ASSERT_EQ(entries(id), (std::vector{ids[1], ids[0]}));
        // Setting needs_update afterwards lets the call with true reach the failing evaluation.
        testCase.breakIt(id);
        set(id, "needs_update", true);

        // Within the caller's transaction, which stays usable and commits.
        int failures = 0;
        // Runs inside a caller's transaction with only-if-needed set. The error must reach the
        // caller exactly once, and the transaction must still be able to commit.
        db.transaction([&](Database &transactionDB) {
            try {
                LXSmartPlaylist::updateEntries(id, true, transactionDB);
            } catch (const std::exception &error) {
                ++failures;
                EXPECT_EQ(typeid(error), testCase.error) << error.what();
            }
            return Database::TransactionCompletion::commit;
        });
        EXPECT_EQ(failures, 1);
        // Neither the entries nor the flag changed. In the random cases no drawn seed was stored
        // either.
        EXPECT_EQ(entries(id), (std::vector{ids[1], ids[0]}));
        EXPECT_TRUE(needsUpdate(id));
        EXPECT_EQ(seed(id), std::nullopt);
        // No temporary tables are left behind after the failure. The trigger is not counted
        // because its type is trigger.
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table';"), 0);
        // The trigger is removed so it cannot break the next case.
        db.execute("DROP TRIGGER IF EXISTS temp.refuse_entries;");
    }
}

TEST_F(SmartPlaylistEvaluationTest, OnlyIfNeededSkipsSmartPlaylistsThatNeedNoUpdate) {
    const std::int64_t first = track();
    const std::int64_t id = smartPlaylist({.maximum = 10, .criterion = Criterion::mostRecentlyAdded});

    // The new smart playlist has needs_update false, so the call with true does nothing.
    LXSmartPlaylist::updateEntries(id, true, db);
    EXPECT_TRUE(entries(id).empty());
    LXSmartPlaylist::updateEntries(id, false, db);
    EXPECT_EQ(entries(id), std::vector{first});

    // Not updated automatically, so a new track leaves the flag alone.
    const std::int64_t second = track({{"date_added", 1e9}});
    EXPECT_FALSE(needsUpdate(id));
    LXSmartPlaylist::updateEntries(id, true, db);
    EXPECT_EQ(entries(id), std::vector{first});

    set(id, "needs_update", true);
    // With the flag set, the call with true evaluates and clears it. The newest track comes first.
    LXSmartPlaylist::updateEntries(id, true, db);
    EXPECT_EQ(entries(id), (std::vector{second, first}));
    EXPECT_FALSE(needsUpdate(id));

    // An id that names no smart playlist is accepted without an error.
    EXPECT_NO_THROW(LXSmartPlaylist::updateEntries(id + 100, false, db));
}

} // namespace
