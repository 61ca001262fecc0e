/*
 * Tests the artist-detail data functions and the change rules on a small library of two artists.
 * The fixture writes four tracks and an album edit, and only then opens the library. It prepares
 * the detail statements once on the library's queue. Each test runs artistDetailSections,
 * artistDetailCounts or artistDetailTypeSelect through onLibrary with those prepared statements.
 * The change-rule tests need no library: they feed LXChangeInfo values to artistListChange,
 * artistDetailChange and uniqueArtists.
 */
#include "tests/ui/artists-playlists/LXArtistBrowserFixture.h"

#include "ui/artists-playlists/LXArtistDetailData.h"

#include "library/LXChangeInfo.h"

#include <gtest/gtest.h>

using vantordb::Database;
using RowChangeType = vantordb::Database::RowChangeType;

class LXArtistDetailDataTest : public ArtistBrowserTest {
protected:
    // Every write happens before openLibrary, and the statements are prepared only after it,
    // because preparing needs the opened library.
    void SetUp() override {
        ArtistBrowserTest::SetUp();
        // Ann: two albums whose sort titles are equal, one track without duration or disc.
        ann1 = addArtistTrack(
            {{.url = "file:///ann1", .title = "Beat", .artist = "Ann", .albumTitle = "Days"}, 100, 1, 1});
        ann2 =
            addArtistTrack({{.url = "file:///ann2", .title = "abc", .artist = "Ann", .albumTitle = "Days"}, 50, 2, 1});
        ann3 = addArtistTrack({{.url = "file:///ann3", .title = "a_c and more", .artist = "Ann", .albumTitle = "Other"},
                               std::nullopt,
                               std::nullopt,
                               1});
        bob1 = addArtistTrack({{.url = "file:///bob1", .title = "100% Bob", .artist = "Bob", .albumTitle = "Nights"},
                               std::nullopt,
                               std::nullopt,
                               1});
        // Days (from ann1) and Other (from ann3) get the same sort title, so sort_title alone
        // cannot order Ann's two sections.
        write([&](Database &db) {
            db.execute("UPDATE album SET sort_title = 'Same' WHERE id IN (SELECT album_id FROM track WHERE id IN (" +
                       std::to_string(ann1) + "," + std::to_string(ann3) + "));");
        });
        openLibrary();
        ann = artistOf(ann1);
        bob = artistOf(bob1);
        // The prepared statements are kept in the fixture and reused by every call to sections and
        // artistDetailTypeSelect.
        onLibrary(*library, [&](Database &db) { statements.prepare(db); });
    }

    // Passes the artist ids in the given order, repeats included, and builds the sections on the
    // library's queue.
    std::vector<LXArtistDetailSectionContent> sections(const std::vector<std::int64_t> &artists) {
        return onLibrary(*library,
                         [&](Database &db) { return artistDetailSections(db, *library, statements, artists); });
    }

    // Track ids come from addArtistTrack; ann and bob are the artist ids looked up from ann1 and
    // bob1 once the library is open.
    std::int64_t ann1 = 0, ann2 = 0, ann3 = 0, bob1 = 0, ann = 0, bob = 0;
    LXArtistDetailStatements statements;
};

TEST_F(LXArtistDetailDataTest, SectionsFollowTheGivenArtistsOncePerArtistAndAlbum) {
    // {bob, ann, bob} yields three sections, not four: the repeated bob adds none, while Ann's two
    // albums give two.
    const std::vector<LXArtistDetailSectionContent> shown = sections({bob, ann, bob});
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].artist, bob);
    EXPECT_EQ(shown[0].summary.artistName, "Bob");
    EXPECT_EQ(shown[0].summary.albumTitle, "Nights");
    EXPECT_EQ(shown[0].tracks, std::vector<std::int64_t>({bob1}));
    EXPECT_EQ(shown[0].summary.duration, std::nullopt);
    EXPECT_EQ(shown[0].summary.totalDiscs, 0);
    EXPECT_EQ(shown[0].summary.totalTracks, 1);
    // Ann's two albums sort alike and stay two sections, "Days" (first row first) leading.
    EXPECT_EQ(shown[1].artist, ann);
    EXPECT_EQ(shown[1].album, albumOf(ann1));
    EXPECT_EQ(shown[1].summary.albumTitle, "Days");
    EXPECT_EQ(shown[1].tracks, std::vector<std::int64_t>({ann1, ann2}));
    // 150 = 100 (ann1) + 50 (ann2).
    EXPECT_EQ(shown[1].summary.duration, 150.0);
    EXPECT_EQ(shown[1].summary.totalDiscs, 2);
    EXPECT_EQ(shown[1].summary.totalTracks, 2);
    EXPECT_EQ(shown[2].album, albumOf(ann3));
    EXPECT_EQ(shown[2].tracks, std::vector<std::int64_t>({ann3}));
    // No artwork rows are written for ann3, so its section has no thumbnails.
    EXPECT_TRUE(shown[2].summary.thumbnails.empty());
}

TEST_F(LXArtistDetailDataTest, TheFilterHidesSectionsButTheCountsKeepTheArtists) {
    // "Beat" matches only ann1's title, and settle lets the filter take effect before the sections
    // are read.
    library->setFilter("Beat");
    settle(*library);
    const std::vector<LXArtistDetailSectionContent> shown = sections({ann, bob});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].tracks, std::vector<std::int64_t>({ann1}));
    // Counts are asked for both artists although Bob has no match. Albums, tracks and duration
    // then reflect only ann1: 1, 1 and 100 seconds.
    const LXArtistDetailCounts counts = onLibrary(*library, [&](Database &db) {
        return artistDetailCounts(db, {ann, bob});
    });
    EXPECT_EQ(counts.albums, 1);
    EXPECT_EQ(counts.tracks, 1);
    EXPECT_EQ(counts.duration, 100.0);

    // With "Bob" only bob1 is left. Because its duration is nullopt, the summed duration stays
    // nullopt rather than 0.
    library->setFilter("Bob");
    settle(*library);
    const LXArtistDetailCounts bobCounts =
        onLibrary(*library, [&](Database &db) { return artistDetailCounts(db, {bob}); });
    EXPECT_EQ(bobCounts.tracks, 1);
    EXPECT_EQ(bobCounts.duration, std::nullopt);
}

TEST_F(LXArtistDetailDataTest, TypeSelectMatchesATitlePrefixWithWildcardsTypedLiterally) {
    // The typed text matches a title prefix without regard to case ("BEA" finds "Beat"), and % and
    // _ count as literal characters. So "a_c" finds "a_c and more" but not "abc", "1%" misses
    // "100% Bob", and "_" alone finds nothing.
    const struct {
        std::string typed;
        std::optional<std::int64_t> track;
    } cases[] = {
        {"BEA", ann1},        {"a_c", ann3},       {"ab", ann2},         {"100%", bob1},
        {"1%", std::nullopt}, {"_", std::nullopt}, {"zz", std::nullopt},
    };
    // Each failure message carries the typed text to identify the case.
    for (const auto &[typed, track] : cases) {
        EXPECT_EQ(onLibrary(*library,
                            [&](Database &db) {
                                return artistDetailTypeSelect(db, statements, {ann, bob}, typed);
                            }),
                  track)
            << typed;
    }
    // Only the shown artists' tracks are found.
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return artistDetailTypeSelect(db, statements, {bob}, "Beat"); }),
              std::nullopt);
}

TEST(LXArtistChangeRulesTest, ListAndDetailReactToTheirTables) {
    // Each LXTableChanges maps a change type to the affected row ids. The update case carries two
    // ids so that the passed-on id lists can be checked.
    const LXTableChanges inserted{{RowChangeType::insert, {1}}};
    const LXTableChanges deleted{{RowChangeType::delete_, {2}}};
    const LXTableChanges updated{{RowChangeType::update, {3, 4}}};
    const struct {
        LXChangeInfo changes;
        bool listRebuilds;
        std::vector<std::int64_t> reloadedArtists;
        bool detailRebuilds;
        std::vector<std::int64_t> updatedTracks;
    } cases[] = {
        {{}, false, {}, false, {}},
        {{{"track", inserted}}, false, {}, true, {}},
        {{{"track", deleted}}, false, {}, true, {}},
        {{{"track", updated}}, true, {}, true, {3, 4}},
        {{{"artist", inserted}}, true, {}, true, {}},
        {{{"artist", updated}}, true, {3, 4}, true, {}},
        {{{"artwork", deleted}}, true, {}, true, {}},
        {{{"album", updated}}, false, {}, true, {}},
        {{{"playlist", updated}, {"playlist_entry", inserted}, {"smart_playlist", deleted}}, false, {}, false, {}},
    };
    // The case index is printed with each failure to identify the row.
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto &testCase = cases[index];
        const LXArtistListChange list = artistListChange(testCase.changes);
        EXPECT_EQ(list.rebuild, testCase.listRebuilds) << index;
        EXPECT_EQ(list.reloadedArtists, testCase.reloadedArtists) << index;
        const LXArtistDetailChange detail = artistDetailChange(testCase.changes);
        EXPECT_EQ(detail.rebuild, testCase.detailRebuilds) << index;
        EXPECT_EQ(detail.updatedTracks, testCase.updatedTracks) << index;
    }
}

TEST(LXArtistChangeRulesTest, RepeatedArtistsCountOnceAtTheirFirstPlace) {
    // Each repeated id keeps its first position: 3, 1, 3, 2, 1 becomes 3, 1, 2.
    EXPECT_EQ(uniqueArtists({3, 1, 3, 2, 1}), std::vector<std::int64_t>({3, 1, 2}));
    EXPECT_TRUE(uniqueArtists({}).empty());
}
