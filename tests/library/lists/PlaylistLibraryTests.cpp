/*
 * Tests the playlist list of a window library: its order by sort title else title, its positional
 * reads, that it ignores the track filter, and which posted collection changes rebuild it.
 * Rebuilds are detected with mark, which adds a row of id -1 to sorted_playlist that only a
 * rebuild removes, and postCollectionChanges, which posts the library's collection-change
 * notification and waits for the queued work. Playlists are added before the library is made,
 * except where a test waits for the library to announce the insert.
 */
#include "tests/library/lists/ListsFixture.h"

#include "library/LXPlaylistLibrary.h"

#include "platform/log/Logger.h"

#include <tuple>

using vantordb::Database;

class PlaylistLibraryTest : public ListsTest {
protected:
    // Inserts a playlist in a committed write, with a NULL sort title unless one is given, and
    // returns its rowid.
    std::int64_t addPlaylist(const std::string &title, const std::optional<std::string> &sortTitle = std::nullopt) {
        std::int64_t id = 0;
        write([&](Database &db) {
            const std::shared_ptr<vantordb::Statement> insert =
                db.prepare("INSERT INTO playlist (title, sort_title) VALUES (?1, ?2);");
            insert->bind(title, 1).bind(sortTitle, 2);
            insert->execute();
            id = *db.lastInsertRowid();
        });
        return id;
    }

    std::vector<std::int64_t> sorted(LXLibrary &window, const LXPlaylistLibrary &list) {
        return onLibrary(window, [&](Database &db) { return list.sortedPlaylists(db); });
    }
};

TEST_F(PlaylistLibraryTest, PlaylistsSortBySortTitleElseTitleWithUntitledOnesLast) {
    // The expected order: an empty sort title sorts first rather than falling back to Yak,
    // uppercase comes before lowercase, giving A, Aardvark (Zoo's sort title), a, b, and the empty
    // title goes last.
    const std::int64_t b = addPlaylist("b");
    const std::int64_t untitled = addPlaylist("");
    const std::int64_t upperA = addPlaylist("A");
    const std::int64_t zoo = addPlaylist("Zoo", "Aardvark");
    const std::int64_t lowerA = addPlaylist("a");
    const std::int64_t emptySortTitle = addPlaylist("Yak", "");
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    const auto playlists = std::make_shared<LXPlaylistLibrary>(library);
    // Read at once: the build and the preparation were queued before this read.
    EXPECT_EQ(sorted(*library, *playlists),
              (std::vector<std::int64_t>{emptySortTitle, upperA, zoo, lowerA, b, untitled}));
    onLibrary(*library, [&](Database &db) {
        // Positions count from zero: zoo is 2 and b is 4 of six.
        EXPECT_EQ(playlists->sortedPlaylistCount(db), 6);
        EXPECT_EQ(playlists->sortedPlaylist(2, db), zoo);
        EXPECT_EQ(playlists->indexOfSortedPlaylist(b, db), 4);
    });
}

TEST_F(PlaylistLibraryTest, NoPlaylistsGiveAnEmptyListAndTheFilterDoesNotApply) {
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    const auto playlists = std::make_shared<LXPlaylistLibrary>(library);
    // With no playlists the list is empty, not an error.
    EXPECT_TRUE(sorted(*library, *playlists).empty());

    NotificationLog log(library.get(), {LXLibraryChanged()});
    const std::int64_t mix = addPlaylist("Mix");
    ASSERT_TRUE(waitFor(log, LXLibraryChanged()));
    // A filter that matches nothing still leaves Mix listed.
    library->setFilter("nothing matches this");
    settle(*library);
    EXPECT_EQ(sorted(*library, *playlists), (std::vector<std::int64_t>{mix}));
}

TEST_F(PlaylistLibraryTest, OnlyChangesOfPlaylistsRebuildTheList) {
    addPlaylist("Mix");
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    const auto playlists = std::make_shared<LXPlaylistLibrary>(library);
    settle(*library);
    // playlist comes last, and each case marks again, so every case starts from a marked table.
    const std::vector<std::tuple<std::string, bool>> cases{
        {"playlist_entry", false}, {"track", false}, {"smart_playlist", false}, {"playlist", true}};
    for (const auto &[table, rebuilds] : cases) {
        SCOPED_TRACE(table);
        mark(*library, "sorted_playlist");
        postCollectionChanges(*library, {{table, {{RowChangeType::insert, {1}}}}});
        // A rebuild removes the mark; changes of the other tables leave it.
        EXPECT_EQ(isMarked(*library, "sorted_playlist"), !rebuilds);
    }
}

// A table that takes the index's name makes the rebuild fail after the old table was dropped.
TEST_F(PlaylistLibraryTest, AFailedRebuildRollsBackAndKeepsThePreviousTable) {
    addPlaylist("Mix");
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    const auto playlists = std::make_shared<LXPlaylistLibrary>(library);
    settle(*library);
    mark(*library, "sorted_playlist");
    // Replacing the index with a table of its name makes the rebuild's index creation fail.
    onLibrary(*library, [](Database &db) {
        db.execute("DROP INDEX sorted_playlist_playlist_index;");
        db.execute("CREATE TABLE sorted_playlist_playlist_index (x);");
    });
    oslog::CaptureSink sink;
    postCollectionChanges(*library, {{"playlist", {{RowChangeType::update, {1}}}}});
    // The mark survives and the list still has two rows, Mix and -1, because the failed rebuild
    // rolled back.
    EXPECT_TRUE(isMarked(*library, "sorted_playlist"));
    EXPECT_EQ(sorted(*library, *playlists).size(), 2u);
    ASSERT_FALSE(sink.messages().empty());
    EXPECT_NE(sink.messages()[0].find("Error creating sorted playlist table: "), std::string::npos);
}

TEST_F(PlaylistLibraryTest, AChangeWithoutChangeInfoOnlyLogs) {
    addPlaylist("Mix");
    const std::shared_ptr<LXLibrary> library = makeLibrary();
    const auto playlists = std::make_shared<LXPlaylistLibrary>(library);
    settle(*library);
    mark(*library, "sorted_playlist");
    oslog::CaptureSink sink;
    // Posted without userInfo, the notification carries no change info: nothing rebuilds and
    // exactly one error is logged.
    foundation::NotificationCenter::defaultCenter().post(LXLibraryProcessCollectionChanges(), library.get());
    library->dispatchGroup()->wait();
    EXPECT_TRUE(isMarked(*library, "sorted_playlist"));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_NE(sink.messages()[0].find("Missing userInfo dictionary in LXLibraryProcessCollectionChanges notification"),
              std::string::npos);
}
