#include "tests/library/lists/ListsFixture.h"

#include "library/LXAlbumLibrary.h"

#include "platform/log/Logger.h"

#include <tuple>

using vantordb::Database;

class AlbumLibraryTest : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        middle = albumOf(addTrack({.url = "file:///1", .title = "Bravo", .artist = "Zed", .albumTitle = "Middle"}));
        zenith = albumOf(addTrack({.url = "file:///2", .title = "alpha", .artist = "Abel", .albumTitle = "Zenith"}));
        addTrack({.url = "file:///3", .title = "Charlie", .artist = "Abel", .albumTitle = "Zenith"});
        untitled = albumOf(addTrack({.url = "file:///4", .title = "Delta", .artist = "Moss"}));
        alpine = albumOf(addTrack({.url = "file:///5", .title = "Echo", .albumTitle = "Alpine"}));
        // The importer copies the album artist's name into the album; a nameless artist has none.
        change("UPDATE album SET artist_name = (SELECT iif(length(name) == 0, NULL, name) FROM artist "
               "WHERE artist.id = album.artist_id);");
        library = makeLibrary();
        albums = std::make_shared<LXAlbumLibrary>(library);
        settle(*library);
    }

    std::vector<std::int64_t> sorted() {
        return onLibrary(*library, [&](Database &db) { return albums->sortedAlbums(db); });
    }

    std::int64_t middle = 0, zenith = 0, untitled = 0, alpine = 0;
    std::shared_ptr<LXLibrary> library;
    std::shared_ptr<LXAlbumLibrary> albums;
};

// Untitled albums and albums of nameless artists come last in both directions.
TEST_F(AlbumLibraryTest, EveryColumnAndDirectionGivesTheDisplayOrder) {
    const std::vector<std::tuple<LXAlbumSortColumn, bool, std::vector<std::int64_t>>> cases{
        {LXAlbumSortColumn::title, true, {alpine, middle, zenith, untitled}},
        {LXAlbumSortColumn::title, false, {zenith, middle, alpine, untitled}},
        {LXAlbumSortColumn::artist, true, {zenith, untitled, middle, alpine}},
        {LXAlbumSortColumn::artist, false, {middle, untitled, zenith, alpine}},
    };
    for (const auto &[column, ascending, expected] : cases) {
        SCOPED_TRACE(std::string(LXAlbumSortColumnRawValue(column)) + (ascending ? " ASC" : " DESC"));
        library->setAlbumSortOrder({column, ascending});
        settle(*library);
        EXPECT_EQ(sorted(), expected);
    }
}

TEST_F(AlbumLibraryTest, PositionalReadsCountEachAlbumOnce) {
    library->setAlbumSortOrder({LXAlbumSortColumn::title, true});
    settle(*library);
    oslog::CaptureSink sink;
    onLibrary(*library, [&](Database &db) {
        EXPECT_EQ(albums->sortedAlbumCount(db), 4);
        EXPECT_EQ(albums->sortedAlbum(2, db), zenith);
        EXPECT_EQ(albums->indexOfSortedAlbum(untitled, db), 3);
        EXPECT_EQ(albums->indexOfSortedAlbum(9999, db), std::nullopt);
        EXPECT_TRUE(sink.messages().empty());
        EXPECT_EQ(albums->sortedAlbum(4, db), 0);
    });
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_NE(sink.messages()[0].find("Error retrieving sorted album at index 4: "), std::string::npos);
}

TEST_F(AlbumLibraryTest, ChangesOfAlbumsAndOfTracksRebuildTheList) {
    const std::vector<std::tuple<std::string, bool>> cases{
        {"artist", false}, {"playlist", false}, {"artwork", false}, {"album", true}, {"track", true}};
    for (const auto &[table, rebuilds] : cases) {
        SCOPED_TRACE(table);
        mark(*library, "sorted_album");
        postCollectionChanges(*library, {{table, {{RowChangeType::insert, {1}}}}});
        EXPECT_EQ(isMarked(*library, "sorted_album"), !rebuilds);
    }
}

// Under a filter a track edit changes which albums match, though no album row changes.
TEST_F(AlbumLibraryTest, ATrackEditUnderAFilterRebuildsTheList) {
    library->setFilter("Charlie");
    settle(*library);
    ASSERT_EQ(sorted(), (std::vector<std::int64_t>{zenith}));

    NotificationLog log(library.get(), {LXLibraryChanged()});
    change("UPDATE track SET title = 'Foxtrot' WHERE title = 'Charlie';");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    EXPECT_TRUE(sorted().empty());
}

TEST_F(AlbumLibraryTest, TwoWindowsSortIndependently) {
    const std::shared_ptr<LXLibrary> other = makeLibrary();
    const auto otherAlbums = std::make_shared<LXAlbumLibrary>(other);
    library->setAlbumSortOrder({LXAlbumSortColumn::title, true});
    other->setAlbumSortOrder({LXAlbumSortColumn::title, false});
    settle(*library);
    settle(*other);
    EXPECT_EQ(sorted(), (std::vector<std::int64_t>{alpine, middle, zenith, untitled}));
    EXPECT_EQ(onLibrary(*other, [&](Database &db) { return otherAlbums->sortedAlbums(db); }),
              (std::vector<std::int64_t>{zenith, middle, alpine, untitled}));
}
