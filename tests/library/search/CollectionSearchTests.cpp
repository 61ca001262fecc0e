#include "tests/library/support/AwkwardLibrary.h"
#include "tests/library/window/WindowFixture.h"

#include "library/LXCollectionSearch.h"
#include "library/LXLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using Ids = std::vector<std::int64_t>;

// The search as the popover ran it before: three statements, each ranking every match in SQLite's sorter.
constexpr std::array<const char *, 3> plainSQL = {
    "SELECT rowid FROM track_fts WHERE track_fts MATCH ?1 ORDER BY rank;",
    "SELECT DISTINCT album_id FROM track JOIN track_fts ON track_fts.rowid = track.id WHERE track_fts MATCH ?1 "
    "ORDER BY rank;",
    "SELECT DISTINCT apparent_artist_id FROM track JOIN track_fts ON track_fts.rowid = track.id WHERE track_fts "
    "MATCH ?1 ORDER BY rank;"};

struct Lists {
    Ids tracks, albums, artists;
    bool operator==(const Lists &) const = default;
};

class CollectionSearchTest : public WindowLibraryTest {
protected:
    void SetUp() override {
        // Filling it takes most of a test's time under the sanitizers: only the comparisons need it.
        if (usesAwkwardLibrary())
            awkward_library::copyTo(libraryURL().path());
        WindowLibraryTest::SetUp();
        library = LXLibrary::create(collection);
        settle(*library);
    }

    // Nothing when the statement fails.
    std::optional<Lists> plain(const std::string &query) {
        return onLibrary(*library, [&](vantordb::Database &db) -> std::optional<Lists> {
            try {
                std::array<Ids, 3> lists;
                for (std::size_t list = 0; list < plainSQL.size(); ++list)
                    lists[list] = db.prepare(plainSQL[list])->bind(query, 1).column<std::int64_t>(0);
                return Lists{lists[0], lists[1], lists[2]};
            } catch (...) {
                return std::nullopt;
            }
        });
    }

    // The albums and artists read as the popover reads them: the first ones, then the rest in stretches (of
    // an odd length, so that an album or artist met again in a later stretch shows).
    std::optional<Lists> searched(const std::string &query, bool phrase, std::size_t firstCount) {
        return onLibrary(*library, [&](vantordb::Database &db) -> std::optional<Lists> {
            try {
                auto tracks = std::make_shared<const Ids>(LXCollectionSearch::rankedTracks(db, query, phrase));
                LXCollectionSearch::Groups groups(tracks);
                groups.readUntil(db, firstCount);
                const Lists first{*tracks, groups.albums(), groups.artists()};
                while (!groups.isComplete())
                    groups.readNext(db, 97);
                const Lists all{*tracks, groups.albums(), groups.artists()};
                // The first ones are the first of all, as many as asked for or all there are.
                for (const auto &[shown, complete] :
                     {std::pair(&first.albums, &all.albums), std::pair(&first.artists, &all.artists)}) {
                    EXPECT_GE(shown->size(), std::min(firstCount, complete->size())) << query;
                    EXPECT_TRUE(std::equal(shown->begin(), shown->end(), complete->begin())) << query;
                }
                return all;
            } catch (...) {
                return std::nullopt;
            }
        });
    }

    virtual bool usesAwkwardLibrary() const { return true; }

    std::shared_ptr<LXLibrary> library;
};

// On an empty library.
class CollectionSearchErrorTest : public CollectionSearchTest {
protected:
    bool usesAwkwardLibrary() const override { return false; }
};

} // namespace

// Every text typed a letter at a time, the accented words in both normal forms, texts that match nothing or
// cannot be searched, and queries in FTS5's own syntax: the same tracks, albums and artists in the same order
// as the plain statements, or a failure where they fail.
TEST_F(CollectionSearchTest, MatchesAndOrdersAsThePlainStatements) {
    struct Case {
        std::string text;
        bool fts5Syntax = false;
    };
    std::vector<Case> cases;
    for (std::size_t length = 1; length <= std::string("love song").size(); ++length)
        cases.push_back({std::string("love song").substr(0, length)});
    for (const char *text : {"solo l", "Café", "Cafe\xcc\x81", "cafe", "nai\xcc\x88ve", "s", "x", "1", "\xc3\xbc",
                             "ber", "nothing here", "\"", "say \"hi", "title:", "NEAR(", "", " "})
        cases.push_back({text});
    for (const char *text : {"love OR night", "title:love", "love NOT song", "NEAR(love song)", "lo*", "^love",
                             "love + song", "river AND (blue OR x)", "title:", "\""})
        cases.push_back({text, true});

    // The ranking weighs a phrase that most tracks match otherwise, and reads the sizes of few matches
    // otherwise than those of many: both kinds are among the cases.
    const std::size_t tracks = awkward_library::soloTracks + awkward_library::otherTracks;
    std::size_t largest = 0;
    std::size_t smallest = tracks;
    for (const Case &test : cases) {
        const std::string query = LXLibrary::ftsMatchText(test.text, test.fts5Syntax);
        const std::optional<Lists> expected = plain(query);
        const std::optional<Lists> actual = searched(query, !test.fts5Syntax, 5);
        ASSERT_EQ(actual.has_value(), expected.has_value()) << query;
        if (expected) {
            EXPECT_EQ(actual->tracks, expected->tracks) << query;
            EXPECT_EQ(actual->albums, expected->albums) << query;
            EXPECT_EQ(actual->artists, expected->artists) << query;
            largest = std::max(largest, expected->tracks.size());
            if (!expected->tracks.empty())
                smallest = std::min(smallest, expected->tracks.size());
        }
    }
    EXPECT_GT(largest, tracks / 2);
    EXPECT_LT(smallest, tracks / 4);
}

// Text typed on by letters and digits is ranked from what the search before kept, without the full-text index;
// any other text, or a library written to since, reads the index again. Either way: the same tracks, albums and
// artists in the same order as the plain statements.
TEST_F(CollectionSearchTest, TypingOnRanksFromTheSearchBeforeAsThePlainStatements) {
    LXCollectionSearch::Typing typing;
    const auto indexReads = [&] {
        return onLibrary(*library, [](vantordb::Database &db) -> std::int64_t {
            const auto statement = db.preparedStatement(LXCollectionSearch::phraseMatchesSQL);
            return statement ? statement->count(vantordb::Statement::Counter::run) : 0;
        });
    };
    const auto search = [&](const std::string &text, bool refines) {
        const std::string query = LXLibrary::ftsMatchText(text, false);
        const std::int64_t readsBefore = indexReads();
        const std::optional<Lists> actual = onLibrary(*library, [&](vantordb::Database &db) -> std::optional<Lists> {
            auto tracks = std::make_shared<const Ids>(typing.rankedTracks(db, query, true));
            LXCollectionSearch::Groups groups(tracks, typing.knownGroups());
            groups.readUntil(db, 5);
            groups.readAll(db);
            typing.record(db, query);
            return Lists{*tracks, groups.albums(), groups.artists()};
        });
        EXPECT_EQ(indexReads() == readsBefore, refines) << text;
        const std::optional<Lists> expected = plain(query);
        ASSERT_TRUE(expected.has_value()) << text;
        EXPECT_EQ(actual, expected) << text;
    };
    struct Step {
        std::string text;
        bool refines;
    };
    const std::vector<Step> steps = {{"l", false},
                                     {"lo", true},
                                     {"lov", true},
                                     {"love", true},
                                     {"love ", false},
                                     {"love s", false},
                                     {"love so", true},
                                     {"love son", true},
                                     {"love song", true},
                                     {"love songz", true},
                                     {"love so", false},
                                     {"LOVE S", false},
                                     {"LOVE SO", true},
                                     {"s", false},
                                     {"so", true},
                                     {"sol", true},
                                     {"solo", true},
                                     {"solo l", false},
                                     {"Caf", false},
                                     {"Cafe", true},
                                     {"Cafe\xcc\x81", false},
                                     {"nai", false},
                                     {"nai\xcc\x88", false},
                                     {"nai\xcc\x88v", false},
                                     {"1", false},
                                     {"12", true}};
    for (const Step &step : steps)
        search(step.text, step.refines);

    // A track written after the search before: the next keystroke reads the index and finds it.
    search("love s", false);
    const std::int64_t added = addTrack({.url = "file:///added", .title = "Love songbird", .artist = "Nobody"});
    settle(*library);
    search("love so", false);
    const Ids tracks = plain(LXLibrary::ftsMatchText("love so", false))->tracks;
    EXPECT_NE(std::find(tracks.begin(), tracks.end(), added), tracks.end());
}

// A query that is not one phrase is ranked by FTS5 itself, and its errors come through.
TEST_F(CollectionSearchErrorTest, SyntaxErrorsFail) {
    EXPECT_THROW(
        onLibrary(*library,
                  [](vantordb::Database &db) { return LXCollectionSearch::rankedTracks(db, "title:", false); }),
        std::exception);
    EXPECT_TRUE(onLibrary(*library, [](vantordb::Database &db) {
                    return LXCollectionSearch::rankedTracks(db, "\"nothing at all\"*", true);
                }).empty());
}
