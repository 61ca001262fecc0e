/*
 * Checks sources built over the live track, album and artist libraries. The same source object
 * answers count, ends, neighbours and index from the library's current sorted and filtered state.
 * Changing the sort order or the filter and then settling changes its answers without rebuilding
 * the source.
 */
#include "tests/library/sources/SourceFixture.h"

#include "library/sources/LXAlbumLibraryAlbumSource.h"
#include "library/sources/LXArtistLibraryArtistSource.h"
#include "library/sources/LXTrackLibraryTrackSource.h"

#include "library/LXAlbumLibrary.h"
#include "library/LXArtistLibrary.h"
#include "library/LXTrackLibrary.h"

namespace {

// Reads each position's track in turn; a null source yields an empty list.
std::vector<std::int64_t> tracksOf(const std::unique_ptr<LXTrackSource> &source) {
    std::vector<std::int64_t> tracks;
    for (std::int64_t position = 0; source && position < source->count(); ++position) {
        tracks.push_back(source->item(position).track);
    }
    return tracks;
}

} // namespace

TEST_F(SourceTest, TheTrackListSourceAnswersFromTheCurrentSortedTracks) {
    library->setTrackSortOrder({LXTrackSortColumn::title, true});
    const std::shared_ptr<LXTrackLibrary> trackLibrary = std::make_shared<LXTrackLibrary>(library);
    settle(*library);
    // By title ascending the tracks are Bee (a4), Bravo (b1), Charlie, Delta, Echo, Golf, One, Two
    // (a1), Zed (a3).
    const LXTrackLibraryTrackSource source(trackLibrary, a1);

    EXPECT_EQ(source.count(), 9);
    EXPECT_EQ(source.startingItem(), item(a1));
    EXPECT_EQ(source.firstItem(), item(a4));
    EXPECT_EQ(source.lastItem(), item(a3));
    EXPECT_EQ(source.itemBefore(item(a4)), std::nullopt);
    EXPECT_EQ(source.itemAfter(item(a4)), item(b1));
    EXPECT_EQ(source.itemBefore(item(a3)), item(a1));
    EXPECT_EQ(source.itemAfter(item(a3)), std::nullopt);
    EXPECT_EQ(source.itemAfter(item(999)), std::nullopt);
    // Found by track, whatever container the item names.
    EXPECT_EQ(source.index(entryItem(b1, e3)), 1);

    // Descending order turns the list around, so Zed (a3) comes first and Two (a1) follows it.
    library->setTrackSortOrder({LXTrackSortColumn::title, false});
    settle(*library);
    EXPECT_EQ(source.firstItem(), item(a3));
    EXPECT_EQ(source.itemAfter(item(a3)), item(a1));

    // Only b1 is titled Bravo, so the count drops to 1 and b1 has no successor.
    library->setFilter("Bravo");
    settle(*library);
    EXPECT_EQ(source.count(), 1);
    EXPECT_EQ(source.itemAfter(item(b1)), std::nullopt);
}

TEST_F(SourceTest, TheAlbumListSourceAnswersFromTheCurrentSortedAlbums) {
    library->setAlbumSortOrder({LXAlbumSortColumn::title, true});
    const std::shared_ptr<LXAlbumLibrary> albumLibrary = std::make_shared<LXAlbumLibrary>(library);
    settle(*library);
    // By title the albums are Aardvark, Alpha, Beta, Comp. The source starts at Alpha with
    // starting track a1.
    const LXAlbumLibraryAlbumSource source(albumLibrary, alpha, a1);

    EXPECT_EQ(source.count(), 4);
    EXPECT_EQ(source.startingAlbum(), alpha);
    EXPECT_EQ(source.firstAlbum(), aardvark);
    EXPECT_EQ(source.albumBefore(aardvark), std::nullopt);
    EXPECT_EQ(source.albumAfter(alpha), beta);
    EXPECT_EQ(source.albumAfter(comp), std::nullopt);
    EXPECT_EQ(source.albumAfter(999), std::nullopt);

    const std::unique_ptr<LXTrackSource> alphaTracks = source.trackSource(alpha);
    // Alpha's tracks follow disc, number, then title, not the album list's sort. Only the starting
    // album's track source gets a1 as its starting item.
    EXPECT_EQ(tracksOf(alphaTracks), (std::vector<std::int64_t>{a2, a1, a4, a3}));
    EXPECT_EQ(alphaTracks->startingItem(), item(a1));
    EXPECT_EQ(source.trackSource(beta)->startingItem(), std::nullopt);

    library->setAlbumSortOrder({LXAlbumSortColumn::title, false});
    settle(*library);
    EXPECT_EQ(source.firstAlbum(), comp);
}

TEST_F(SourceTest, TheArtistListSourceAnswersFromTheCurrentSortedArtists) {
    const std::shared_ptr<LXArtistLibrary> artistLibrary = std::make_shared<LXArtistLibrary>(library);
    settle(*library);
    // The artists run Ann, Bob, Cat, Dan; the source starts at Bob with track b1.
    const LXArtistLibraryArtistSource source(artistLibrary, bob, b1);

    EXPECT_EQ(source.count(), 4);
    EXPECT_EQ(source.firstArtist(), ann);
    EXPECT_EQ(source.artistAfter(bob), cat);
    EXPECT_EQ(source.artistAfter(dan), std::nullopt);
    EXPECT_EQ(source.artistBefore(ann), std::nullopt);

    const std::unique_ptr<LXTrackSource> bobsTracks = source.trackSource(bob);
    // Bob's tracks include b1, whose track artist is Ann, because Bob is its album artist. Ann's
    // list begins with Aardvark's g1 and has no starting item, since Bob is the starting artist.
    EXPECT_EQ(tracksOf(bobsTracks), (std::vector<std::int64_t>{b1, b2}));
    EXPECT_EQ(bobsTracks->startingItem(), item(b1));
    EXPECT_EQ(tracksOf(source.trackSource(ann)), (std::vector<std::int64_t>{g1, a2, a1, a4, a3}));
    EXPECT_EQ(source.trackSource(ann)->startingItem(), std::nullopt);
}
