/*
 * Tests the commands that put an artist's tracks or the selection's tracks into a playlist. They
 * run inside a collection transaction and read the window library's tables. The fixture adds three
 * Zed tracks on albums B and A and one Amy track, opens the library, and looks up both artist ids.
 * Each test runs a command and reads the playlist back by position. Tracks are ordered by the
 * window's artist sort, then album, disc and number, and appended tracks start after the
 * playlist's last position.
 */
#include "tests/ui/artists-playlists/LXArtistBrowserFixture.h"

#include "ui/artists-playlists/LXArtistCommandData.h"

#include "library/LXArtistSortOrder.h"

#include <gtest/gtest.h>

using vantordb::Database;
using Entries = std::vector<std::pair<std::int64_t, std::int64_t>>;

class LXArtistCommandDataTest : public ArtistBrowserTest {
protected:
    void SetUp() override {
        ArtistBrowserTest::SetUp();
        // Zed's tracks are added out of order (two before one, album B before A), so any order in
        // the results must come from sorting. The trailing numbers are duration 1, disc 1 and the
        // track number.
        zed2 = addArtistTrack({{.url = "file:///z2", .title = "Two", .artist = "Zed", .albumTitle = "B"}, 1, 1, 2});
        zed1 = addArtistTrack({{.url = "file:///z1", .title = "One", .artist = "Zed", .albumTitle = "B"}, 1, 1, 1});
        zedA = addArtistTrack({{.url = "file:///za", .title = "Aa", .artist = "Zed", .albumTitle = "A"}, 1, 1, 1});
        amy1 = addArtistTrack({{.url = "file:///a1", .title = "Amy", .artist = "Amy", .albumTitle = "C"}, 1, 1, 1});
        openLibrary();
        zed = artistOf(zed1);
        amy = artistOf(amy1);
    }

    template <typename Body>
    void transact(Body &&body) {
        // Runs the body on the collection's connection and waits for it to finish.
        collection->performSynchronousTransaction([&](Database &db) { return body(db); });
    }

    std::int64_t onlyPlaylist() {
        // max(id) is the newest playlist, which is the one a create command just made.
        return sync([](Database &db) { return count(db, "SELECT max(id) FROM playlist;"); });
    }

    void selectInOrder(const std::vector<std::int64_t> &tracks) {
        // The order given here is the order of the selection table, which the selected-track
        // commands follow.
        library->selectTracks(tracks);
        settle(*library);
    }

    std::int64_t zed1 = 0, zed2 = 0, zedA = 0, amy1 = 0, zed = 0, amy = 0;
};

TEST_F(LXArtistCommandDataTest, ArtistsGoIntoAPlaylistInTheWindowsArtistOrderThenByAlbumDiscAndNumber) {
    // Artists are passed as {zed, amy}, yet Amy comes first, following the window's sort. Within
    // Zed, album A comes before B, then number 1 before 2.
    transact([&](Database &db) { return createPlaylistWithArtists(db, library->shortIdentifier, {zed, amy}); });
    const std::int64_t created = onlyPlaylist();
    EXPECT_EQ(playlistEntries(created), (Entries{{1, amy1}, {2, zedA}, {3, zed1}, {4, zed2}}));

    // Descending by name puts Zed's tracks before Amy's.
    library->setArtistSortOrder({LXArtistSortColumn::name, false});
    settle(*library);
    const std::int64_t seven = makePlaylist("Seven");
    write([&](Database &db) {
        db.execute("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (?1, 7, ?2);",
                   {vantordb::DatabaseValue(amy1), vantordb::DatabaseValue(seven)});
    });
    transact([&](Database &db) { return addArtistsToPlaylist(db, library->shortIdentifier, seven, {amy, zed}); });
    // Entries are appended after the existing position 7. amy1 appears twice, so duplicates are
    // kept.
    EXPECT_EQ(playlistEntries(seven), (Entries{{7, amy1}, {8, zedA}, {9, zed1}, {10, zed2}, {11, amy1}}));
}

TEST_F(LXArtistCommandDataTest, OneArtistsTracksFollowTheFilterAndTheLastPosition) {
    // The filter "Two" leaves only zed2 in the filtered collection. Zed contributes just that
    // track, and Amy has nothing to drag.
    library->setFilter("Two");
    settle(*library);
    const std::int64_t playlist = makePlaylist("P");
    transact([&](Database &db) { return insertArtistTracksIntoPlaylist(db, library->shortIdentifier, playlist, zed); });
    EXPECT_EQ(playlistEntries(playlist), (Entries{{1, zed2}}));
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return artistTracksForDrag(db, zed); }),
              std::vector<std::int64_t>({zed2}));
    EXPECT_TRUE(onLibrary(*library, [&](Database &db) { return artistTracksForDrag(db, amy); }).empty());

    library->setFilter(std::nullopt);
    settle(*library);
    transact([&](Database &db) { return insertArtistTracksIntoPlaylist(db, library->shortIdentifier, playlist, zed); });
    // With the filter cleared, all three Zed tracks follow position 1, and zed2 is added a second
    // time.
    EXPECT_EQ(playlistEntries(playlist), (Entries{{1, zed2}, {2, zedA}, {3, zed1}, {4, zed2}}));
    EXPECT_EQ(onLibrary(*library, [&](Database &db) { return artistTracksForDrag(db, zed); }),
              std::vector<std::int64_t>({zedA, zed1, zed2}));
}

TEST_F(LXArtistCommandDataTest, SelectedTracksGoIntoAPlaylistInTheSelectionTablesOrder) {
    selectInOrder({zed2, amy1, zed1});
    // The playlist keeps the selection table's order, zed2, amy1, zed1, not the sort order.
    transact([&](Database &db) { return createPlaylistWithSelectedTracks(db, library->shortIdentifier); });
    const std::int64_t created = onlyPlaylist();
    EXPECT_EQ(playlistEntries(created), (Entries{{1, zed2}, {2, amy1}, {3, zed1}}));

    selectInOrder({zedA, amy1});
    transact([&](Database &db) { return addSelectedTracksToPlaylist(db, library->shortIdentifier, created); });
    EXPECT_EQ(playlistEntries(created), (Entries{{1, zed2}, {2, amy1}, {3, zed1}, {4, zedA}, {5, amy1}}));

    const std::int64_t empty = makePlaylist("Empty");
    // In an empty playlist the first entry takes position 1.
    transact([&](Database &db) { return addTrackToPlaylist(db, zed1, empty); });
    EXPECT_EQ(playlistEntries(empty), (Entries{{1, zed1}}));
}

TEST_F(LXArtistCommandDataTest, SubqueriesNameTheWindowsTables) {
    // The window's shortIdentifier is quoted and used as the schema name of its tables.
    const std::string schema = "\"" + library->shortIdentifier + "\"";
    EXPECT_EQ(selectedArtistsTrackIDsSQL(library->shortIdentifier, {3, 12}),
              "SELECT track_id FROM " + schema + ".filtered_collection WHERE artist_id IN (3,12)");
    // An empty artist list yields an empty string, not an IN clause with nothing in it.
    EXPECT_EQ(selectedArtistsTrackIDsSQL(library->shortIdentifier, {}), "");
    EXPECT_EQ(clickedArtistTrackIDsSQL(library->shortIdentifier, 5),
              "SELECT track_id FROM " + schema + ".filtered_collection WHERE artist_id = 5");
    EXPECT_EQ(selectedTracksSQLFragment(library->shortIdentifier), "SELECT track_id FROM " + schema + ".selection");
    // They run on the collection's connection.
    EXPECT_EQ(sync([&](Database &db) {
                  return db
                      .prepare("SELECT count(*) FROM track WHERE id IN (" +
                               selectedArtistsTrackIDsSQL(library->shortIdentifier, {zed}) + ");")
                      ->front<std::int64_t>();
              }),
              3);
}
