#include "ui/artists-playlists/LXPlaylistEntryOrdering.h"

#include "database/Database.h"
#include "database/Statement.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

using vantordb::Database;
using vantordb::Statement;

namespace {

struct Entry {
    std::int64_t id;
    std::int64_t position;
};

bool byPositionThenID(const Entry &a, const Entry &b) {
    return a.position != b.position ? a.position < b.position : a.id < b.id;
}

// The playlist's entries by position, then id. Read in the index's order and sorted here: a playlist is
// mostly in order already, which SQLite's sorter would not notice.
std::vector<Entry> entriesByPosition(std::int64_t playlist, Database &db) {
    const std::shared_ptr<Statement> select =
        db.prepare("SELECT id, position FROM playlist_entry WHERE playlist_id = ?1;");
    select->bind(playlist, 1);
    std::vector<Entry> entries;
    select->results([&](const vantordb::Row &row) {
        entries.push_back({row.value<std::int64_t>(0), row.value<std::int64_t>(1)});
    });
    if (!std::is_sorted(entries.begin(), entries.end(), byPositionThenID)) {
        std::sort(entries.begin(), entries.end(), byPositionThenID);
    }
    return entries;
}

// The entries with those of the block taken out and put back as one run before the anchor, or at the end
// when the anchor is absent or in the block.
std::vector<Entry> withBlockMoved(const std::vector<Entry> &entries, const std::unordered_set<std::int64_t> &block,
                                  std::optional<std::int64_t> anchor) {
    std::vector<Entry> run;
    std::vector<Entry> rest;
    rest.reserve(entries.size());
    for (const Entry &entry : entries) {
        (block.contains(entry.id) ? run : rest).push_back(entry);
    }
    auto at = rest.end();
    if (anchor) {
        at = std::find_if(rest.begin(), rest.end(), [&](const Entry &entry) { return entry.id == *anchor; });
    }
    rest.insert(at, run.begin(), run.end());
    return rest;
}

// Numbers the entries 1 to M in the given order, writing only the positions that change: as many UPDATEs as
// positions change, and no other statement.
void renumber(const std::vector<Entry> &order, Database &db) {
    const std::shared_ptr<Statement> update = db.prepare("UPDATE playlist_entry SET position = ?1 WHERE id = ?2;");
    for (std::size_t index = 0; index < order.size(); ++index) {
        const auto position = static_cast<std::int64_t>(index + 1);
        if (order[index].position == position) {
            continue;
        }
        update->bind(position, 1).bind(order[index].id, 2);
        update->execute();
        update->reset();
    }
}

} // namespace

std::optional<std::int64_t> playlistDropAnchor(const std::vector<std::int64_t> &shownEntries, std::size_t row,
                                               const std::vector<std::int64_t> &droppedEntries) {
    const std::unordered_set<std::int64_t> dropped(droppedEntries.begin(), droppedEntries.end());
    for (std::size_t index = row; index < shownEntries.size(); ++index) {
        if (!dropped.contains(shownEntries[index])) {
            return shownEntries[index];
        }
    }
    return std::nullopt;
}

std::vector<std::int64_t> playlistOrderWithBlockMoved(const std::vector<std::int64_t> &entries,
                                                      const std::vector<std::int64_t> &block,
                                                      std::optional<std::int64_t> anchor) {
    std::vector<Entry> numbered;
    numbered.reserve(entries.size());
    for (const std::int64_t entry : entries) {
        numbered.push_back({entry, 0});
    }
    std::vector<std::int64_t> ids;
    ids.reserve(entries.size());
    for (const Entry &entry : withBlockMoved(numbered, {block.begin(), block.end()}, anchor)) {
        ids.push_back(entry.id);
    }
    return ids;
}

void movePlaylistEntries(std::int64_t playlist, const std::vector<std::int64_t> &draggedEntries,
                         std::optional<std::int64_t> anchor, Database &db) {
    renumber(withBlockMoved(entriesByPosition(playlist, db), {draggedEntries.begin(), draggedEntries.end()}, anchor),
             db);
}

std::vector<std::int64_t> insertPlaylistEntries(std::int64_t playlist, const std::vector<std::int64_t> &tracks,
                                                std::optional<std::int64_t> anchor, Database &db) {
    if (tracks.empty()) {
        return {};
    }
    std::vector<Entry> order = entriesByPosition(playlist, db);
    auto at = anchor ? std::find_if(order.begin(), order.end(), [&](const Entry &entry) { return entry.id == *anchor; })
                     : order.end();
    const auto first = static_cast<std::int64_t>(at - order.begin()) + 1;

    const std::shared_ptr<Statement> insert =
        db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (?1, ?2, ?3);");
    std::vector<std::int64_t> added;
    std::vector<Entry> block;
    added.reserve(tracks.size());
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const std::int64_t position = first + static_cast<std::int64_t>(index);
        insert->bind(tracks[index], 1).bind(position, 2).bind(playlist, 3);
        insert->execute();
        insert->reset();
        added.push_back(*db.lastInsertRowid());
        block.push_back({added.back(), position});
    }
    // The new entries were written at their final positions; the others follow them.
    order.insert(order.begin() + (first - 1), block.begin(), block.end());
    renumber(order, db);
    return added;
}
