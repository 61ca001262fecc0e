#include "tests/library/lists/ListsFixture.h"

#include "library/LXArtistLibrary.h"

#include "platform/log/Logger.h"

#include <tuple>

using vantordb::Database;

class ArtistLibraryTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        addTrack({.url = "file:///1", .title = "Bravo", .artist = "Zed", .albumTitle = "Middle"});
        addTrack({.url = "file:///2", .title = "alpha", .artist = "Abel", .albumTitle = "Zenith"});
        addTrack({.url = "file:///3", .title = "Charlie", .artist = "Abel", .albumTitle = "Zenith"});
        addTrack({.url = "file:///4", .title = "Delta", .artist = "Moss"});
        addTrack({.url = "file:///5", .title = "Echo", .albumTitle = "Alpine"});
        addTrack({.url = "file:///6", .title = "Golf", .artist = "The Beatles"});
        change("UPDATE artist SET sort_name = 'Beatles' WHERE name = 'The Beatles';");
        zed = artistNamed("Zed");
        abel = artistNamed("Abel");
        moss = artistNamed("Moss");
        nameless = artistNamed("");
        beatles = artistNamed("The Beatles");
        library = makeLibrary();
        artists = std::make_shared<LXArtistLibrary>(library);
        settle(*library);
    }

    std::vector<std::int64_t> sorted() {
        return onLibrary(*library, [&](Database &db) { return artists->sortedArtists(db); });
    }

    std::int64_t zed = 0, abel = 0, moss = 0, nameless = 0, beatles = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXArtistLibrary> artists;
};

TEST_F(ArtistLibraryTest, BothDirectionsSortBySortNameElseNameWithNamelessArtistsLast) {
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{abel, beatles, moss, zed, nameless}));
    library->setArtistSortOrder({LXArtistSortColumn::name, false});
    settle(*library);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{zed, moss, beatles, abel, nameless}));
}

TEST_F(ArtistLibraryTest, PositionalReadsCountEachArtistOnce) {
    oslog::CaptureSink sink;
    onLibrary(*library, [&](Database &db) {
        EXPECT_EQ(artists->sortedArtistCount(db), 5);
        EXPECT_EQ(artists->sortedArtist(0, db), abel);
        EXPECT_EQ(artists->sortedArtist(4, db), nameless);
        EXPECT_EQ(artists->indexOfSortedArtist(zed, db), 3);
        EXPECT_EQ(artists->indexOfSortedArtist(9999, db), std::nullopt);
        EXPECT_TRUE(sink.messages().empty());
        EXPECT_EQ(artists->sortedArtist(5, db), 0);
    });
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_NE(sink.messages()[0].find("Error retrieving sorted artist at index 5: "), std::string::npos);
}

TEST_F(ArtistLibraryTest, ChangesOfArtistsAndOfTracksRebuildTheList) {
    const std::vector<std::tuple<std::string, bool>> cases{
        {"album", false}, {"playlist", false}, {"smart_playlist", false}, {"artist", true}, {"track", true}};
    for (const auto &[table, rebuilds] : cases) {
        SCOPED_TRACE(table);
        mark(*library, "sorted_artist");
        postCollectionChanges(*library, {{table, {{RowChangeType::delete_, {1}}}}});
        EXPECT_EQ(isMarked(*library, "sorted_artist"), !rebuilds);
    }
}

TEST_F(ArtistLibraryTest, ATrackEditUnderAFilterRebuildsTheList) {
    library->setFilter("Charlie");
    settle(*library);
    ASSERT_EQ(sorted(), (std::vector<std::int64_t>{abel}));

    NotificationLog log(library.get(), {LXLibraryChanged()});
    change("UPDATE track SET title = 'Foxtrot' WHERE title = 'Charlie';");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    EXPECT_TRUE(sorted().empty());
}

// Without a filter, a track edit can make an artist the apparent artist of a track though no artist row
// changes: the track of a compilation appears under its own artist.
TEST_F(ArtistLibraryTest, ATrackEditCanChangeTheApparentArtists) {
    NotificationLog log(library.get(), {LXLibraryChanged()});
    addTrack({.url = "file:///7", .title = "Hotel", .artist = "Zed", .albumArtist = "Various"});
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    const std::int64_t various = artistNamed("Various");
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{abel, beatles, moss, various, zed, nameless}));

    change("UPDATE track SET album_artist_name = NULL WHERE title = 'Hotel';");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged(), 2));
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{abel, beatles, moss, zed, nameless}));
}

TEST_F(ArtistLibraryTest, TwoWindowsSortIndependently) {
    const std::shared_ptr<LXLibrary> other = makeLibrary();
    const auto otherArtists = std::make_shared<LXArtistLibrary>(other);
    other->setArtistSortOrder({LXArtistSortColumn::name, false});
    settle(*other);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{abel, beatles, moss, zed, nameless}));
    EXPECT_EQ(onLibrary(*other, [&](Database &db) { return otherArtists->sortedArtists(db); }),
              (std::vector<std::int64_t>{zed, moss, beatles, abel, nameless}));
}
