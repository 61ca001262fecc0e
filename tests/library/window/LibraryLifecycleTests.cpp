/*
 * Tests the life of per-window LXLibrary objects built on one shared LXCollection. Creating a
 * library gives it its own working database under a short identifier, and its connection sees its
 * own tables plus the attached collection. The collection sees each window's tables under that
 * window's short identifier. Destroying a library must detach that schema and remove its working
 * files, even with work still queued. Further tests cover a path with a quote, an unopened
 * collection, the player-controller factory, and sub-libraries that must not keep the library
 * alive.
 */
#include "library/LXAlbumLibrary.h"
#include "library/LXArtistLibrary.h"
#include "library/LXPlaylistLibrary.h"
#include "library/LXTrackLibrary.h"
#include "tests/library/window/WindowFixture.h"

#include <algorithm>

using vantordb::Database;

namespace {

// True when name appears anywhere in names, found by a linear search.
bool contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Reads the table names of the main schema of the library's own connection, sorted by name,
// synchronously on its queue; main there is the window's working file, not the collection.
std::vector<std::string> tables(LXLibrary &library) {
    return library.databaseQueue()->sync([](Database &db) {
        return db.prepare("SELECT name FROM main.sqlite_schema WHERE type = 'table' ORDER BY name;")
            ->column<std::string>(0);
    });
}

} // namespace

TEST_F(WindowLibraryTest, TwoWindowsAttachTheirOwnWorkingFilesAndSeeOnlyTheirOwnTables) {
    const std::int64_t track = addTrack({.url = "file:///a.flac", .title = "A"});
    std::shared_ptr<LXLibrary> first = LXLibrary::create(collection);
    std::shared_ptr<LXLibrary> second = LXLibrary::create(collection);

    // Two libraries on the same collection must never share a short identifier.
    EXPECT_NE(first->shortIdentifier, second->shortIdentifier);
    EXPECT_EQ(first->shortIdentifier.size(), 12u);
    // The short identifier is the UUID string's final dash-separated group, which in the standard
    // textual form is 12 characters, matching the size check above.
    EXPECT_TRUE(first->identifier.uuidString().ends_with("-" + first->shortIdentifier));
    // The queue label ends with the short identifier, so each window's queue can be told apart.
    EXPECT_EQ(first->databaseQueue()->queue()->label(), "org.lyrafon.Lyrafon.Library." + first->shortIdentifier);
    EXPECT_EQ(first->playerController(), nullptr);

    // Creation returns before its tasks have run, but the queue runs them before any later work.
    EXPECT_EQ(tables(*first), (std::vector<std::string>{"filtered_collection", "selection"}));
    // The filtered table already holds the one track, so the initial build ran before this read.
    EXPECT_EQ(filteredTracks(*first), std::vector<std::int64_t>{track});
    // The working file is main and the collection is attached after it, in that order by seq.
    EXPECT_EQ((std::vector<std::string>{"main", "collection"}), first->databaseQueue()->sync([](Database &db) {
        return db.prepare("SELECT name FROM pragma_database_list ORDER BY seq;")->column<std::string>(0);
    }));

    const std::vector<std::string> schemas = collectionSchemas();
    // From the collection's side, each library's working file is attached under its short
    // identifier.
    EXPECT_TRUE(contains(schemas, first->shortIdentifier));
    EXPECT_TRUE(contains(schemas, second->shortIdentifier));
    // Requires at least one working file per library and allows more.
    EXPECT_EQ(workingFiles().size() >= 2, true);
    // The working file is named by the full UUID string inside the working folder.
    EXPECT_TRUE(std::filesystem::exists(workingFolder() / first->identifier.uuidString()));

    // The collection reads each window's selection under that window's name only.
    first->selectTracks({track});
    settle(*first);
    // The collection sees each window's working tables under that window's name.
    settle(*second);
    // Reads a window's working tables through the collection's connection, qualifying
    // sqlite_schema with the short identifier quoted as an identifier.
    const auto tablesThrough = [&](const LXLibrary &library) {
        return sync([&](Database &db) {
            return db
                .prepare("SELECT name FROM \"" + library.shortIdentifier +
                         "\".sqlite_schema WHERE type = 'table' ORDER BY name;")
                ->column<std::string>(0);
        });
    };
    EXPECT_EQ(tablesThrough(*first), (std::vector<std::string>{"filtered_collection", "selection"}));
    EXPECT_EQ(tablesThrough(*second), (std::vector<std::string>{"filtered_collection", "selection"}));
    // Counts a window's selection rows through the collection: after selecting one track in first,
    // first gives 1 and second gives 0.
    const auto selectedThrough = [&](const LXLibrary &library) {
        return sync([&](Database &db) {
            return count(db, "SELECT count(*) FROM \"" + library.shortIdentifier + "\".selection;");
        });
    };
    EXPECT_EQ(selectedThrough(*first), 1);
    EXPECT_EQ(selectedThrough(*second), 0);
    EXPECT_EQ(second->selectedTracks(), std::vector<std::int64_t>{});
    // The second library's connection has not attached the first's working file, so naming that
    // schema there must fail with an SQLite error.
    EXPECT_THROW(onLibrary(*second,
                           [&](Database &db) {
                               count(db, "SELECT count(*) FROM \"" + first->shortIdentifier + "\".selection;");
                           }),
                 vantordb::SQLiteError);

    // Copied before the reset, since first is null afterwards.
    const std::string firstName = first->identifier.uuidString();
    const std::string firstSchema = first->shortIdentifier;
    // Dropping the only reference must, by the time reset returns, detach the schema and remove
    // every working file whose name starts with the full UUID.
    first.reset();
    EXPECT_FALSE(contains(collectionSchemas(), firstSchema));
    EXPECT_TRUE(contains(collectionSchemas(), second->shortIdentifier));
    for (const std::string &name : workingFiles()) {
        EXPECT_FALSE(name.starts_with(firstName)) << name;
    }
}

// SQLite attaches at most ten databases to a connection: a window whose library lived on would keep its
// schema attached and, after ten, no window could open.
TEST_F(WindowLibraryTest, TwelveLibrariesMadeAndDestroyedInTurnAllAttachAndLeaveNoFiles) {
    addTrack({.url = "file:///a.flac", .title = "A"});
    // Twelve rounds exceed the ten-attachment limit, so one leaked attachment would make a later
    // creation throw.
    for (int round = 0; round < 12; ++round) {
        std::shared_ptr<LXLibrary> library;
        // ASSERT stops the test at the first failed creation and names its round.
        ASSERT_NO_THROW(library = LXLibrary::create(collection)) << "round " << round;
        // Work still queued when the window closes must not keep the library alive.
        library->setFilter("A");
        library->selectTracks({1});
        library->setTrackSortOrder({LXTrackSortColumn::title, false});
        library->deleteAlbums({12345});
        // The weak pointer observes destruction without keeping the library alive.
        const std::weak_ptr<LXLibrary> weakLibrary = library;
        library.reset();
        // Expired right after reset means none of the four queued calls above holds a strong
        // reference.
        EXPECT_TRUE(weakLibrary.expired()) << "round " << round;
        // Only main remains attached to the collection once the library is gone.
        EXPECT_EQ(collectionSchemas(), (std::vector<std::string>{"main"})) << "round " << round;
        drainCollection();
        EXPECT_EQ(workingFiles(), std::vector<std::string>{}) << "round " << round;
    }
    // Pumps the main queue for up to ten seconds so work posted there by the rounds finishes
    // before the final check.
    dispatch::runMainQueueUntilIdle(dispatch::DispatchTimeInterval::seconds(10));
    // The single track survives all twelve rounds of filtering, selecting, sorting and album
    // deletion.
    EXPECT_EQ(allTracks().size(), 1u);
}

TEST_F(WindowLibraryTest, ACollectionPathWithASingleQuoteAttaches) {
    auto quoted = std::make_shared<LXCollection>();
    // The file name contains an apostrophe, which attaching by path must quote.
    quoted->open(directory.url("Bob's Library.sqlite"));
    std::shared_ptr<LXLibrary> library = LXLibrary::create(quoted);
    // An empty collection builds an empty filtered list.
    EXPECT_EQ(filteredTracks(*library), std::vector<std::int64_t>{});
    library.reset();
    EXPECT_EQ(workingFiles(), std::vector<std::string>{});
}

TEST_F(WindowLibraryTest, ALibraryOnAnUnopenedCollectionFailsAndLeavesNothing) {
    auto unopened = std::make_shared<LXCollection>();
    // Creation must throw and leave no working file behind.
    EXPECT_ANY_THROW(LXLibrary::create(unopened));
    EXPECT_EQ(workingFiles(), std::vector<std::string>{});
}

TEST_F(WindowLibraryTest, TheInstalledFactoryMakesThePlayerControllerWithTheLibrary) {
    std::weak_ptr<LXLibrary> handed;
    // The factory keeps only a weak pointer to the library it is handed and returns a null
    // controller.
    LXLibrary::setPlayerControllerFactory([&](const std::shared_ptr<LXLibrary> &library) {
        handed = library;
        return std::shared_ptr<LXPlayerController>();
    });
    std::shared_ptr<LXLibrary> library = LXLibrary::create(collection);
    // The factory is set on the class, so it is cleared before other tests run.
    LXLibrary::setPlayerControllerFactory(nullptr);
    // The factory received the very object that create returned.
    EXPECT_EQ(handed.lock(), library);
}

TEST_F(WindowLibraryTest, SubLibrariesAreMadeOnceAndDoNotKeepTheLibraryAlive) {
    std::shared_ptr<LXLibrary> library = LXLibrary::create(collection);
    const std::shared_ptr<LXTrackLibrary> tracks = library->trackLibrary();
    ASSERT_NE(tracks, nullptr);
    // A second call returns the same pointer, so each sub-library is made once.
    EXPECT_EQ(library->trackLibrary(), tracks);
    ASSERT_NE(library->albumLibrary(), nullptr);
    EXPECT_EQ(library->albumLibrary(), library->albumLibrary());
    ASSERT_NE(library->artistLibrary(), nullptr);
    ASSERT_NE(library->playlistLibrary(), nullptr);

    const std::weak_ptr<LXLibrary> weakLibrary = library;
    library.reset();
    // Expiry shows the four sub-libraries hold no strong reference back to the library.
    EXPECT_TRUE(weakLibrary.expired());
    drainCollection();
}
