/*
 * Checks each track source's static load against the collection: which tracks or playlist items
 * each statement returns and in what order. It also covers how the filter narrows them, the SQL
 * built for smart playlists, and the errors a load throws. Loads run on the database queue, either
 * through load or through queue->sync, and the loaded source is then queried for tracks, items,
 * count, neighbours and index. Only the first test writes the sorted lists.
 */
#include "tests/library/sources/SourceFixture.h"

#include "library/sources/LXAlbumLibraryArtistTrackSource.h"
#include "library/sources/LXAlbumLibraryTrackSource.h"
#include "library/sources/LXArtistLibraryAlbumTrackSource.h"
#include "library/sources/LXArtistLibraryTrackSource.h"
#include "library/sources/LXMultipleAlbumSingleArtistTrackSource.h"
#include "library/sources/LXMultipleAlbumTrackSource.h"
#include "library/sources/LXMultipleArtistSingleAlbumTrackSource.h"
#include "library/sources/LXMultipleArtistTrackSource.h"
#include "library/sources/LXPlaylistSingleAlbumTrackSource.h"
#include "library/sources/LXPlaylistSingleArtistTrackSource.h"
#include "library/sources/LXPlaylistTrackSource.h"
#include "library/sources/LXSingleAlbumSingleArtistTrackSource.h"
#include "library/sources/LXSingleAlbumTrackSource.h"
#include "library/sources/LXSingleArtistTrackSource.h"
#include "library/sources/LXSmartPlaylistSingleAlbumTrackSource.h"
#include "library/sources/LXSmartPlaylistSingleArtistTrackSource.h"
#include "library/sources/LXSmartPlaylistTrackSource.h"
#include "library/sources/LXSourceLoading.h"
#include "library/sources/LXTrackLibraryAlbumTrackSource.h"
#include "library/sources/LXTrackLibraryArtistTrackSource.h"

#include "database/SQLiteError.h"

#include <functional>
#include <string>

using vantordb::Database;

// Unlike AlbumArtistSourceTest, SetUp here does not write the sorted lists; a test that needs them
// calls makeSortedLists itself.
class TrackSourceTest : public SourceTest {
protected:
    // Runs a static load on the queue and returns the source it builds.
    template <typename Load>
    auto load(Load &&load) {
        return queue->sync([&](Database &db) { return load(db); });
    }
};

TEST_F(TrackSourceTest, EachStatementListsItsTracksInItsOrder) {
    // The window-order cases below read the sorted tables, so they are written first.
    makeSortedLists();
    using Tracks = std::vector<std::int64_t>;
    const LXTrackSortOrder byTitle{LXTrackSortColumn::title, true};
    // Alpha numbers a2 (1) and a1 (2) on disc 1, then sorts the unnumbered a4 (Bee) before a3
    // (Zed). Comp puts c2 (1) before c1 (2). Ann as apparent artist leaves out b1, which counts as
    // Bob's, and puts Aardvark's g1 before Alpha.
    const struct {
        std::string statement;
        std::function<Tracks(Database &)> load;
        // The window cases follow makeSortedLists. sorted_track makes Alpha a3, a1, a4, a2.
        // sorted_album (Comp, Aardvark, Beta, Alpha) lists each album's tracks in album order.
        // sorted_artist (Dan, Bob, Ann, Cat) gives c2, then b1 and b2, then Ann's five, then c1.
        Tracks expected;
    } cases[] = {
        {"single album: disc, number, then untitled by title",
         [&](Database &db) { return LXSingleAlbumTrackSource::load(db, alpha, std::nullopt).tracks(); },
         {a2, a1, a4, a3}},
        {"single album of a compilation",
         [&](Database &db) { return LXSingleAlbumTrackSource::load(db, comp, std::nullopt).tracks(); },
         {c2, c1}},
        {"several albums in the caller's order, one given twice",
         [&](Database &db) {
             // The albums come back in the caller's order, and Beta's tracks repeat for its second
             // mention.
             return LXMultipleAlbumTrackSource::load(db, {beta, alpha, beta}, std::nullopt).tracks();
         },
         {b1, b2, a2, a1, a4, a3, b1, b2}},
        {"single apparent artist, by album title",
         [&](Database &db) { return LXSingleArtistTrackSource::load(db, ann, std::nullopt).tracks(); },
         {g1, a2, a1, a4, a3}},
        {"several artists in the caller's order",
         [&](Database &db) {
             // Bob's Beta tracks, b1 included through its album artist, come before all of Ann's.
             return LXMultipleArtistTrackSource::load(db, {bob, ann}, std::nullopt).tracks();
         },
         {b1, b2, g1, a2, a1, a4, a3}},
        {"several artists, one given twice",
         [&](Database &db) {
             // Cat given twice puts c1 at both ends.
             return LXMultipleArtistTrackSource::load(db, {cat, bob, cat}, std::nullopt).tracks();
         },
         {c1, b1, b2, c1}},
        {"one artist on one album",
         [&](Database &db) { return LXSingleAlbumSingleArtistTrackSource::load(db, beta, bob, std::nullopt).tracks(); },
         {b1, b2}},
        {"the track artist of another apparent artist's track plays nothing there",
         [&](Database &db) { return LXSingleAlbumSingleArtistTrackSource::load(db, beta, ann, std::nullopt).tracks(); },
         {}},
        {"one artist on several albums, by album title",
         [&](Database &db) {
             // Aardvark precedes Alpha by title, although Alpha was given first.
             return LXMultipleAlbumSingleArtistTrackSource::load(db, {alpha, aardvark}, ann, std::nullopt).tracks();
         },
         {g1, a2, a1, a4, a3}},
        {"several artists on one album, by artist first",
         [&](Database &db) {
             // Cat's c1 precedes Dan's c2, although Dan was given first and c2 has the lower track
             // number.
             return LXMultipleArtistSingleAlbumTrackSource::load(db, {dan, cat}, comp, std::nullopt).tracks();
         },
         {c1, c2}},
        {"an album in the window's track order",
         [&](Database &db) { return LXTrackLibraryAlbumTrackSource::load(db, alpha, std::nullopt).tracks(); },
         {a3, a1, a4, a2}},
        {"an apparent artist in the window's track order",
         [&](Database &db) { return LXTrackLibraryArtistTrackSource::load(db, ann, std::nullopt).tracks(); },
         {a3, a1, a4, a2, g1}},
        {"every track, album by album in the window's album order",
         [&](Database &db) { return LXAlbumLibraryTrackSource::load(db, std::nullopt).tracks(); },
         {c2, c1, g1, b1, b2, a2, a1, a4, a3}},
        {"an album artist's tracks: the compilation's under its album artist",
         [&](Database &db) { return LXAlbumLibraryArtistTrackSource::load(db, various, std::nullopt).tracks(); },
         {c2, c1}},
        {"an album artist's tracks, by album title",
         [&](Database &db) { return LXAlbumLibraryArtistTrackSource::load(db, ann, std::nullopt).tracks(); },
         {g1, a2, a1, a4, a3}},
        {"every track, artist by artist in the window's artist order",
         [&](Database &db) { return LXArtistLibraryTrackSource::load(db, queue, std::nullopt).tracks(); },
         {c2, b1, b2, g1, a2, a1, a4, a3, c1}},
        {"an album of the artist list",
         [&](Database &db) { return LXArtistLibraryAlbumTrackSource::load(db, alpha, std::nullopt).tracks(); },
         {a2, a1, a4, a3}},
        {"a smart playlist by entry without a sort order",
         [&](Database &db) { return LXSmartPlaylistTrackSource::load(db, std::nullopt, 1, std::nullopt).tracks(); },
         {b2, a3, c1, a1}},
        {"a smart playlist in its sort order",
         [&](Database &db) { return LXSmartPlaylistTrackSource::load(db, byTitle, 1, std::nullopt).tracks(); },
         {b2, c1, a1, a3}},
        {"a smart playlist's artist by entry",
         [&](Database &db) {
             // Smart playlist 1 holds Ann's a3 and a1 in that entry order. By title, Two (a1) goes
             // before Zed (a3); the album cases for Alpha trace the same way.
             return LXSmartPlaylistSingleArtistTrackSource::load(db, std::nullopt, 1, ann, std::nullopt).tracks();
         },
         {a3, a1}},
        {"a smart playlist's artist in the sort order",
         [&](Database &db) {
             return LXSmartPlaylistSingleArtistTrackSource::load(db, byTitle, 1, ann, std::nullopt).tracks();
         },
         {a1, a3}},
        {"a smart playlist's album by entry",
         [&](Database &db) {
             return LXSmartPlaylistSingleAlbumTrackSource::load(db, std::nullopt, 1, alpha, std::nullopt).tracks();
         },
         {a3, a1}},
        {"a smart playlist's album in the sort order",
         [&](Database &db) {
             return LXSmartPlaylistSingleAlbumTrackSource::load(db, byTitle, 1, alpha, std::nullopt).tracks();
         },
         {a1, a3}},
        {"another smart playlist",
         [&](Database &db) { return LXSmartPlaylistTrackSource::load(db, std::nullopt, 2, std::nullopt).tracks(); },
         {c2}},
    };
    for (const auto &testCase : cases) {
        // queue->sync runs the case's std::function on the database and returns its list.
        EXPECT_EQ(queue->sync(testCase.load), testCase.expected) << testCase.statement;
    }
}

TEST_F(TrackSourceTest, PlaylistStatementsListEntriesByPositionAndKeepATrackListedTwice) {
    using Items = std::vector<LXPlayableItem>;
    const struct {
        std::string statement;
        std::function<Items(Database &)> load;
        // Playlist 1 by position is a1 (e2), b1 (e3), a1 (e4), c2 (e1). Ann keeps both a1 entries,
        // Bob gets b1 as its apparent artist, and Comp holds only c2's entry.
        Items expected;
    } cases[] = {
        {"playlist",
         [&](Database &db) { return LXPlaylistTrackSource::load(db, 1, std::nullopt).items(); },
         {entryItem(a1, e2), entryItem(b1, e3), entryItem(a1, e4), entryItem(c2, e1)}},
        {"playlist's apparent artist",
         [&](Database &db) { return LXPlaylistSingleArtistTrackSource::load(db, 1, ann, std::nullopt).items(); },
         {entryItem(a1, e2), entryItem(a1, e4)}},
        {"playlist's other apparent artist",
         [&](Database &db) { return LXPlaylistSingleArtistTrackSource::load(db, 1, bob, std::nullopt).items(); },
         {entryItem(b1, e3)}},
        {"playlist's album",
         [&](Database &db) { return LXPlaylistSingleAlbumTrackSource::load(db, 1, comp, std::nullopt).items(); },
         {entryItem(c2, e1)}},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(queue->sync(testCase.load), testCase.expected) << testCase.statement;
    }

    // Each entry of the doubled track is found at its own place.
    const LXPlaylistTrackSource playlist =
        load([](Database &db) { return LXPlaylistTrackSource::load(db, 1, std::nullopt); });
    // The two a1 entries have different neighbours: e3 follows e2, and e1 follows e4.
    EXPECT_EQ(playlist.itemAfter(entryItem(a1, e2)), entryItem(b1, e3));
    EXPECT_EQ(playlist.itemAfter(entryItem(a1, e4)), entryItem(c2, e1));
    EXPECT_EQ(playlist.itemBefore(entryItem(a1, e4)), entryItem(b1, e3));
    // Without its entry the track is another item.
    EXPECT_EQ(playlist.index(item(a1)), std::nullopt);
}

TEST_F(TrackSourceTest, SourcesHoldOnlyTheTracksThatPassTheFilter) {
    // Only b1 is titled Bravo.
    library->setFilter("Bravo");
    settle(*library);
    EXPECT_EQ(load([](Database &db) { return LXPlaylistTrackSource::load(db, 1, std::nullopt); }).items(),
              std::vector<LXPlayableItem>{entryItem(b1, e3)});
    // No Alpha track passes the filter.
    EXPECT_EQ(load([&](Database &db) { return LXSingleAlbumTrackSource::load(db, alpha, std::nullopt); }).count(), 0);
    // The request's starting item stays, though the list no longer holds it.
    const LXSingleAlbumTrackSource hidden =
        load([&](Database &db) { return LXSingleAlbumTrackSource::load(db, alpha, a1); });
    EXPECT_EQ(hidden.startingItem(), item(a1));
    EXPECT_EQ(hidden.index(item(a1)), std::nullopt);
}

TEST_F(TrackSourceTest, ASmartPlaylistSortOrderFollowsTheLastParameter) {
    // With no sort order, the statement orders by smart playlist entry id, and the extra condition
    // follows the ?1 placeholder.
    EXPECT_EQ(LXSmartPlaylistTracksSQL(" AND filtered_collection.album_id = ?2", std::nullopt),
              "SELECT smart_playlist_entry.track_id\n"
              "  FROM smart_playlist_entry\n"
              "  JOIN filtered_collection\n"
              "    ON smart_playlist_entry.track_id = filtered_collection.track_id\n"
              "  JOIN track\n"
              "    ON smart_playlist_entry.track_id = track.id\n"
              " WHERE smart_playlist_id = ?1 AND filtered_collection.album_id = ?2 ORDER BY smart_playlist_entry.id;");
    const LXTrackSortOrder byTitle{LXTrackSortColumn::title, false};
    // With a sort order and no extra condition, the order clause comes straight after ?1.
    EXPECT_TRUE(LXSmartPlaylistTracksSQL({}, byTitle).ends_with("?1 " + byTitle.orderByClause() + ";"));
    // A sort order by playlist entry names a table that the statement does not join.
    EXPECT_THROW(load([](Database &db) {
                     return LXSmartPlaylistTrackSource::load(db, LXTrackSortOrder{LXTrackSortColumn::playlist, true}, 1,
                                                             std::nullopt);
                 }),
                 vantordb::SQLiteError);
}

// The SQLiteError propagates out of the queue call, so the load gives no source at all.
TEST_F(TrackSourceTest, ALoadFailsWithTheDatabaseError) {
    // Without the sorted lists the statements over them cannot be prepared.
    EXPECT_THROW(load([](Database &db) { return LXAlbumLibraryTrackSource::load(db, std::nullopt); }),
                 vantordb::SQLiteError);
}
