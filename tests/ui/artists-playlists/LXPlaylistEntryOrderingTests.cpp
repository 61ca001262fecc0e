/*
 * Tests playlist reordering in two layers: pure ordering functions on lists of entry ids written
 * as letters, then the database writes through a fixture that makes one playlist and eight tracks.
 * playlistDropAnchor turns the row a drop lands on into the id of the entry that should follow the
 * moved or inserted block, or no id for the end. playlistOrderWithBlockMoved, movePlaylistEntries
 * and insertPlaylistEntries take that anchor. The write tests read the playlist back ordered by
 * position then id, and a temporary trigger counts position updates so a test can check how many
 * rows were rewritten.
 */
#include "ui/artists-playlists/LXPlaylistEntryOrdering.h"

#include "tests/library/support/LibraryFixture.h"

#include "library/LXLibraryUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>

using vantordb::Database;

namespace {

using IDs = std::vector<std::int64_t>;

// Letters stand for entries: A is 1, B is 2 and so on.
IDs entries(const std::string &letters) {
    IDs ids;
    for (const char letter : letters) {
        // Maps 'C' to 'C' - 'A' + 1 = 3, so ids start at 1 as database row ids do.
        ids.push_back(letter - 'A' + 1);
    }
    return ids;
}

// Inverse of entries, so a resulting order can be compared as a short string; id 26 comes back as
// 'Z'.
std::string letters(const IDs &ids) {
    std::string text;
    for (const std::int64_t id : ids) {
        text += static_cast<char>('A' + id - 1);
    }
    return text;
}

} // namespace

TEST(PlaylistEntryOrdering, DraggedRowsMoveAsOneBlockBeforeTheFirstUndraggedRowAtTheDrop) {
    struct Case {
        std::string shown;
        std::string dragged;
        std::size_t row;
        std::string expected;
    };
    // Trace of the first case: row 4 shows E, which is not dragged, so E is the anchor and A B go
    // right before it, giving CDABE. In BC at row 1, B is dragged, so the anchor moves on past C
    // to D.
    const std::vector<Case> cases = {
        {"ABCDE", "AB", 4, "CDABE"},
        {"ABCDE", "DE", 1, "ADEBC"},
        {"ABCDE", "AE", 2, "BAECD"},
        // In place, on its own row and just below it.
        {"ABCDE", "C", 2, "ABCDE"},
        {"ABCDE", "C", 3, "ABCDE"},
        // After the last row, and above a row that is itself dragged.
        {"ABCDE", "B", 5, "ACDEB"},
        {"ABCDE", "BC", 1, "ABCDE"},
        {"ABCDE", "BD", 2, "ABDCE"},
        // Dragged in another order than shown: the block keeps the playlist's order.
        {"ABCDE", "EA", 2, "BAECD"},
    };
    for (const Case &c : cases) {
        const IDs shown = entries(c.shown);
        const IDs dragged = entries(c.dragged);
        const std::optional<std::int64_t> anchor = playlistDropAnchor(shown, c.row, dragged);
        EXPECT_EQ(letters(playlistOrderWithBlockMoved(shown, dragged, anchor)), c.expected)
            << c.dragged << " above row " << c.row;
    }
    // A row past the end of a three-entry list gives no anchor, which means the block goes last.
    EXPECT_EQ(playlistDropAnchor(entries("ABC"), 7), std::nullopt);
    // Entries no longer in the playlist are left out; a gone anchor puts the block at the end.
    EXPECT_EQ(letters(playlistOrderWithBlockMoved(entries("ABCD"), entries("BZ"), 26)), "ACDB");
}

class PlaylistEntryWritesTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        // The trigger is created after the tracks are inserted. Later entry inserts are not
        // updates, so only rewritten positions raise the counter.
        write([&](Database &db) {
            playlist = *makeNewPlaylist(db);
            for (int index = 0; index < 8; ++index) {
                tracks.push_back(insertTrack(db, {.url = "file:///t" + std::to_string(index)}));
            }
            db.execute("CREATE TEMP TABLE updates (n INTEGER);");
            db.execute("INSERT INTO updates VALUES (0);");
            // Fires once per updated row of main.playlist_entry whose position column is in the
            // UPDATE. updates() reads this count.
            db.execute("CREATE TEMP TRIGGER count_updates AFTER UPDATE OF position ON main.playlist_entry "
                       "BEGIN UPDATE updates SET n = n + 1; END;");
        });
    }

    // Entries at the given positions, their tracks taken in turn; answers their ids.
    IDs addEntries(const std::vector<std::int64_t> &positions) {
        IDs ids;
        write([&](Database &db) {
            for (std::size_t index = 0; index < positions.size(); ++index) {
                const std::shared_ptr<vantordb::Statement> insert =
                    db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (?1, ?2, ?3);");
                // Tracks are reused in turn via index modulo eight, so more than eight entries may
                // share a track.
                insert->bind(tracks[index % tracks.size()], 1).bind(positions[index], 2).bind(playlist, 3);
                insert->execute();
                // The new row's id is what the tests compare orders by, not the track.
                ids.push_back(*db.lastInsertRowid());
            }
        });
        return ids;
    }

    // The playlist by position, then id, and the positions in that order.
    std::pair<IDs, IDs> order() {
        return sync([&](Database &db) {
            std::pair<IDs, IDs> result;
            const std::shared_ptr<vantordb::Statement> select =
                db.prepare("SELECT id, position FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position, id;");
            select->bind(playlist, 1);
            select->results([&](const vantordb::Row &row) {
                result.first.push_back(row.value<std::int64_t>(0));
                result.second.push_back(row.value<std::int64_t>(1));
            });
            return result;
        });
    }

    std::int64_t updates() {
        return sync([](Database &db) { return count(db, "SELECT n FROM updates;"); });
    }

    // For m = 3 this gives {1, 2, 3}, the numbering every write is expected to leave behind.
    static IDs oneToM(std::size_t m) {
        IDs positions(m);
        std::iota(positions.begin(), positions.end(), 1);
        return positions;
    }

    std::int64_t playlist = 0;
    IDs tracks;
};

// Drops aim at the entry shown at the row, whatever positions the playlist holds.
TEST_F(PlaylistEntryWritesTest, TracksDroppedAboveARowLandRightAboveItsEntry) {
    struct Case {
        std::vector<std::int64_t> positions;
        std::size_t row;
        std::size_t expectedIndex;
    };
    // Trace of {9, 4, 4}: ids 1, 2, 3 read back as 2, 3, 1. Row 2 shows id 1, so the two new
    // entries must sit at index 2, just before it.
    const std::vector<Case> cases = {
        {{1, 2, 3}, 0, 0}, {{1, 2, 3}, 3, 3}, {{1, 3, 4, 5}, 1, 1}, {{1, 3, 4, 5}, 3, 3}, {{0, 1, 2}, 0, 0},
        {{0, 1, 2}, 1, 1}, {{2, 2, 2}, 1, 1}, {{9, 4, 4}, 2, 2},    {{5, 1, 3}, 1, 1},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty playlist so the previous case's entries do not shift the
        // rows.
        write([&](Database &db) { db.execute("DELETE FROM playlist_entry;"); });
        addEntries(c.positions);
        const IDs before = order().first;
        IDs added;
        write([&](Database &db) {
            // The anchor is taken from the order as read, not from stored positions, which may
            // have gaps, duplicates or 0.
            added = insertPlaylistEntries(playlist, {tracks[6], tracks[7]}, playlistDropAnchor(before, c.row), db);
        });
        IDs expected = before;
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(c.expectedIndex), added.begin(), added.end());
        const auto [after, positions] = order();
        EXPECT_EQ(after, expected) << "row " << c.row;
        // Whatever positions the case began with, the whole playlist is renumbered 1 to n + 2.
        EXPECT_EQ(positions, oneToM(before.size() + 2)) << "row " << c.row;
    }
}

TEST_F(PlaylistEntryWritesTest, OnlyPositionsThatChangeAreWritten) {
    const IDs ids = addEntries({1, 2, 3, 4, 5});
    // C dropped above D is already where it was, so no position may be rewritten.
    write([&](Database &db) { movePlaylistEntries(playlist, {ids[2]}, ids[3], db); });
    EXPECT_EQ(updates(), 0);
    EXPECT_EQ(order().first, ids);

    // Appending with no anchor gives the new entry position 6 and leaves positions 1 to 5
    // untouched.
    write([&](Database &db) { insertPlaylistEntries(playlist, {tracks[0]}, std::nullopt, db); });
    EXPECT_EQ(updates(), 0);
    write([&](Database &db) { movePlaylistEntries(playlist, {ids[4]}, ids[3], db); });
    // E moves above D: E goes 5 to 4 and D goes 4 to 5, two updates. The appended entry stays at
    // 6.
    EXPECT_EQ(updates(), 2);
}

// Random playlists with duplicate positions, gaps, position 0, hidden entries and entries deleted during
// the drag: every entry stays exactly once, numbered 1 to M; the hidden and the undragged entries keep
// their order; the dragged ones form one run right before the anchor, or at the end.
TEST_F(PlaylistEntryWritesTest, RandomReordersAndInsertsKeepEveryEntryOnceAndInOrder) {
    // A fixed seed makes each of the 60 rounds repeat the same way, so a failure can be
    // reproduced.
    std::mt19937 random(20261213);
    for (int round = 0; round < 60; ++round) {
        write([&](Database &db) { db.execute("DELETE FROM playlist_entry;"); });
        std::uniform_int_distribution<int> sizes(1, 12);
        std::vector<std::int64_t> positions(static_cast<std::size_t>(sizes(random)));
        // Values 0 to 6 across up to 12 entries give duplicates, gaps and position 0.
        std::uniform_int_distribution<std::int64_t> values(0, 6);
        for (auto &position : positions) {
            position = values(random);
        }
        addEntries(positions);
        const IDs before = order().first;
        IDs shown;
        for (const std::int64_t id : before) {
            // About one entry in four is left out of the shown list, standing for entries hidden
            // from view.
            if (random() % 4 != 0) {
                shown.push_back(id);
            }
        }
        IDs dragged;
        for (const std::int64_t id : shown) {
            if (random() % 3 == 0) {
                dragged.push_back(id);
            }
        }
        // A row equal to shown.size() drops below the last shown entry.
        const std::size_t row = random() % (shown.size() + 1);
        const std::optional<std::int64_t> anchor = playlistDropAnchor(shown, row, dragged);
        const bool inserting = round % 2 == 1;
        IDs gone;
        // The anchor was computed first. Deleting a dragged entry now stands for one removed while
        // the drag was under way.
        if (!dragged.empty() && random() % 3 == 0) {
            gone.push_back(dragged.back());
            write([&](Database &db) {
                db.execute("DELETE FROM playlist_entry WHERE id = " + std::to_string(gone.back()) + ";");
            });
        }

        IDs block;
        write([&](Database &db) {
            if (inserting) {
                // The same track appears twice in the insert, so duplicate tracks in one drop are
                // covered.
                block = insertPlaylistEntries(playlist, {tracks[1], tracks[2], tracks[1]}, anchor, db);
            } else {
                movePlaylistEntries(playlist, dragged, anchor, db);
                // The expected block follows the playlist's order, not the order of dragged, and
                // leaves out the deleted entry.
                for (const std::int64_t id : before) {
                    const bool isDragged = std::find(dragged.begin(), dragged.end(), id) != dragged.end();
                    const bool isGone = std::find(gone.begin(), gone.end(), id) != gone.end();
                    if (isDragged && !isGone) {
                        block.push_back(id);
                    }
                }
            }
        });

        const auto [after, afterPositions] = order();
        SCOPED_TRACE("round " + std::to_string(round));
        // Positions must come back as exactly 1 to M with no gaps or repeats.
        EXPECT_EQ(afterPositions, oneToM(after.size()));
        // A set the same size as the list shows no entry appears twice.
        EXPECT_EQ(std::set<std::int64_t>(after.begin(), after.end()).size(), after.size());
        IDs rest;
        for (const std::int64_t id : after) {
            if (std::find(block.begin(), block.end(), id) == block.end()) {
                rest.push_back(id);
            }
        }
        IDs expectedRest;
        for (const std::int64_t id : before) {
            const bool moved = std::find(block.begin(), block.end(), id) != block.end();
            const bool isGone = std::find(gone.begin(), gone.end(), id) != gone.end();
            if (!moved && !isGone) {
                expectedRest.push_back(id);
            }
        }
        EXPECT_EQ(rest, expectedRest);
        if (block.empty()) {
            continue;
        }
        // std::search finds the block only if all of it sits in one contiguous run in the given
        // order.
        const auto start = std::search(after.begin(), after.end(), block.begin(), block.end());
        ASSERT_NE(start, after.end()) << "the block is not one run";
        const auto next = start + static_cast<std::ptrdiff_t>(block.size());
        // When the anchor still exists the block must end right before it. Otherwise the block
        // must be last.
        if (anchor && std::find(after.begin(), after.end(), *anchor) != after.end()) {
            ASSERT_NE(next, after.end());
            EXPECT_EQ(*next, *anchor);
        } else {
            EXPECT_EQ(next, after.end());
        }
    }
}
