/*
 * Tests LXSearchResultsQueries against the source fixture's small library: searches cover the
 * whole collection regardless of the window's filter, typed text is one phrase unless FTS5 syntax
 * is asked for, and track loads fill a cache. SetUp prepares the statements on the library's
 * database before any test loads tracks. The search helper turns the text into a match string with
 * LXLibrary::ftsMatchText and passes !fts5Syntax as the third argument, so phrase mode and syntax
 * mode stay paired.
 */
#include "ui/tracks/LXSearchResultsQueries.h"

#include "library/LXLibrary.h"

#include "tests/library/sources/SourceFixture.h"

#include <gtest/gtest.h>

namespace {

class LXSearchResultsQueriesTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        // Statements are prepared once per test, before the loadTrack and loadTracks calls below
        // use them.
        onLibrary(*library, [&](vantordb::Database &db) { queries.prepareStatements(db); });
    }

    LXSearchResultsQueries::Results search(const std::string &text, bool fts5Syntax = false) {
        return onLibrary(*library, [&](vantordb::Database &db) {
            return LXSearchResultsQueries::search(db, LXLibrary::ftsMatchText(text, fts5Syntax), !fts5Syntax);
        });
    }

    LXSearchResultsQueries queries;
    // Each test gets a fresh cache, so every value it reads comes from that test's own loads.
    std::shared_ptr<LXTrackSearchResultCache> cache = LXTrackSearchResultCache::create();
};

using Ids = std::vector<std::int64_t>;

} // namespace

TEST_F(LXSearchResultsQueriesTest, TheWholeCollectionMatchesEachAlbumAndArtistOnce) {
    // The window's filter hides every track: the search still covers the collection.
    library->setFilter("Golf");
    settle(*library);
    // The filter leaves only g1 visible in the window, yet the searches below still find other
    // tracks.
    ASSERT_EQ(filteredTracks(*library), Ids{g1});

    const LXSearchResultsQueries::Results prefix = search("Alph");
    // The order of tracks is not pinned down here, so the ids are compared as a set.
    EXPECT_EQ(prefix.tracks.size(), 4u);
    EXPECT_EQ(std::set<std::int64_t>(prefix.tracks.begin(), prefix.tracks.end()),
              (std::set<std::int64_t>{a1, a2, a3, a4}));
    EXPECT_EQ(prefix.albums, Ids{alpha});
    EXPECT_EQ(prefix.artists, Ids{ann});

    // One track: its album and artist come with it.
    const LXSearchResultsQueries::Results zed = search("zed");
    EXPECT_EQ(zed.tracks, Ids{a3});
    EXPECT_EQ(zed.albums, Ids{alpha});
    EXPECT_EQ(zed.artists, Ids{ann});

    // Tracks of two artists on one album: the album once, each apparent artist once.
    const LXSearchResultsQueries::Results various = search("Various");
    EXPECT_EQ(std::set<std::int64_t>(various.tracks.begin(), various.tracks.end()), (std::set<std::int64_t>{c1, c2}));
    EXPECT_EQ(various.albums, Ids{comp});
    EXPECT_EQ(std::set<std::int64_t>(various.artists.begin(), various.artists.end()),
              (std::set<std::int64_t>{cat, dan}));

    const LXSearchResultsQueries::Results none = search("nothing like it");
    EXPECT_TRUE(none.tracks.empty() && none.albums.empty() && none.artists.empty());
}

TEST_F(LXSearchResultsQueriesTest, TypedTextIsOnePhraseUnlessTheUserAskedForItsSyntax) {
    // Quotes and operators typed are part of the phrase.
    for (const char *text : {"say \"hi", "\"", "title:", "Bravo OR Golf", "NEAR("})
        EXPECT_NO_THROW(search(text)) << text;
    // Read as one phrase, "Bravo OR Golf" matches no track.
    EXPECT_TRUE(search("Bravo OR Golf").tracks.empty());

    // With FTS5 syntax, OR joins two terms, and two tracks match.
    EXPECT_EQ(search("Bravo OR Golf", true).tracks.size(), 2u);
    // "title:" is not a valid FTS5 query, so syntax mode throws where phrase mode did not.
    EXPECT_THROW(search("title:", true), std::exception);
}

TEST_F(LXSearchResultsQueriesTest, LoadsStoreWhatTheyReadInTheCache) {
    write([&](vantordb::Database &db) {
        // g1's artist name is cleared, so the batch load below must give it back as nullopt.
        db.execute("UPDATE track SET artist_name = NULL WHERE id = ?1;", {vantordb::DatabaseValue(g1)});
    });
    const foundation::UUID thumbnails = library->selectArtworkThumbnailsForTrackIDSQLKey;
    const std::optional<LXTrackSearchResult> one =
        onLibrary(*library, [&](vantordb::Database &db) { return queries.loadTrack(db, thumbnails, *cache, b1); });
    ASSERT_TRUE(one);
    EXPECT_EQ(one->title, "Bravo");
    EXPECT_EQ(one->artistName, "Ann");
    EXPECT_EQ(one->albumTitle, "Beta");
    // b1 has no artwork rows, so its thumbnails are empty.
    EXPECT_TRUE(one->thumbnails.empty());
    ASSERT_TRUE(cache->value(b1));
    EXPECT_EQ(cache->value(b1)->title, "Bravo");

    // An unknown id gives nullopt and leaves no cache entry.
    EXPECT_EQ(
        onLibrary(*library, [&](vantordb::Database &db) { return queries.loadTrack(db, thumbnails, *cache, 999); }),
        std::nullopt);
    EXPECT_EQ(cache->value(999), std::nullopt);

    // The unknown id 999 inside the batch does not stop the other three from being cached.
    onLibrary(*library, [&](vantordb::Database &db) { queries.loadTracks(db, thumbnails, *cache, {a1, g1, 999, c2}); });
    EXPECT_EQ(cache->value(a1)->title, "Two");
    EXPECT_EQ(cache->value(g1)->artistName, std::nullopt);
    EXPECT_EQ(cache->value(c2)->albumTitle, "Comp");
    EXPECT_EQ(cache->value(999), std::nullopt);
}
