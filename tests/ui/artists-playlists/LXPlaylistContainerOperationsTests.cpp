/*
 * Checks two playlist-container helpers over the source fixture's library.
 * playlistTracksPassingFilter lists a playlist's tracks by entry position, then entry id, and
 * leaves out tracks the library's filter hides. removePlaylistContainers deletes only the
 * containers named by kind and id, together with their entries, and leaves the tracks in place.
 */
#include "ui/artists-playlists/LXPlaylistContainerOperations.h"

#include "tests/library/sources/SourceFixture.h"

#include <gtest/gtest.h>

namespace {

using PlaylistContainerOperationsTest = SourceTest;

TEST_F(PlaylistContainerOperationsTest, ADraggedPlaylistCarriesItsOwnTracksThatPassTheFilter) {
    // Runs the query on the library's database through onLibrary and returns track ids with
    // duplicates kept.
    const auto tracks = [&](std::int64_t playlist) {
        return onLibrary(*library, [&](vantordb::Database &db) { return playlistTracksPassingFilter(playlist, db); });
    };
    // Playlist 1 by position: a1 (0), b1 (1), a1 (2), c2 (3); playlist 2: a2.
    EXPECT_EQ(tracks(1), (std::vector<std::int64_t>{a1, b1, a1, c2}));
    EXPECT_EQ(tracks(2), std::vector<std::int64_t>{a2});
    // Equal positions list by entry id.
    write([&](vantordb::Database &db) { db.execute("UPDATE playlist_entry SET position = 5 WHERE playlist_id = 1;"); });
    // With every position at 5 the entry id alone decides the order, and c2's entry sorts first.
    EXPECT_EQ(tracks(1), (std::vector<std::int64_t>{c2, a1, b1, a1}));
    // c2 is Dan's: the filter leaves it out.
    library->setFilter("Ann");
    settle(*library);
    EXPECT_EQ(tracks(1), (std::vector<std::int64_t>{a1, b1, a1}));
}

TEST_F(PlaylistContainerOperationsTest, ContainersAreRemovedByTheirIdsAndNothingElse) {
    write([&](vantordb::Database &db) { db.execute("INSERT INTO playlist (id, title) VALUES (3, 'Three');"); });
    // The kind matters as well as the id: smart playlist 2 goes while plain playlist 2 stays, and
    // plain playlist 3, added just above, goes too.
    removePlaylistContainers(*collection, {LXPlaylistContainer::playlist(1), LXPlaylistContainer::smartPlaylist(2),
                                           LXPlaylistContainer::playlist(3)});
    drainCollection();
    const auto column = [&](const std::string &sql) {
        return sync([&](vantordb::Database &db) { return db.prepare(sql)->column<std::int64_t>(0); });
    };
    EXPECT_EQ(column("SELECT id FROM playlist ORDER BY id;"), std::vector<std::int64_t>{2});
    EXPECT_EQ(column("SELECT id FROM smart_playlist ORDER BY id;"), std::vector<std::int64_t>{1});
    // One entry is left, playlist 2's, while all nine tracks remain.
    EXPECT_EQ(column("SELECT count(*) FROM playlist_entry;"), std::vector<std::int64_t>{1});
    EXPECT_EQ(column("SELECT count(*) FROM track;"), std::vector<std::int64_t>{9});
}

} // namespace
