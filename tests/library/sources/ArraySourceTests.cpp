/*
 * Exercises the sources that hold their items in memory. It checks that neighbours are found from
 * an item's first occurrence and stop at the list's ends, and that playlist items match on track
 * and entry while a plain track list matches on track alone. It also checks that reading a
 * position outside the list ends the process.
 */
#include "library/sources/LXMultipleAlbumTrackSource.h"
#include "library/sources/LXPlaylistTrackSource.h"
#include "library/sources/LXSingleTrackTrackSource.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A plain track item with no container.
LXPlayableItem item(std::int64_t track) {
    return {track, LXTrackContainerType::none()};
}

// A track item that carries its playlist entry id as its container.
LXPlayableItem entryItem(std::int64_t track, std::int64_t entry) {
    return {track, LXTrackContainerType::playlistItem(entry)};
}

} // namespace

TEST(TrackArraySourceTest, NeighboursAreThoseOfATracksFirstOccurrenceAndStopAtTheEnds) {
    // An album listed twice in a request for several albums lists its tracks twice.
    const LXMultipleAlbumTrackSource source({1, 2, 1}, {5, 7, 5, 9}, 42);
    // itemAfter(5) looks from position 0 and gives 7, while itemBefore(9) sees the 5 at position
    // 2. An entry item for track 7 still matches track 7 and gives back the plain item 5.
    const struct {
        const char *what;
        std::optional<LXPlayableItem> actual;
        std::optional<LXPlayableItem> expected;
    } cases[] = {
        {"first", source.firstItem(), item(5)},
        {"last", source.lastItem(), item(9)},
        {"before the first", source.itemBefore(item(5)), std::nullopt},
        {"after a doubled track", source.itemAfter(item(5)), item(7)},
        {"before the last", source.itemBefore(item(9)), item(5)},
        {"after the last", source.itemAfter(item(9)), std::nullopt},
        {"after a missing track", source.itemAfter(item(6)), std::nullopt},
        {"before a missing track", source.itemBefore(item(6)), std::nullopt},
        {"by track alone", source.itemAfter(entryItem(7, 3)), item(5)},
        {"a starting track outside the list", source.startingItem(), item(42)},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(testCase.actual, testCase.expected) << testCase.what;
    }

    const LXMultipleAlbumTrackSource empty({}, {}, std::nullopt);
    EXPECT_EQ(empty.firstItem(), std::nullopt);
    EXPECT_EQ(empty.lastItem(), std::nullopt);
    EXPECT_EQ(empty.itemAfter(item(5)), std::nullopt);
    EXPECT_EQ(empty.startingItem(), std::nullopt);
}

TEST(TrackArraySourceTest, PlaylistItemsAreFoundByTrackAndEntry) {
    // The two entries of track 5 (10 and 11) are distinct items. A plain item, or an unknown entry
    // for track 5, matches neither.
    const LXPlaylistTrackSource source(1, {entryItem(5, 10), entryItem(5, 11), entryItem(6, 12)}, entryItem(5, 11));
    EXPECT_EQ(source.itemAfter(entryItem(5, 10)), entryItem(5, 11));
    EXPECT_EQ(source.itemAfter(entryItem(5, 11)), entryItem(6, 12));
    EXPECT_EQ(source.itemBefore(entryItem(6, 12)), entryItem(5, 11));
    EXPECT_EQ(source.index(item(5)), std::nullopt);
    EXPECT_EQ(source.index(entryItem(5, 13)), std::nullopt);
    EXPECT_EQ(source.startingItem(), entryItem(5, 11));
}

TEST(TrackArraySourceTest, ASingleTrackIsItsOnlyItemWithItsContainer) {
    const LXSingleTrackTrackSource source(entryItem(5, 10));
    EXPECT_EQ(source.count(), 1);
    // The source is built without a starting item, so none is reported. Its one item keeps the
    // playlist container, so a plain item for track 5 does not match it.
    EXPECT_EQ(source.startingItem(), std::nullopt);
    EXPECT_EQ(source.firstItem(), entryItem(5, 10));
    EXPECT_EQ(source.lastItem(), entryItem(5, 10));
    EXPECT_EQ(source.index(item(5)), std::nullopt);
    EXPECT_EQ(source.itemAfter(entryItem(5, 10)), std::nullopt);
    EXPECT_EQ(source.itemBefore(entryItem(5, 10)), std::nullopt);
}

TEST(TrackArraySourceDeathTest, APositionOutsideTheListStopsTheProcess) {
    // The threadsafe style re-executes the test binary for the dying child instead of forking the
    // running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LXMultipleAlbumTrackSource source({1}, {5, 7}, std::nullopt);
    // Two tracks allow positions 0 and 1, so both 2 and -1 break the position precondition, whose
    // message the death check matches.
    EXPECT_DEATH(source.item(2), "Invalid parameter not satisfying");
    EXPECT_DEATH(source.item(-1), "Invalid parameter not satisfying");
    EXPECT_DEATH(LXSingleTrackTrackSource(item(5)).item(1), "Invalid parameter not satisfying");
}
