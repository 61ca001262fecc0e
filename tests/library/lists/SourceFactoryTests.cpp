/*
 * Checks the source factories of the album, artist and playlist lists: which tracks, albums or
 * artists each source holds, in what order, and where it starts. Sources built from ids the caller
 * passes keep the caller's order, while the lists' own sources answer from the window's sorted
 * tables at each call. The fixture includes an album whose album artist differs from its track
 * artist and a compilation, and these two decide the starting artist and album. Once the library
 * is released, the factories throw.
 */
#include "tests/library/lists/ListsFixture.h"

#include "library/LXAlbumLibrary.h"
#include "library/LXArtistLibrary.h"
#include "library/LXPlaylistLibrary.h"

#include "library/sources/LXAlbumLibraryAlbumSource.h"
#include "library/sources/LXAlbumSource.h"
#include "library/sources/LXArtistLibraryArtistSource.h"
#include "library/sources/LXArtistSource.h"
#include "library/sources/LXTrackArrayTrackSource.h"
#include "library/sources/LXTrackSource.h"

using vantordb::Database;

// Albums: Middle (Zed), Zenith (Abel, two tracks), Split (by Solo, album artist Group) and the
// compilation Comp (by Guest, album artist Various).
class SourceFactoryTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        bravo = addTrack({.url = "file:///1", .title = "Bravo", .artist = "Zed", .albumTitle = "Middle"});
        alpha = addTrack({.url = "file:///2", .title = "alpha", .artist = "Abel", .albumTitle = "Zenith"});
        charlie = addTrack({.url = "file:///3", .title = "Charlie", .artist = "Abel", .albumTitle = "Zenith"});
        hotel = addTrack(
            {.url = "file:///4", .title = "Hotel", .artist = "Solo", .albumTitle = "Split", .albumArtist = "Group"});
        india = addTrack({.url = "file:///5",
                          .title = "India",
                          .artist = "Guest",
                          .albumTitle = "Comp",
                          .albumArtist = "Various",
                          .compilation = true});
        // Album ids are read only after all five tracks exist.
        middle = albumOf(bravo);
        zenith = albumOf(alpha);
        split = albumOf(hotel);
        comp = albumOf(india);
        library = makeLibrary();
        albums = std::make_shared<LXAlbumLibrary>(library);
        artists = std::make_shared<LXArtistLibrary>(library);
        playlists = std::make_shared<LXPlaylistLibrary>(library);
        settle(*library);
    }

    // Downcasts to the array-backed track source; a reference dynamic_cast throws std::bad_cast if
    // the factory returned another kind, which fails the test.
    static const LXTrackArrayTrackSource &tracksOf(const std::unique_ptr<LXTrackSource> &source) {
        return dynamic_cast<const LXTrackArrayTrackSource &>(*source);
    }

    std::int64_t bravo = 0, alpha = 0, charlie = 0, hotel = 0, india = 0;
    std::int64_t middle = 0, zenith = 0, split = 0, comp = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXAlbumLibrary> albums;
    std::shared_ptr<LXArtistLibrary> artists;
    std::shared_ptr<LXPlaylistLibrary> playlists;
};

TEST_F(SourceFactoryTest, AlbumTrackSourcesKeepTheCallersAlbumOrderAndStart) {
    // Zenith's tracks come as charlie then alpha, and with no starting track none is set.
    EXPECT_EQ(tracksOf(albums->trackSource(zenith, std::nullopt)).tracks(),
              (std::vector<std::int64_t>{charlie, alpha}));
    EXPECT_EQ(tracksOf(albums->trackSource(zenith, std::nullopt)).startingTrack(), std::nullopt);
    const std::unique_ptr<LXTrackSource> reversed =
        albums->trackSource(std::vector<std::int64_t>{zenith, middle}, alpha);
    EXPECT_EQ(tracksOf(reversed).tracks(), (std::vector<std::int64_t>{charlie, alpha, bravo}));
    EXPECT_EQ(tracksOf(reversed).startingTrack(), alpha);
}

TEST_F(SourceFactoryTest, TheAlbumListsSourcesStartAtTheStartingAlbumsFirstTrackAndAlbumArtist) {
    // Passing the album as an optional picks the list-wide overload: it holds all five filtered
    // tracks and starts at the album's first track, charlie, unless a starting track is given.
    const std::unique_ptr<LXTrackSource> tracks =
        albums->trackSource(std::optional<std::int64_t>(zenith), std::nullopt);
    EXPECT_EQ(tracksOf(tracks).tracks().size(), 5u);
    EXPECT_EQ(tracksOf(tracks).startingTrack(), charlie);
    EXPECT_EQ(tracksOf(albums->trackSource(std::optional<std::int64_t>(zenith), alpha)).startingTrack(), alpha);

    // The album artist, not the track's artist, and the album artist of a compilation.
    const std::unique_ptr<LXArtistSource> bySplit = albums->artistSource(split, std::nullopt);
    EXPECT_EQ(bySplit->startingArtist(), artistNamed("Group"));
    EXPECT_TRUE(bySplit->index(artistNamed("Group")).has_value());
    EXPECT_EQ(albums->artistSource(comp, std::nullopt)->startingArtist(), artistNamed("Various"));

    // A starting track without a starting album is kept; no artist starts.
    const std::unique_ptr<LXArtistSource> noAlbum = albums->artistSource(std::nullopt, hotel);
    EXPECT_EQ(noAlbum->startingArtist(), std::nullopt);
    EXPECT_EQ(noAlbum->count(), 4);
}

TEST_F(SourceFactoryTest, AnAlbumWhoseTracksAreFilteredOutStartsNowhere) {
    // Only bravo passes the filter, so zenith has no track left, and neither its first track nor
    // its album artist can start the source.
    library->setFilter("Bravo");
    settle(*library);
    const std::unique_ptr<LXTrackSource> tracks =
        albums->trackSource(std::optional<std::int64_t>(zenith), std::nullopt);
    EXPECT_EQ(tracksOf(tracks).tracks(), (std::vector<std::int64_t>{bravo}));
    EXPECT_EQ(tracksOf(tracks).startingTrack(), std::nullopt);
    EXPECT_EQ(albums->artistSource(zenith, std::nullopt)->startingArtist(), std::nullopt);
}

TEST_F(SourceFactoryTest, ArtistTrackSourcesKeepTheCallersArtistOrderAndStart) {
    const std::int64_t abel = artistNamed("Abel"), zed = artistNamed("Zed");
    // An artist's tracks come in the same order as the album's, and artists passed as a vector
    // keep the given order, so zed's bravo comes before abel's tracks.
    EXPECT_EQ(tracksOf(artists->trackSource(abel, std::nullopt)).tracks(), (std::vector<std::int64_t>{charlie, alpha}));
    EXPECT_EQ(tracksOf(artists->trackSource(std::vector<std::int64_t>{zed, abel}, std::nullopt)).tracks(),
              (std::vector<std::int64_t>{bravo, charlie, alpha}));
    const std::unique_ptr<LXTrackSource> all = artists->trackSource(std::optional<std::int64_t>(abel), std::nullopt);
    EXPECT_EQ(tracksOf(all).tracks().size(), 5u);
    EXPECT_EQ(tracksOf(all).startingTrack(), charlie);
}

// The lists hold apparent artists: the album artist of a track whose album has one, the track's own artist
// on a compilation.
TEST_F(SourceFactoryTest, TheArtistListsAlbumSourceStartsAtTheApparentArtistsFirstAlbum) {
    // Solo is only the track artist on Split, whose album artist is Group, so Solo is no album's
    // apparent artist and starts nowhere. Guest, the track artist on the compilation Comp, starts
    // there.
    const std::unique_ptr<LXAlbumSource> byGroup = artists->albumSource(artistNamed("Group"), std::nullopt);
    EXPECT_EQ(byGroup->startingAlbum(), split);
    EXPECT_TRUE(byGroup->index(split).has_value());
    EXPECT_EQ(artists->albumSource(artistNamed("Guest"), std::nullopt)->startingAlbum(), comp);
    EXPECT_EQ(artists->albumSource(artistNamed("Solo"), std::nullopt)->startingAlbum(), std::nullopt);
    EXPECT_EQ(artists->albumSource(std::nullopt, hotel)->startingAlbum(), std::nullopt);
}

TEST_F(SourceFactoryTest, PlaylistSourcesStartAtTheStartingItemsAlbumAndApparentArtist) {
    // Mix holds india at position 0 and hotel at position 1, so the track source lists india first
    // even though it starts from hotel.
    std::int64_t mix = 0, hotelEntry = 0, indiaEntry = 0;
    write([&](Database &db) {
        db.execute("INSERT INTO playlist (title) VALUES ('Mix');");
        mix = *db.lastInsertRowid();
        db.execute("INSERT INTO playlist_entry (playlist_id, track_id, position) VALUES (?1, ?2, 0);",
                   {vantordb::DatabaseValue(mix), vantordb::DatabaseValue(india)});
        indiaEntry = *db.lastInsertRowid();
        db.execute("INSERT INTO playlist_entry (playlist_id, track_id, position) VALUES (?1, ?2, 1);",
                   {vantordb::DatabaseValue(mix), vantordb::DatabaseValue(hotel)});
        hotelEntry = *db.lastInsertRowid();
    });
    const LXPlayableItem hotelItem{hotel, LXTrackContainerType::playlistItem(hotelEntry)};
    const LXPlayableItem indiaItem{india, LXTrackContainerType::playlistItem(indiaEntry)};

    const std::unique_ptr<LXTrackSource> tracks = playlists->trackSource(mix, hotelItem);
    EXPECT_EQ(tracks->count(), 2);
    EXPECT_EQ(tracks->item(0).track, india);
    // The starting album and artist come from the starting item's track: hotel gives Split and its
    // album artist Group, and india, on a compilation, gives its own artist Guest. With no item
    // there is no starting album.
    EXPECT_EQ(playlists->albumSource(mix, hotelItem)->startingAlbum(), split);
    EXPECT_EQ(playlists->artistSource(mix, hotelItem)->startingArtist(), artistNamed("Group"));
    EXPECT_EQ(playlists->artistSource(mix, indiaItem)->startingArtist(), artistNamed("Guest"));
    EXPECT_EQ(playlists->albumSource(mix, std::nullopt)->startingAlbum(), std::nullopt);
}

TEST_F(SourceFactoryTest, AFactoryOfAGoneLibraryThrows) {
    // The fixture held the only owner of the library, and once it is released the factories throw
    // DatabaseError instead of building a source.
    const std::weak_ptr<LXLibrary> gone = library;
    library.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_THROW(albums->trackSource(zenith, std::nullopt), vantordb::DatabaseError);
    EXPECT_THROW(artists->albumSource(std::nullopt, std::nullopt), vantordb::DatabaseError);
}

// The list sources answer from the sorted tables at each call.
TEST_F(SourceFactoryTest, TheListsOwnSourcesFollowTheWindowsOrder) {
    // Sorted ascending by title the four albums run Comp, Middle, Split, Zenith, so Comp comes
    // first and Zenith sits at index 3. After the switch to descending order, the same source
    // object reports Zenith first.
    library->setAlbumSortOrder({LXAlbumSortColumn::title, true});
    settle(*library);
    const std::unique_ptr<LXAlbumSource> albumList = albums->albumSource(zenith, std::nullopt);
    EXPECT_EQ(albumList->startingAlbum(), zenith);
    EXPECT_EQ(dynamic_cast<const LXAlbumLibraryAlbumSource &>(*albumList).startingTrack(), charlie);
    EXPECT_EQ(albumList->count(), 4);
    EXPECT_EQ(albumList->album(0), comp);
    EXPECT_EQ(albumList->index(zenith), 3);
    library->setAlbumSortOrder({LXAlbumSortColumn::title, false});
    settle(*library);
    EXPECT_EQ(albumList->album(0), zenith);

    const std::int64_t abel = artistNamed("Abel");
    const std::unique_ptr<LXArtistSource> artistList = artists->artistSource(abel, std::nullopt);
    EXPECT_EQ(artistList->startingArtist(), abel);
    EXPECT_EQ(dynamic_cast<const LXArtistLibraryArtistSource &>(*artistList).startingTrack(), charlie);
    EXPECT_EQ(artistList->count(), 4);
    EXPECT_EQ(artistList->artist(0), abel);
    // With no starting artist, the given track is still kept as the source's starting track.
    const std::unique_ptr<LXArtistSource> noArtist = artists->artistSource(std::nullopt, hotel);
    EXPECT_EQ(noArtist->startingArtist(), std::nullopt);
    EXPECT_EQ(dynamic_cast<const LXArtistLibraryArtistSource &>(*noArtist).startingTrack(), hotel);
}
