#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vantordb {
class Database;
}

// Where drops put a playlist's entries. A drop names an anchor, an entry that the dropped entries go
// before, rather than a row or a position: rows hide the entries that the window's filter leaves out, and
// positions may start at 0, have gaps or repeat. The writes read the whole playlist, entries by position
// then id, place the block, and number the playlist 1 to M, writing only the positions that change.

// The anchor of a drop above `row` of the shown entries: the first shown entry at or after that row that
// is not itself dropped; none when the drop lands after every such entry.
std::optional<std::int64_t> playlistDropAnchor(const std::vector<std::int64_t> &shownEntries, std::size_t row,
                                               const std::vector<std::int64_t> &droppedEntries = {});

// The playlist's order with `block` (entries of `entries`, in their order there; others are ignored)
// taken out and put back as one run before `anchor`, or at the end when the anchor is absent or moved.
std::vector<std::int64_t> playlistOrderWithBlockMoved(const std::vector<std::int64_t> &entries,
                                                      const std::vector<std::int64_t> &block,
                                                      std::optional<std::int64_t> anchor);

// In the caller's transaction on the collection's connection. Moves the dragged entries that are still in
// the playlist, as one run in their playlist order, before the anchor.
void movePlaylistEntries(std::int64_t playlist, const std::vector<std::int64_t> &draggedEntries,
                         std::optional<std::int64_t> anchor, vantordb::Database &db);
// Adds one entry per track, in the given order, before the anchor (at the end without one or when it has
// gone). Answers the new entries' ids.
std::vector<std::int64_t> insertPlaylistEntries(std::int64_t playlist, const std::vector<std::int64_t> &tracks,
                                                std::optional<std::int64_t> anchor, vantordb::Database &db);
