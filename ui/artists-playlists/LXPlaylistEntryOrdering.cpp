#include "ui/artists-playlists/LXPlaylistEntryOrdering.h"

#include "database/Database.h"
#include "database/Statement.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

using vantordb::Database;
using vantordb::Statement;

namespace {

struct Entry {
    std::int64_t id;
    std::int64_t position;
};

std::vector<Entry> entriesByPosition(std::int64_t playlist, Database &db) {
    const std::shared_ptr<Statement> select =
        db.prepare("SELECT id, position FROM playlist_entry WHERE playlist_id = ?1 ORDER BY position, id;");
    select->bind(playlist, 1);
    std::vector<Entry> entries;
    select->results([&](const vantordb::Row &row) {
        entries.push_back({row.value<std::int64_t>(0), row.value<std::int64_t>(1)});
    });
    return entries;
}

std::vector<std::int64_t> idsOf(const std::vector<Entry> &entries) {
    std::vector<std::int64_t> ids;
    ids.reserve(entries.size());
    for (const Entry &entry : entries) {
        ids.push_back(entry.id);
    }
    return ids;
}

// Numbers the entries 1 to M in the given order, writing only the positions that change.
void renumber(const std::vector<std::int64_t> &order, const std::vector<Entry> &before, Database &db) {
    std::unordered_map<std::int64_t, std::int64_t> positions;
    positions.reserve(before.size());
    for (const Entry &entry : before) {
        positions.emplace(entry.id, entry.position);
    }
    const std::shared_ptr<Statement> update = db.prepare("UPDATE playlist_entry SET position = ?1 WHERE id = ?2;");
    for (std::size_t index = 0; index < order.size(); ++index) {
        const auto position = static_cast<std::int64_t>(index + 1);
        const auto found = positions.find(order[index]);
        if (found != positions.end() && found->second == position) {
            continue;
        }
        update->bind(position, 1).bind(order[index], 2);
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
    const std::unordered_set<std::int64_t> moving(block.begin(), block.end());
    std::vector<std::int64_t> run;
    std::vector<std::int64_t> rest;
    for (const std::int64_t entry : entries) {
        (moving.contains(entry) ? run : rest).push_back(entry);
    }
    auto at = rest.end();
    if (anchor) {
        at = std::find(rest.begin(), rest.end(), *anchor);
    }
    rest.insert(at, run.begin(), run.end());
    return rest;
}

void movePlaylistEntries(std::int64_t playlist, const std::vector<std::int64_t> &draggedEntries,
                         std::optional<std::int64_t> anchor, Database &db) {
    const std::vector<Entry> entries = entriesByPosition(playlist, db);
    renumber(playlistOrderWithBlockMoved(idsOf(entries), draggedEntries, anchor), entries, db);
}

std::vector<std::int64_t> insertPlaylistEntries(std::int64_t playlist, const std::vector<std::int64_t> &tracks,
                                                std::optional<std::int64_t> anchor, Database &db) {
    if (tracks.empty()) {
        return {};
    }
    const std::vector<Entry> entries = entriesByPosition(playlist, db);
    std::vector<std::int64_t> order = idsOf(entries);
    auto at = anchor ? std::find(order.begin(), order.end(), *anchor) : order.end();
    const auto first = static_cast<std::int64_t>(at - order.begin()) + 1;

    const std::shared_ptr<Statement> insert =
        db.prepare("INSERT INTO playlist_entry (track_id, position, playlist_id) VALUES (?1, ?2, ?3);");
    std::vector<std::int64_t> added;
    added.reserve(tracks.size());
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        insert->bind(tracks[index], 1).bind(first + static_cast<std::int64_t>(index), 2).bind(playlist, 3);
        insert->execute();
        insert->reset();
        added.push_back(*db.lastInsertRowid());
    }
    // The new entries were written at their final positions; the others follow them.
    order.insert(order.begin() + (first - 1), added.begin(), added.end());
    std::vector<Entry> before = entries;
    for (std::size_t index = 0; index < added.size(); ++index) {
        before.push_back({added[index], first + static_cast<std::int64_t>(index)});
    }
    renumber(order, before, db);
    return added;
}
