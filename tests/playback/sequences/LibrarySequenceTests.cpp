#include "tests/library/sources/SourceFixture.h"
#include "tests/playback/sequences/SequenceFixtures.h"

#include "playback/sequences/LXPseudoRandomSequence.h"
#include "playback/sequences/LXRepeatAllAlbumPlaySequence.h"
#include "playback/sequences/LXShuffleByAlbumPlaySequence.h"

#include "library/sources/LXTrackLibraryAlbumSource.h"

#include "library/LXAlbumLibrary.h"

#include "playback/drbg/Xoshiro256.h"

#include <map>

using sequences_test::IDs;
using sequences_test::playThrough;

// The walk over the window's album list, a live source, crosses from its last album back to its first.
TEST_F(SourceTest, TheRepeatingAlbumWalkWrapsAroundTheSortedAlbums) {
    library->setAlbumSortOrder({LXAlbumSortColumn::title, true});
    const std::shared_ptr<LXAlbumLibrary> albumLibrary = std::make_shared<LXAlbumLibrary>(library);
    settle(*library);
    LXRepeatAllAlbumPlaySequence sequence(albumLibrary->albumSource(comp, std::nullopt));

    EXPECT_EQ(sequence.initialItem(), item(c2));
    EXPECT_EQ(sequence.itemAfter(item(c2)), item(c1));
    EXPECT_EQ(sequence.itemAfter(item(c1)), item(g1));
    EXPECT_EQ(sequence.itemAfter(item(g1)), item(a2));
    EXPECT_EQ(sequence.itemBefore(item(a2)), item(g1));
    EXPECT_EQ(sequence.itemBefore(item(g1)), item(c1));
}

// Every album of the window's track list once, each with its tracks in the list's order; with a starting
// track its album comes first, from that track on.
TEST_F(SourceTest, TheAlbumShufflePlaysEachAlbumOfTheTrackListOnceInItsOrder) {
    makeSortedLists();
    const std::map<std::int64_t, IDs> albumTracks{
        {beta, {b2, b1}}, {comp, {c1, c2}}, {alpha, {a3, a1, a4, a2}}, {aardvark, {g1}}};
    for (const std::uint64_t seed : {1, 2, 3}) {
        const drbg::Xoshiro256PlusPlus generator({seed, 0, 0, 0});
        LXShuffleByAlbumPlaySequence sequence(std::make_unique<LXTrackLibraryAlbumSource>(queue, std::nullopt),
                                              generator);
        const IDs played = playThrough(sequence);

        // The albums in the order the shuffle drew them, each album's tracks one after the other.
        const IDs albums{beta, comp, alpha, aardvark};
        IDs expected;
        for (const std::int64_t index : LXPseudoRandomSequence(4, generator)) {
            const IDs &tracks = albumTracks.at(albums[static_cast<std::size_t>(index)]);
            expected.insert(expected.end(), tracks.begin(), tracks.end());
        }
        EXPECT_EQ(played, expected) << "seed " << seed;
    }

    LXShuffleByAlbumPlaySequence fromA1(std::make_unique<LXTrackLibraryAlbumSource>(queue, a1));
    const IDs played = playThrough(fromA1);
    ASSERT_EQ(played.size(), 8u);
    EXPECT_EQ(IDs(played.begin(), played.begin() + 3), (IDs{a1, a4, a2}));
}
