/*
 * Checks the album and artist sources against the collection that SourceTest builds. It covers
 * which albums or artists each source lists and in what order, and where a source starts for a
 * given starting track. It also covers which tracks the per-album or per-artist track sources
 * hold, how neighbours stop at the ends, and what happens when a track source cannot be built.
 * Every test runs over the sorted track, album and artist tables that makeSortedLists writes in
 * SetUp, so an order that follows the window differs from title or name order. Some sources are
 * built directly on the queue; others first load their id list inside queue->sync and then receive
 * it in their constructor.
 */
#include "tests/library/sources/SourceFixture.h"

#include "library/sources/LXAlbumLibraryArtistSource.h"
#include "library/sources/LXArtistLibraryAlbumSource.h"
#include "library/sources/LXMultipleAlbumArtistSource.h"
#include "library/sources/LXMultipleArtistAlbumSource.h"
#include "library/sources/LXPlaylistAlbumSource.h"
#include "library/sources/LXPlaylistArtistSource.h"
#include "library/sources/LXSingleAlbumArtistSource.h"
#include "library/sources/LXSingleArtistAlbumSource.h"
#include "library/sources/LXSmartPlaylistAlbumSource.h"
#include "library/sources/LXSmartPlaylistArtistSource.h"
#include "library/sources/LXTrackArrayTrackSource.h"
#include "library/sources/LXTrackLibraryAlbumSource.h"
#include "library/sources/LXTrackLibraryArtistSource.h"

#include "platform/log/Logger.h"

#include <functional>
#include <string>

using vantordb::Database;

namespace {

// Reads the track id at each position from 0 to count() - 1. A null source gives an empty list, so
// a track source that failed to build compares as empty instead of being dereferenced.
std::vector<std::int64_t> tracksOf(const std::unique_ptr<LXTrackSource> &source) {
    std::vector<std::int64_t> tracks;
    for (std::int64_t position = 0; source && position < source->count(); ++position) {
        tracks.push_back(source->item(position).track);
    }
    return tracks;
}

} // namespace

class AlbumArtistSourceTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        // The sorted tables must exist before a test builds any source that follows the window's
        // track, album or artist order.
        makeSortedLists();
    }

    // Runs a static load on the database queue and hands back its result. Because sync returns the
    // lambda's result, the call has finished before the by-reference capture of load goes out of
    // scope.
    template <typename Load>
    auto load(Load &&load) {
        return queue->sync([&](Database &db) { return load(db); });
    }
};

// Each case pairs a statement with the id list it should give. The loop reports a failing case by
// its statement text and goes on to the rest.
TEST_F(AlbumArtistSourceTest, EachStatementListsItsAlbumsOrArtistsOnceInItsOrder) {
    using IDs = std::vector<std::int64_t>;
    // Take the sorted track list b2, b1, c1, c2, a3, a1, a4, a2, g1. Its albums by first
    // appearance are Beta, Comp, Alpha, Aardvark, and its apparent artists are Bob (b2, and b1
    // through its album artist), Cat, Dan, Ann. The sorted albums Comp, Aardvark, Beta, Alpha give
    // album artists Various, Ann, Bob, with Ann placed by Aardvark. Playlist 1 by position reads
    // a1, b1, a1, c2, which gives Alpha, Beta, Comp and Ann, Bob, Dan.
    const struct {
        std::string statement;
        std::function<IDs()> load;
        IDs expected;
    } cases[] = {
        {"albums of the track list",
         [&] { return LXTrackLibraryAlbumSource(queue, std::nullopt).albums(); },
         {beta, comp, alpha, aardvark}},
        {"albums of the artist list: only albums of an apparent artist",
         [&] { return load([](Database &db) { return LXArtistLibraryAlbumSource::load(db); }); },
         {beta, aardvark, alpha}},
        {"albums of a playlist by first position",
         [&] { return load([](Database &db) { return LXPlaylistAlbumSource::load(db, 1); }); },
         {alpha, beta, comp}},
        {"albums of a smart playlist by title",
         [&] { return load([](Database &db) { return LXSmartPlaylistAlbumSource::load(db, 1); }); },
         {alpha, beta, comp}},
        {"albums of one artist by title",
         [&] { return LXSingleArtistAlbumSource(queue, ann, std::nullopt).albums(); },
         {aardvark, alpha}},
        {"albums of several artists by title",
         [&] {
             // Cat's and Bob's albums come out by title, Beta then Comp, not in the order the
             // artists were given.
             return LXMultipleArtistAlbumSource(queue, {cat, bob}, std::nullopt).albums();
         },
         {beta, comp}},
        {"artists sharing one album list it once",
         [&] {
             // Cat and Dan appear only on Comp, so the album is listed once.
             return LXMultipleArtistAlbumSource(queue, {cat, dan}, std::nullopt).albums();
         },
         {comp}},
        {"apparent artists of the track list",
         [&] { return LXTrackLibraryArtistSource(queue, std::nullopt).artists(); },
         {bob, cat, dan, ann}},
        {"album artists of the album list",
         [&] { return load([](Database &db) { return LXAlbumLibraryArtistSource::load(db); }); },
         {various, ann, bob}},
        {"apparent artists of a playlist by first position",
         [&] { return load([](Database &db) { return LXPlaylistArtistSource::load(db, 1); }); },
         {ann, bob, dan}},
        {"apparent artists of a smart playlist by name",
         [&] { return load([](Database &db) { return LXSmartPlaylistArtistSource::load(db, 1); }); },
         {ann, bob, cat}},
        {"apparent artists of a compilation by name",
         [&] { return LXSingleAlbumArtistSource(queue, comp, std::nullopt).artists(); },
         {cat, dan}},
        {"apparent artists of several albums, each once",
         [&] {
             // The four albums hold tracks whose apparent artists are Ann, Bob, Cat and Dan. Each
             // is listed once and by name, whatever order the albums were given in.
             return LXMultipleAlbumArtistSource(queue, {comp, beta, alpha, aardvark}, std::nullopt).artists();
         },
         {ann, bob, cat, dan}},
    };
    // Smart playlist 1 holds b2, a3, c1, a1. Its albums by title are Alpha, Beta, Comp and its
    // apparent artists by name are Ann, Bob, Cat. The artist-list case expects Beta, then Ann's
    // Aardvark and Alpha, and no Comp, although Dan and Cat are in the sorted artists.
    for (const auto &testCase : cases) {
        EXPECT_EQ(testCase.load(), testCase.expected) << testCase.statement;
    }
}

TEST_F(AlbumArtistSourceTest, AnArtistSourceStartsAtTheApparentArtistThatItsListHolds) {
    // b1's track artist is Ann, its album artist Bob; c1 is on a compilation by Cat.
    const struct {
        std::string source;
        std::function<std::optional<std::int64_t>()> startingArtist;
        std::int64_t expected;
    } cases[] = {
        {"track list, album artist differs", [&] { return LXTrackLibraryArtistSource(queue, b1).startingArtist(); },
         bob},
        {"track list, compilation", [&] { return LXTrackLibraryArtistSource(queue, c1).startingArtist(); }, cat},
        {"one album, album artist differs", [&] { return LXSingleAlbumArtistSource(queue, beta, b1).startingArtist(); },
         bob},
        {"one album, compilation", [&] { return LXSingleAlbumArtistSource(queue, comp, c1).startingArtist(); }, cat},
        {"several albums, album artist differs",
         [&] {
             // Starting at b1 gives Bob, its apparent artist, even though Ann, b1's track artist,
             // owns Alpha in the same list.
             return LXMultipleAlbumArtistSource(queue, {alpha, beta}, b1).startingArtist();
         },
         bob},
        {"several albums, compilation", [&] { return LXMultipleAlbumArtistSource(queue, {comp}, c2).startingArtist(); },
         dan},
    };
    // The source text labels whichever case fails.
    for (const auto &testCase : cases) {
        EXPECT_EQ(testCase.startingArtist(), testCase.expected) << testCase.source;
    }

    // The walk starts where the request did: in the list, with the starting track in its track source.
    const LXTrackLibraryArtistSource source(queue, b1);
    // In the track list's artist order (Bob, Cat, Dan, Ann), Bob is present and Cat follows him.
    ASSERT_TRUE(source.index(bob));
    EXPECT_EQ(source.artistAfter(bob), cat);
    // Bob's tracks follow the sorted track list, so b2 comes before b1. b1, the starting track,
    // becomes the starting item of Bob's track source.
    const std::unique_ptr<LXTrackSource> bobsTracks = source.trackSource(bob);
    EXPECT_EQ(tracksOf(bobsTracks), (std::vector<std::int64_t>{b2, b1}));
    EXPECT_EQ(bobsTracks->startingItem(), item(b1));
    // Ann's track source has no starting item, because b1 counts as Bob's as its apparent artist.
    EXPECT_EQ(source.trackSource(ann)->startingItem(), std::nullopt);
}

TEST_F(AlbumArtistSourceTest, AnAlbumSourceStartsAtTheStartingTracksAlbum) {
    const struct {
        std::string source;
        std::function<std::optional<std::int64_t>()> startingAlbum;
        // Optional because the last two cases expect no starting album: either none is asked for,
        // or track 999 is not in the collection.
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"track list, album artist differs", [&] { return LXTrackLibraryAlbumSource(queue, b1).startingAlbum(); },
         beta},
        {"track list, compilation", [&] { return LXTrackLibraryAlbumSource(queue, c1).startingAlbum(); }, comp},
        {"one artist, compilation", [&] { return LXSingleArtistAlbumSource(queue, cat, c1).startingAlbum(); }, comp},
        {"several artists, album artist differs",
         [&] {
             // The starting album is b1's album, Beta, whichever of the given artists b1 counts
             // under.
             return LXMultipleArtistAlbumSource(queue, {bob, ann}, b1).startingAlbum();
         },
         beta},
        {"no starting track", [&] { return LXTrackLibraryAlbumSource(queue, std::nullopt).startingAlbum(); },
         std::nullopt},
        {"a track that is gone", [&] { return LXTrackLibraryAlbumSource(queue, 999).startingAlbum(); }, std::nullopt},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(testCase.startingAlbum(), testCase.expected) << testCase.source;
    }
}

TEST_F(AlbumArtistSourceTest, TrackSourcesOfAlbumsAndArtistsStartOnlyInTheStartingOne) {
    const LXTrackSortOrder byTitle{LXTrackSortColumn::title, true};
    // The playlist album source is built from the loaded album ids, with starting album Alpha and
    // starting item e4, the second entry of a1.
    const LXPlaylistAlbumSource playlistAlbums(
        queue, 1, load([](Database &db) { return LXPlaylistAlbumSource::load(db, 1); }), alpha, entryItem(a1, e4));
    const std::unique_ptr<LXTrackSource> alphaEntries = playlistAlbums.trackSource(alpha);
    EXPECT_EQ(alphaEntries->startingItem(), entryItem(a1, e4));
    // Alpha holds two entries of a1: e2 at position 0 and e4 at position 2. The item after e2 is
    // e4, so the two are told apart by entry, not by track.
    EXPECT_EQ(alphaEntries->itemAfter(entryItem(a1, e2)), entryItem(a1, e4));
    // Comp is not the starting album, so its track source gets no starting item.
    EXPECT_EQ(playlistAlbums.trackSource(comp)->startingItem(), std::nullopt);

    const LXPlaylistArtistSource playlistArtists(
        queue, 1, load([](Database &db) { return LXPlaylistArtistSource::load(db, 1); }), entryItem(b1, e3), bob);
    // Bob has one entry in playlist 1, b1's e3, so it is both the first item and the starting
    // item.
    EXPECT_EQ(playlistArtists.trackSource(bob)->firstItem(), entryItem(b1, e3));
    EXPECT_EQ(playlistArtists.trackSource(bob)->startingItem(), entryItem(b1, e3));

    // The smart playlist's sort order orders the tracks inside an album or artist only.
    const LXSmartPlaylistAlbumSource smartAlbums(
        queue, 1, byTitle, load([](Database &db) { return LXSmartPlaylistAlbumSource::load(db, 1); }), alpha, a3);
    // byTitle puts Two (a1) before Zed (a3) within Alpha, although a3's entry comes first.
    EXPECT_EQ(tracksOf(smartAlbums.trackSource(alpha)), (std::vector<std::int64_t>{a1, a3}));
    EXPECT_EQ(smartAlbums.trackSource(alpha)->startingItem(), item(a3));
    const LXSmartPlaylistArtistSource smartArtists(
        queue, 1, std::nullopt, load([](Database &db) { return LXSmartPlaylistArtistSource::load(db, 1); }), ann, a1);
    // Without a sort order, Ann's tracks keep entry order, and a3's entry precedes a1's.
    EXPECT_EQ(tracksOf(smartArtists.trackSource(ann)), (std::vector<std::int64_t>{a3, a1}));

    // Each case's starting track lies inside the album or artist asked for, so each track source
    // must report a starting item.
    const struct {
        std::string source;
        std::unique_ptr<LXTrackSource> trackSource;
        std::vector<std::int64_t> tracks;
    } cases[] = {
        {"track list album", LXTrackLibraryAlbumSource(queue, a1).trackSource(alpha), {a3, a1, a4, a2}},
        {"artist list album",
         LXArtistLibraryAlbumSource(queue, {beta, aardvark, alpha}, alpha, a1).trackSource(alpha),
         {a2, a1, a4, a3}},
        {"one artist's album", LXSingleArtistAlbumSource(queue, bob, b1).trackSource(beta), {b1, b2}},
        {"several artists' album", LXMultipleArtistAlbumSource(queue, {dan, cat}, c1).trackSource(comp), {c1, c2}},
        {"track list artist", LXTrackLibraryArtistSource(queue, c1).trackSource(cat), {c1}},
        {"album list artist, the compilation's album artist",
         LXAlbumLibraryArtistSource(queue, {various, ann, bob}, various, c1).trackSource(various),
         {c2, c1}},
        {"one album's artist", LXSingleAlbumArtistSource(queue, comp, c2).trackSource(dan), {c2}},
        {"several albums' artist",
         LXMultipleAlbumArtistSource(queue, {alpha, aardvark}, a1).trackSource(ann),
         {g1, a2, a1, a4, a3}},
    };
    // Traced cases: the track-list album follows sorted_track (a3, a1, a4, a2). The artist-list
    // album follows disc, number, then title (a2, a1, a4, a3). Comp for Dan and Cat puts Cat's c1
    // first. Various, Comp's album artist, gets c2 before c1 by track number. Ann over Alpha and
    // Aardvark lists Aardvark's g1 first.
    for (const auto &testCase : cases) {
        // ASSERT ends the test on a null source, so the calls below never dereference it.
        ASSERT_NE(testCase.trackSource, nullptr) << testCase.source;
        EXPECT_EQ(tracksOf(testCase.trackSource), testCase.tracks) << testCase.source;
        EXPECT_TRUE(testCase.trackSource->startingItem()) << testCase.source;
    }
}

TEST_F(AlbumArtistSourceTest, AFailedTrackSourceIsLoggedWithItsIDsAndTheSourceStaysUsable) {
    const LXTrackLibraryAlbumSource albums(queue, a1);
    const LXMultipleAlbumArtistSource artists(queue, {comp, beta}, std::nullopt);
    // Both sources exist before sorted_track is dropped. After the drop the album source's track
    // source fails, while albumAfter still answers Comp.
    onLibrary(*library, [](Database &db) { db.execute("DROP TABLE sorted_track;"); });
    // The sink is created before the failing calls so that it captures their error lines.
    oslog::CaptureSink log;
    EXPECT_EQ(albums.trackSource(alpha), nullptr);
    EXPECT_TRUE(log.contains(oslog::Level::error,
                             "Error creating track library track source for album " + std::to_string(alpha) + ": "));
    EXPECT_EQ(albums.albumAfter(beta), comp);

    onLibrary(*library, [](Database &db) { db.execute("DROP TABLE filtered_collection;"); });
    EXPECT_EQ(artists.trackSource(cat), nullptr);
    // The album ids appear in the order the source was given, Comp before Beta, followed by the
    // requested artist's id.
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error creating track source for albums [" + std::to_string(comp) +
                                                      ", " + std::to_string(beta) + "] with artist " +
                                                      std::to_string(cat) + ": "));
    // The artists of Comp and Beta by name start with Bob, and the source still gives that answer
    // after filtered_collection is gone.
    EXPECT_EQ(artists.firstArtist(), bob);
}

TEST_F(AlbumArtistSourceTest, AlbumAndArtistNeighboursStopAtTheEnds) {
    const LXTrackLibraryAlbumSource albums(queue, std::nullopt);
    const LXSingleAlbumArtistSource artists(queue, comp, std::nullopt);
    // Album 999 does not exist, so this source has no artists at all.
    const LXSingleAlbumArtistSource none(queue, 999, std::nullopt);
    // The track list's album order is Beta, Comp, Alpha, Aardvark, and Comp's artists by name are
    // Cat, Dan. An id outside the list, such as 999, has no neighbour in either direction.
    const struct {
        std::string what;
        std::optional<std::int64_t> actual;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"first album", albums.firstAlbum(), beta},
        {"before the first", albums.albumBefore(beta), std::nullopt},
        {"after the first", albums.albumAfter(beta), comp},
        {"before the last", albums.albumBefore(aardvark), alpha},
        {"after the last", albums.albumAfter(aardvark), std::nullopt},
        {"after a missing album", albums.albumAfter(999), std::nullopt},
        {"before a missing album", albums.albumBefore(999), std::nullopt},
        {"first artist", artists.firstArtist(), cat},
        {"after the first artist", artists.artistAfter(cat), dan},
        {"after the last artist", artists.artistAfter(dan), std::nullopt},
        {"empty source", none.firstArtist(), std::nullopt},
        {"empty source neighbour", none.artistAfter(cat), std::nullopt},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(testCase.actual, testCase.expected) << testCase.what;
    }
}

TEST_F(AlbumArtistSourceTest, AnAlbumOrArtistOfSeveralEntriesOrTracksIsPlacedByItsFirst) {
    // Entry ids run against the positions: a1 at position 2, b1 at 1, a2 at 0.
    write([&](Database &db) {
        // Id 3 keeps the new playlist apart from the fixture's playlists 1 and 2.
        db.execute("INSERT INTO playlist (id, title) VALUES (3, 'Three');");
        db.execute(
            "INSERT INTO playlist_entry (playlist_id, track_id, position) VALUES (3, ?1, 2), (3, ?2, 1), (3, ?3, 0);",
            {vantordb::DatabaseValue(a1), vantordb::DatabaseValue(b1), vantordb::DatabaseValue(a2)});
    });
    settle(*library);
    // Alpha sits at positions 0 (a2) and 2 (a1) and Beta at 1, so Alpha leads by its earliest
    // entry.
    EXPECT_EQ(load([](Database &db) { return LXPlaylistAlbumSource::load(db, 3); }),
              (std::vector<std::int64_t>{alpha, beta}));
    EXPECT_EQ(load([](Database &db) { return LXPlaylistArtistSource::load(db, 3); }),
              (std::vector<std::int64_t>{ann, bob}));

    // a1 is now at index 1 and a2 at index 4. By first track the albums are Comp (c1), Alpha (a1),
    // Beta (b1), Aardvark (g1), and the apparent artists are Cat, Ann, Dan, Bob.
    fillSortedTable("sorted_track", "track_id", {c1, a1, c2, b1, a2, b2, a3, a4, g1});
    EXPECT_EQ(LXTrackLibraryAlbumSource(queue, std::nullopt).albums(),
              (std::vector<std::int64_t>{comp, alpha, beta, aardvark}));
    EXPECT_EQ(LXTrackLibraryArtistSource(queue, std::nullopt).artists(),
              (std::vector<std::int64_t>{cat, ann, dan, bob}));

    // By first album, Beta gives Bob, Alpha gives Ann and Comp gives Various. Aardvark, also
    // Ann's, adds nothing.
    fillSortedTable("sorted_album", "album_id", {beta, alpha, comp, aardvark});
    EXPECT_EQ(load([](Database &db) { return LXAlbumLibraryArtistSource::load(db); }),
              (std::vector<std::int64_t>{bob, ann, various}));
}
