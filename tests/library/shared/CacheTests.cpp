/*
 * Exercises the generic LXCache and the summary and entry caches built on it. The LXCache tests
 * cover storing, replacing and removing values, refusing stale stores by generation, oldest-first
 * eviction under a cost budget, consistency under concurrent use, clearing on memory pressure, and
 * lifetime. The artist and playlist-entry cache tests build collection-changed notifications from
 * change info and check which entries each cache drops. The shared() singletons keep their
 * contents across tests, so tests that use them empty or reset their keys before leaving.
 */
#include "library/LXAlbumSummaryCache.h"
#include "library/LXArtistSortOrder.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXCache.h"
#include "library/LXChangeInfo.h"
#include "library/LXLibraryNames.h"
#include "library/LXPlaylistEntryCache.h"

#include "database/Database.h"

#include "platform/dispatch/DispatchSource.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Kind = vantordb::Database::RowChangeType;

namespace {

// Waits, without a deadline that a slow machine could miss, for a condition another thread brings about.
template <typename Predicate>
bool eventually(Predicate &&predicate) {
    // Polls every 10 ms and returns true on the first success, giving up after 3000 tries, about
    // 30 seconds of sleeping.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// setValue takes the value first and the key second; storing under an existing key replaces, and
// storing nullopt acts as a removal.
TEST(LXCacheTest, StoresCopiesReplacesAndRemoves) {
    const auto cache = LXCache<std::int64_t, std::string>::create();
    EXPECT_EQ(cache->value(1), std::nullopt);
    cache->setValue(std::string("one"), 1);
    cache->setValue(std::string("two"), 2);
    cache->setValue(std::string("uno"), 1);
    cache->setValue(std::string("three"), 3);
    EXPECT_EQ(cache->value(1), "uno");
    cache->setValue(std::nullopt, 2);
    EXPECT_EQ(cache->value(2), std::nullopt);
    // Key 99 was never stored: removing an absent key must neither fail nor disturb the other
    // keys.
    cache->removeValues(std::vector<std::int64_t>{3, 99});
    EXPECT_EQ(cache->value(3), std::nullopt);
    EXPECT_EQ(cache->value(1), "uno");
    cache->removeAll();
    EXPECT_EQ(cache->value(1), std::nullopt);
}

// A reader takes the generation, reads, and stores with it: any removal in between, even of other keys or
// of none, may have been the invalidation of what it read.
TEST(LXCacheTest, AStoreWithAGenerationThatARemovalPassedIsDropped) {
    using Cache = LXCache<std::int64_t, std::string>;
    // The lambdas capture nothing, so they convert to plain function pointers; each is paired with
    // a name that is printed when a case fails.
    const std::pair<const char *, void (*)(Cache &)> removals[] = {
        {"removeValues of another key", [](Cache &cache) { cache.removeValues(std::vector<std::int64_t>{2}); }},
        {"removeValues of no key", [](Cache &cache) { cache.removeValues(std::vector<std::int64_t>{}); }},
        {"removeAll", [](Cache &cache) { cache.removeAll(); }},
    };
    for (const auto &[name, remove] : removals) {
        const auto cache = Cache::create();
        // The generation is taken before the removal, so a store carrying it must return false and
        // leave key 1 absent.
        const Cache::Generation before = cache->generation();
        remove(*cache);
        EXPECT_FALSE(cache->setValue(std::string("read before"), 1, before)) << name;
        EXPECT_EQ(cache->value(1), std::nullopt) << name;

        // Stores, plain or with a generation, are no invalidation.
        const Cache::Generation after = cache->generation();
        // A plain store between taking `after` and using it must not advance the generation,
        // otherwise the next store would be refused.
        cache->setValue(std::string("other"), 3);
        EXPECT_TRUE(cache->setValue(std::string("read after"), 1, after)) << name;
        // A nullopt store with a current generation is accepted (returns true) and removes key 3.
        EXPECT_TRUE(cache->setValue(std::nullopt, 3, after)) << name;
        EXPECT_EQ(cache->value(1), "read after") << name;
        EXPECT_EQ(cache->value(3), std::nullopt) << name;
    }
}

TEST(LXCacheTest, ABudgetRemovesTheValuesStoredLongestAgoFirst) {
    using Cache = LXCache<std::int64_t, std::string>;
    // A value costs its length; the budget holds ten.
    const auto cache = Cache::create([](const std::string &value) { return value.size(); }, 10);
    // Costs 4 + 3 + 2 = 9, within the budget of 10.
    cache->setValue(std::string("aaaa"), 1);
    cache->setValue(std::string("bbb"), 2);
    cache->setValue(std::string("cc"), 3);
    EXPECT_EQ(cache->totalCost(), 9u);
    // Replacing a value makes it the newest and counts its new cost.
    cache->setValue(std::string("a"), 1);
    // Replacing key 1 gives 1 + 3 + 2 = 6, and the age order becomes 2, 3, 1.
    EXPECT_EQ(cache->totalCost(), 6u);
    const Cache::Generation generation = cache->generation();
    // 6 + 6 = 12 exceeds 10; evicting the oldest, key 2 (cost 3), gives 9 and evicting stops
    // there, leaving the order 3, 1, 4.
    cache->setValue(std::string("dddddd"), 4);
    EXPECT_EQ(cache->value(2), std::nullopt) << "the oldest goes first, only as many as must";
    EXPECT_EQ(cache->value(3), "cc");
    EXPECT_EQ(cache->value(1), "a");
    EXPECT_EQ(cache->value(4), "dddddd");
    EXPECT_EQ(cache->totalCost(), 9u);
    EXPECT_EQ(cache->generation(), generation) << "an eviction is no invalidation";
    // A value over the budget alone stays, the only one.
    cache->setValue(std::string("eeeeeeeeeeee"), 5);
    EXPECT_EQ(cache->value(5), "eeeeeeeeeeee");
    EXPECT_EQ(cache->value(1), std::nullopt);
    EXPECT_EQ(cache->totalCost(), 12u);
    // Removing the only value brings the count back to 0; removeAll must reset it as well.
    cache->removeValues(std::vector<std::int64_t>{5});
    EXPECT_EQ(cache->totalCost(), 0u);
    cache->setValue(std::string("ff"), 6);
    cache->removeAll();
    EXPECT_EQ(cache->totalCost(), 0u);
}

TEST(LXCacheTest, StoresFromSeveralThreadsKeepTheBudgetAndTheCountOfTheirCosts) {
    using Cache = LXCache<std::int64_t, std::string>;
    const auto cache = Cache::create([](const std::string &value) { return value.size(); }, 100);
    std::vector<std::thread> threads;
    // Each thread writes only keys key * 4 + thread, so the four threads' key sets are disjoint,
    // while each reads the next thread's keys to overlap reads with writes.
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&cache, thread] {
            for (std::int64_t key = 0; key < 500; ++key) {
                // Value lengths run from 1 to 7, so each store costs between 1 and 7.
                cache->setValue(std::string(static_cast<std::size_t>(key % 7 + 1), 'x'), key * 4 + thread);
                (void)cache->value(key * 4 + (thread + 1) % 4);
                // Every 50th key is removed right after being stored, mixing removals into the
                // concurrent stores.
                if (key % 50 == 0)
                    cache->removeValues(std::vector<std::int64_t>{key * 4 + thread});
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    std::size_t present = 0;
    // Keys 0 to 1999 cover every key any of the four threads stored (500 × 4).
    for (std::int64_t key = 0; key < 2000; ++key)
        present += cache->value(key).value_or("").size();
    // The running cost must equal the sum of the lengths actually present, so no concurrent store
    // or eviction miscounted.
    EXPECT_EQ(cache->totalCost(), present);
    EXPECT_LE(present, 100u);
    EXPECT_GT(present, 0u);
}

// The loop asks LXAlbumSummaryCache::cost for the size of each summary and stops when the next
// store would pass totalCostLimit, so the count depends on the cost function and the limit
// together.
TEST(LXCacheTest, TheAlbumSummariesKeepTheirThumbnailsWithinSixtyFourMegabytes) {
    // 200 x 200 thumbnails of 160 KB: 419 albums of one fit, the 420th pushes the first out.
    const QImage thumbnail(200, 200, QImage::Format_ARGB32);
    // 200 × 200 pixels × 4 bytes per ARGB32 pixel = 160000.
    ASSERT_EQ(thumbnail.sizeInBytes(), 160000);
    LXAlbumSummaryCache &shared = LXAlbumSummaryCache::shared();
    // The shared cache may hold entries from other tests; emptying it first keeps the count exact,
    // and emptying it at the end leaves it clean for the next test.
    shared.cache->removeAll();
    std::int64_t stored = 0;
    while (shared.cache->totalCost() + LXAlbumSummaryCache::cost({"", std::nullopt, {thumbnail}}) <=
           LXAlbumSummaryCache::totalCostLimit) {
        shared.cache->setValue(LXAlbumSummary{"", std::nullopt, {thumbnail}}, ++stored);
    }
    EXPECT_EQ(stored, 419);
    EXPECT_TRUE(shared.cache->value(1));
    // The 420th store passes the limit and evicts key 1, the oldest, while key 2 stays.
    shared.cache->setValue(LXAlbumSummary{"", std::nullopt, {thumbnail}}, ++stored);
    EXPECT_FALSE(shared.cache->value(1));
    EXPECT_TRUE(shared.cache->value(2));
    EXPECT_LE(shared.cache->totalCost(), LXAlbumSummaryCache::totalCostLimit);
    shared.cache->removeAll();
}

TEST(LXCacheTest, AMemoryPressureEventOfAnyLevelEmptiesEveryCache) {
    for (const auto level :
         {dispatch::DispatchSource::MemoryPressureEvent::normal, dispatch::DispatchSource::MemoryPressureEvent::warning,
          dispatch::DispatchSource::MemoryPressureEvent::critical}) {
        // Two caches of different key and value types show the event reaches every live cache, not
        // only those of one template instance.
        const auto first = LXCache<std::int64_t, std::string>::create();
        const auto second = LXCache<std::string, int>::create();
        first->setValue(std::string("kept until the event"), 1);
        second->setValue(2, "two");
        dispatch::DispatchSource::simulateMemoryPressure(level);
        // The caches are emptied asynchronously after the simulated event, so the check polls; the
        // level's raw value names the failing case.
        EXPECT_TRUE(eventually([&] { return !first->value(1) && !second->value("two"); })) << level.rawValue;
    }
}

// Once the last shared_ptr goes out of scope the weak_ptr must expire, showing the memory pressure
// registration holds no strong reference; the later event must not touch the freed cache.
TEST(LXCacheTest, ACacheNobodyHoldsEndsDespiteItsMemoryPressureSource) {
    std::weak_ptr<LXCache<std::int64_t, int>> weakCache;
    {
        const auto cache = LXCache<std::int64_t, int>::create();
        cache->setValue(1, 1);
        weakCache = cache;
    }
    EXPECT_TRUE(weakCache.expired());
    dispatch::DispatchSource::simulateMemoryPressure(dispatch::DispatchSource::MemoryPressureEvent::warning);
}

// Builds the notification a cache receives: named LXCollectionChanged, with no object and the
// change info as its user info.
foundation::Notification collectionChanged(const LXChangeInfo &changeInfo) {
    return {LXCollectionChanged(), nullptr, changeInfoAsUserInfo(changeInfo)};
}

class ArtistSummaryCacheTest : public ::testing::Test {
protected:
    // Stores artists 4, 5 and 6; it is called again before each case so every case starts from the
    // same three entries.
    void SetUp() override {
        for (std::int64_t artist : {4, 5, 6}) {
            cache.cache->setValue(LXArtistSummary{"Artist " + std::to_string(artist), {}}, artist);
        }
    }

    // Returns which of artists 4, 5 and 6 are still cached, in ascending order.
    std::vector<std::int64_t> cached() const {
        std::vector<std::int64_t> artists;
        for (std::int64_t artist : {4, 5, 6}) {
            if (cache.cache->value(artist)) {
                artists.push_back(artist);
            }
        }
        return artists;
    }

    LXArtistSummaryCache cache;
};

TEST_F(ArtistSummaryCacheTest, DropsTheDeletedAndUpdatedArtistsAndEverythingWhenArtworkChanged) {
    struct Case {
        LXChangeInfo changeInfo;
        std::vector<std::int64_t> left;
    };
    // Updates and deletes of artist rows drop those artists; inserts and changes to other tables
    // such as track drop nothing; any artwork change drops everything; an empty change info drops
    // nothing.
    const Case cases[] = {
        {{{"artist", {{Kind::update, {5}}}}}, {4, 6}},
        {{{"artist", {{Kind::delete_, {4}}, {Kind::update, {6}}}}}, {5}},
        {{{"artist", {{Kind::insert, {4, 5, 6}}}}, {"track", {{Kind::delete_, {4}}}}}, {4, 5, 6}},
        {{{"artwork", {{Kind::insert, {100}}}}}, {}},
        {{}, {4, 5, 6}},
    };
    for (const Case &testCase : cases) {
        SetUp();
        cache.collectionChanged(collectionChanged(testCase.changeInfo));
        EXPECT_EQ(cached(), testCase.left) << foundation::describe(changeInfoAsUserInfo(testCase.changeInfo));
    }
}

TEST_F(ArtistSummaryCacheTest, ObservesTheCollectionsNotificationsAndLogsThoseItCannotRead) {
    // Posting through the default centre shows the fixture's cache is subscribed to
    // collection-changed notifications; the delete of artist 6 removes it.
    foundation::NotificationCenter::defaultCenter().post(collectionChanged({{"artist", {{Kind::delete_, {6}}}}}));
    EXPECT_EQ(cached(), (std::vector<std::int64_t>{4, 5}));

    oslog::CaptureSink log;
    // A notification without user info, and one whose user info is no readable change info, must
    // both leave the cache untouched; only the missing-user-info error is checked in the log.
    foundation::NotificationCenter::defaultCenter().post(LXCollectionChanged(), nullptr, std::nullopt);
    foundation::NotificationCenter::defaultCenter().post(
        LXCollectionChanged(), nullptr, foundation::Dictionary{{"artwork", foundation::Value("everything")}});
    EXPECT_EQ(cached(), (std::vector<std::int64_t>{4, 5}));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Missing userInfo dictionary in LXCollectionChanged notification"));
}

TEST(ArtistSummaryCacheSharedTest, AnArtistNeverCachedHasNoSummary) {
    // Key -42 is used on the shared cache; the summary is removed again at the end so the shared
    // cache holds nothing of this test.
    EXPECT_EQ(LXArtistSummaryCache::cachedSummary(-42), std::nullopt);
    LXArtistSummaryCache::shared().cache->setValue(LXArtistSummary{"Shared", {QImage(2, 2, QImage::Format_ARGB32)}},
                                                   -42);
    const std::optional<LXArtistSummary> summary = LXArtistSummaryCache::cachedSummary(-42);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->name, "Shared");
    EXPECT_EQ(summary->thumbnails.size(), 1u);
    LXArtistSummaryCache::shared().cache->setValue(std::nullopt, -42);
}

TEST(PlaylistEntryCacheTest, DropsOnlyTheDeletedAndUpdatedEntries) {
    LXPlaylistEntryCache cache;
    for (std::int64_t entry : {1, 2, 3}) {
        cache.cache->setValue(LXPlaylistEntry(entry, foundation::UUID(), 0, 10, 20), entry);
    }
    // Delete and update of playlist_entry rows drop entries 1 and 2, the insert of 3 keeps it, and
    // the artwork change does not empty this cache as it does the artist cache.
    cache.collectionChanged(
        collectionChanged({{"playlist_entry", {{Kind::delete_, {1}}, {Kind::update, {2}}, {Kind::insert, {3}}}},
                           {"artwork", {{Kind::insert, {1}}}}}));
    EXPECT_FALSE(cache.cache->value(1));
    EXPECT_FALSE(cache.cache->value(2));
    EXPECT_TRUE(cache.cache->value(3));
}

// Raw values match case-sensitively, so "Name" gives no column; two orders that differ only in
// direction compare unequal.
TEST(ArtistSortOrderTest, TheColumnIsMadeOnlyFromItsExactRawValue) {
    EXPECT_EQ(LXArtistSortColumnFromRawValue("name"), LXArtistSortColumn::name);
    EXPECT_EQ(LXArtistSortColumnFromRawValue("Name"), std::nullopt);
    EXPECT_EQ(LXArtistSortColumnRawValue(LXArtistSortColumn::name), "name");
    EXPECT_NE((LXArtistSortOrder{LXArtistSortColumn::name, true}),
              (LXArtistSortOrder{LXArtistSortColumn::name, false}));
}

} // namespace
