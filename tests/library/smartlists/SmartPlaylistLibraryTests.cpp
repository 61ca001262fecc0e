/*
 * Tests LXSmartPlaylistLibrary, the sorted list of smart playlists that a library keeps, and the
 * track, album and artist sources it makes for one smart playlist. Each test writes smart playlist
 * rows into the collection through the fixture, makes a library, settles its queued work and reads
 * on the library's queue through onLibrary. Rebuilds are observed by marking the
 * sorted_smart_playlist table and then posting collection changes. The second fixture builds a
 * five-track collection whose smart playlist lists four of the tracks as entries.
 */
#include "tests/library/smartlists/SmartListsFixture.h"

#include "library/LXSmartPlaylistLibrary.h"

#include "library/sources/LXSmartPlaylistAlbumSource.h"
#include "library/sources/LXSmartPlaylistArtistSource.h"
#include "library/sources/LXSmartPlaylistTrackSource.h"

#include "database/DatabaseError.h"

#include <tuple>

using vantordb::Database;

class SmartPlaylistLibraryTest : public SmartListsTest {
protected:
    // Runs the read on the library's database queue and returns the smart playlist ids in list
    // order.
    std::vector<std::int64_t> sorted(LXLibrary &window, const LXSmartPlaylistLibrary &list) {
        return onLibrary(window, [&](Database &db) { return list.sortedSmartPlaylists(db); });
    }
};

// The key is the sort title when one is stored, even an empty one, and the title otherwise. Yak's
// empty sort title therefore sorts first, while the playlist with an empty title and no sort title
// goes last. The expected order puts "A" and "Aardvark" before "a" and "b", as a byte-wise
// comparison would.
TEST_F(SmartPlaylistLibraryTest, SmartPlaylistsSortBySortTitleElseTitleWithUntitledOnesLast) {
    const std::int64_t b = addSmartPlaylist("b");
    const std::int64_t untitled = addSmartPlaylist("");
    const std::int64_t upperA = addSmartPlaylist("A");
    const std::int64_t zoo = addSmartPlaylist("Zoo", "Aardvark");
    const std::int64_t lowerA = addSmartPlaylist("a");
    const std::int64_t emptySortTitle = addSmartPlaylist("Yak", "");
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    const std::shared_ptr<LXSmartPlaylistLibrary> &smartPlaylists = library->smartPlaylistLibrary();
    // The accessor returns the same shared instance on each call, not a new list.
    EXPECT_EQ(library->smartPlaylistLibrary(), smartPlaylists);
    // Read at once: the build and the preparation were queued before this read.
    EXPECT_EQ(sorted(*library, *smartPlaylists),
              (std::vector<std::int64_t>{emptySortTitle, upperA, zoo, lowerA, b, untitled}));
    // Positions are zero-based. Position 2 holds zoo, and position 6, one past the end of six
    // entries, yields 0 rather than an id. The index lookup gives nullopt for an id that is in no
    // row.
    onLibrary(*library, [&](Database &db) {
        EXPECT_EQ(smartPlaylists->sortedSmartPlaylistCount(db), 6);
        EXPECT_EQ(smartPlaylists->sortedSmartPlaylist(2, db), zoo);
        EXPECT_EQ(smartPlaylists->sortedSmartPlaylist(6, db), 0);
        EXPECT_EQ(smartPlaylists->indexOfSortedSmartPlaylist(b, db), 4);
        EXPECT_EQ(smartPlaylists->indexOfSortedSmartPlaylist(b + 1000, db), std::nullopt);
    });
}

TEST_F(SmartPlaylistLibraryTest, NoSmartPlaylistsGiveAnEmptyListAndTheFilterDoesNotApply) {
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    // This list is built directly on the library, apart from the one that
    // library->smartPlaylistLibrary() returns.
    const auto smartPlaylists = std::make_shared<LXSmartPlaylistLibrary>(library);
    EXPECT_TRUE(sorted(*library, *smartPlaylists).empty());

    // The log records the library's LXLibraryChanged notifications, and waitFor waits until the
    // new smart playlist has been seen.
    NotificationLog log(library.get(), {LXLibraryChanged()});
    const std::int64_t recent = addSmartPlaylist("Recent");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    EXPECT_EQ(sorted(*library, *smartPlaylists), (std::vector<std::int64_t>{recent}));
    // A filter that matches nothing still leaves the smart playlist in the list, because the list
    // ignores the library filter.
    library->setFilter("nothing matches this");
    settle(*library);
    EXPECT_EQ(sorted(*library, *smartPlaylists), (std::vector<std::int64_t>{recent}));
}

TEST_F(SmartPlaylistLibraryTest, OnlyChangesOfSmartPlaylistsRebuildTheList) {
    addSmartPlaylist("Recent");
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    const auto smartPlaylists = std::make_shared<LXSmartPlaylistLibrary>(library);
    settle(*library);
    // Each case gives the changed table, the kind of change and whether that change should rebuild
    // sorted_smart_playlist.
    const std::vector<std::tuple<std::string, RowChangeType, bool>> cases{
        {"smart_playlist_entry", RowChangeType::insert, false},
        {"track", RowChangeType::update, false},
        {"playlist", RowChangeType::insert, false},
        {"smart_playlist", RowChangeType::insert, true},
        {"smart_playlist", RowChangeType::update, true},
        {"smart_playlist", RowChangeType::delete_, true}};
    for (const auto &[table, kind, rebuilds] : cases) {
        SCOPED_TRACE(table);
        // The marker is set again for each case, so every case starts from a marked table. It
        // survives only if the table was not rebuilt, which the third field predicts.
        mark(*library, "sorted_smart_playlist");
        postCollectionChanges(*library, {{table, {{kind, {1}}}}});
        EXPECT_EQ(isMarked(*library, "sorted_smart_playlist"), !rebuilds);
    }
}

TEST_F(SmartPlaylistLibraryTest, AFailedRebuildRollsBackAndKeepsThePreviousTable) {
    const std::int64_t recent = addSmartPlaylist("Recent");
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    const auto smartPlaylists = std::make_shared<LXSmartPlaylistLibrary>(library);
    settle(*library);
    mark(*library, "sorted_smart_playlist");
    // Drops the index and puts a table in its place, so the rebuild fails after the old table has
    // been dropped.
    blockIndex(*library, "sorted_smart_playlist_smart_playlist_index");
    oslog::CaptureSink sink;
    postCollectionChanges(*library, {{"smart_playlist", {{RowChangeType::update, {recent}}}}});
    // The marker is still there, so the failed rebuild was rolled back to the table as it stood
    // before.
    EXPECT_TRUE(isMarked(*library, "sorted_smart_playlist"));
    // The marker row reads back as -1 after the real entry.
    EXPECT_EQ(sorted(*library, *smartPlaylists), (std::vector<std::int64_t>{recent, -1}));
    ASSERT_FALSE(sink.messages().empty());
    EXPECT_NE(sink.messages()[0].find("Error retrieving smart playlists: "), std::string::npos);
}

// A working database without smart_playlist in sight makes the first build and the preparation fail; the
// first build that works prepares the statements.
TEST_F(SmartPlaylistLibraryTest, AListWhoseFirstBuildFailedRecoversWithTheNextOne) {
    // The smart playlist exists in the collection before the library is made, so only the extra
    // table below stands in the way of the first build.
    const std::int64_t recent = addSmartPlaylist("Recent");
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    settle(*library);
    // The table has only id and title, and it is created before the list exists, so the list's
    // first build and its statement preparation both fail.
    onLibrary(*library, [](Database &db) { db.execute("CREATE TABLE smart_playlist (id, title);"); });
    oslog::CaptureSink sink;
    const auto smartPlaylists = std::make_shared<LXSmartPlaylistLibrary>(library);
    settle(*library);
    EXPECT_TRUE(logged(sink, "Error retrieving smart playlists: "));
    EXPECT_TRUE(logged(sink, "Error preparing library smart playlist statements: "));
    // Without prepared statements the read logs its own error and returns an empty list.
    EXPECT_TRUE(sorted(*library, *smartPlaylists).empty());
    EXPECT_TRUE(logged(sink, "Error retrieving sorted smart playlists: "));

    onLibrary(*library, [](Database &db) { db.execute("DROP TABLE smart_playlist;"); });
    // Any change to smart_playlist triggers a build. Once the extra table is gone that build
    // succeeds and also prepares the statements, so the next read works.
    postCollectionChanges(*library, {{"smart_playlist", {{RowChangeType::update, {recent}}}}});
    EXPECT_EQ(sorted(*library, *smartPlaylists), (std::vector<std::int64_t>{recent}));
}

// A change notification with no change info must neither rebuild the list nor fail. It only logs.
TEST_F(SmartPlaylistLibraryTest, AChangeWithoutChangeInfoOnlyLogs) {
    addSmartPlaylist("Recent");
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    const auto smartPlaylists = std::make_shared<LXSmartPlaylistLibrary>(library);
    settle(*library);
    mark(*library, "sorted_smart_playlist");
    oslog::CaptureSink sink;
    // Posted directly without a userInfo dictionary, unlike postCollectionChanges, which supplies
    // the changed tables.
    foundation::NotificationCenter::defaultCenter().post(LXLibraryProcessCollectionChanges(), library.get());
    // Waits for the library's queued handling of the notification before the checks.
    library->dispatchGroup()->wait();
    EXPECT_TRUE(isMarked(*library, "sorted_smart_playlist"));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_NE(sink.messages()[0].find("Missing userInfo dictionary in LXLibraryProcessCollectionChanges notification"),
              std::string::npos);
}

// Albums: Zenith (Abel, two tracks), Middle (Zed), Split (by Solo, album artist Group). The entries list
// Charlie, Hotel, Bravo, Alpha, in that order; Delta is in the collection but not in the smart playlist.
class SmartPlaylistSourceTest : public SmartListsTest {
protected:
    // The library is made only after the entries have been written, and settle waits for its first
    // build, so every source sees all four entries.
    void SetUp() override {
        SmartListsTest::SetUp();
        alpha = addTrack({.url = "file:///1", .title = "Alpha", .artist = "Abel", .albumTitle = "Zenith"});
        bravo = addTrack({.url = "file:///2", .title = "Bravo", .artist = "Zed", .albumTitle = "Middle"});
        charlie = addTrack({.url = "file:///3", .title = "Charlie", .artist = "Abel", .albumTitle = "Zenith"});
        hotel = addTrack(
            {.url = "file:///4", .title = "Hotel", .artist = "Solo", .albumTitle = "Split", .albumArtist = "Group"});
        delta = addTrack({.url = "file:///5", .title = "Delta", .artist = "Dee", .albumTitle = "Elsewhere"});
        smartPlaylist = addSmartPlaylist("Picks");
        addEntries(smartPlaylist, {charlie, hotel, bravo, alpha});
        library = makeLibrary();
        smartPlaylists = library->smartPlaylistLibrary();
        settle(*library);
    }

    // The reference form of dynamic_cast throws std::bad_cast if the source is of another type,
    // which fails the test.
    std::vector<std::int64_t> tracksOf(const std::unique_ptr<LXTrackSource> &source) {
        return dynamic_cast<const LXSmartPlaylistTrackSource &>(*source).tracks();
    }

    std::int64_t alpha = 0, bravo = 0, charlie = 0, hotel = 0, delta = 0, smartPlaylist = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXSmartPlaylistLibrary> smartPlaylists;
};

// With the default order the tracks come in entry order, and the starting track is kept as given.
TEST_F(SmartPlaylistSourceTest, TheTrackSourceFollowsTheSmartPlaylistTrackSortOrderAndFilter) {
    const std::unique_ptr<LXTrackSource> inEntryOrder = smartPlaylists->trackSource(smartPlaylist, bravo);
    const auto &source = dynamic_cast<const LXSmartPlaylistTrackSource &>(*inEntryOrder);
    EXPECT_EQ(source.smartPlaylist(), smartPlaylist);
    EXPECT_EQ(source.tracks(), (std::vector<std::int64_t>{charlie, hotel, bravo, alpha}));
    EXPECT_EQ(source.startingTrack(), bravo);

    // The second field is the ascending flag. False reverses the entry order, so the list runs
    // alpha, bravo, hotel, charlie.
    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::smartPlaylist, false});
    EXPECT_EQ(tracksOf(smartPlaylists->trackSource(smartPlaylist, std::nullopt)),
              (std::vector<std::int64_t>{alpha, bravo, hotel, charlie}));
    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::title, true});
    EXPECT_EQ(tracksOf(smartPlaylists->trackSource(smartPlaylist, std::nullopt)),
              (std::vector<std::int64_t>{alpha, bravo, charlie, hotel}));

    // The filter applies to smart playlist tracks. Only Abel's tracks, alpha and charlie, remain.
    library->setFilter("Abel");
    settle(*library);
    EXPECT_EQ(tracksOf(smartPlaylists->trackSource(smartPlaylist, std::nullopt)),
              (std::vector<std::int64_t>{alpha, charlie}));
    // An id that is not a smart playlist gives an empty source rather than an error.
    EXPECT_TRUE(tracksOf(smartPlaylists->trackSource(smartPlaylist + 1, std::nullopt)).empty());
}

TEST_F(SmartPlaylistSourceTest, TheAlbumAndArtistSourcesStartAtTheStartingTracksAlbumAndApparentArtist) {
    // Each album id is looked up from a track on that album.
    const std::int64_t zenith = albumOf(alpha), middle = albumOf(bravo), split = albumOf(hotel);
    const std::unique_ptr<LXAlbumSource> albums = smartPlaylists->albumSource(smartPlaylist, hotel);
    const auto &albumSource = dynamic_cast<const LXSmartPlaylistAlbumSource &>(*albums);
    EXPECT_EQ(albumSource.databaseQueue(), library->databaseQueue());
    EXPECT_EQ(albumSource.smartPlaylist(), smartPlaylist);
    // There are 3 albums: Zenith, Middle and Split. Delta's album Elsewhere is left out because
    // delta is no entry.
    EXPECT_EQ(albumSource.count(), 3);
    EXPECT_TRUE(albumSource.index(zenith) && albumSource.index(middle) && albumSource.index(split));
    EXPECT_FALSE(albumSource.index(albumOf(delta)).has_value());
    EXPECT_EQ(albumSource.startingAlbum(), split);
    EXPECT_EQ(albumSource.startingTrack(), hotel);
    EXPECT_EQ(albumSource.sortOrder(), (LXTrackSortOrder{LXTrackSortColumn::smartPlaylist, true}));

    const std::unique_ptr<LXArtistSource> artists = smartPlaylists->artistSource(smartPlaylist, hotel);
    const auto &artistSource = dynamic_cast<const LXSmartPlaylistArtistSource &>(*artists);
    EXPECT_EQ(artistSource.databaseQueue(), library->databaseQueue());
    // There are 3 artists: Abel, Zed and Group. Hotel counts under its album artist Group, not its
    // track artist Solo.
    EXPECT_EQ(artistSource.count(), 3);
    EXPECT_EQ(artistSource.startingArtist(), artistNamed("Group"));
    EXPECT_EQ(artistSource.startingTrack(), hotel);
    EXPECT_EQ(smartPlaylists->artistSource(smartPlaylist, alpha)->startingArtist(), artistNamed("Abel"));
}

// Without a starting track there is no lookup; a starting track that names no track starts nowhere.
TEST_F(SmartPlaylistSourceTest, AMissingOrUnknownStartingTrackStartsNowhere) {
    const std::vector<std::optional<std::int64_t>> startingTracks{std::nullopt, delta + 1000};
    for (const std::optional<std::int64_t> &startingTrack : startingTracks) {
        // A missing starting track is shown as -1 in the trace.
        SCOPED_TRACE(startingTrack.value_or(-1));
        const std::unique_ptr<LXAlbumSource> albums = smartPlaylists->albumSource(smartPlaylist, startingTrack);
        EXPECT_EQ(albums->startingAlbum(), std::nullopt);
        EXPECT_EQ(dynamic_cast<const LXSmartPlaylistAlbumSource &>(*albums).startingTrack(), startingTrack);
        const std::unique_ptr<LXArtistSource> artists = smartPlaylists->artistSource(smartPlaylist, startingTrack);
        EXPECT_EQ(artists->startingArtist(), std::nullopt);
        EXPECT_EQ(dynamic_cast<const LXSmartPlaylistArtistSource &>(*artists).startingTrack(), startingTrack);
    }
}

TEST_F(SmartPlaylistSourceTest, ASourceKeepsTheSortOrderItWasMadeWith) {
    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::title, false});
    const std::unique_ptr<LXAlbumSource> albums = smartPlaylists->albumSource(smartPlaylist, std::nullopt);
    const std::unique_ptr<LXArtistSource> artists = smartPlaylists->artistSource(smartPlaylist, std::nullopt);
    // Changing the library's order after the sources exist must not reach them.
    library->setSmartPlaylistTrackSortOrder({LXTrackSortColumn::artist, true});
    settle(*library);
    const LXTrackSortOrder madeWith{LXTrackSortColumn::title, false};
    EXPECT_EQ(dynamic_cast<const LXSmartPlaylistAlbumSource &>(*albums).sortOrder(), madeWith);
    EXPECT_EQ(dynamic_cast<const LXSmartPlaylistArtistSource &>(*artists).sortOrder(), madeWith);
    // The album's track source orders its tracks by the kept order: Charlie before Alpha.
    const std::unique_ptr<LXTrackSource> zenith = albums->trackSource(albumOf(alpha));
    ASSERT_TRUE(zenith);
    ASSERT_EQ(zenith->count(), 2);
    EXPECT_EQ(zenith->item(0).track, charlie);
}

TEST_F(SmartPlaylistSourceTest, AFactoryOfAGoneLibraryThrows) {
    const std::weak_ptr<LXLibrary> gone = library;
    const std::shared_ptr<LXSmartPlaylistLibrary> kept = smartPlaylists;
    // Drops the fixture's own reference as well, so only kept holds the list.
    smartPlaylists.reset();
    library.reset();
    // The library is gone while the list still lives, so the list does not keep its library alive.
    // Each factory then throws DatabaseError.
    ASSERT_TRUE(gone.expired());
    EXPECT_THROW(kept->trackSource(smartPlaylist, std::nullopt), vantordb::DatabaseError);
    EXPECT_THROW(kept->albumSource(smartPlaylist, alpha), vantordb::DatabaseError);
    EXPECT_THROW(kept->artistSource(smartPlaylist, std::nullopt), vantordb::DatabaseError);
}
