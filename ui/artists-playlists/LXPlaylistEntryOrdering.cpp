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

// Visits the entries with those of the block taken out and put back as one run, in their order, before the
// anchor, or at the end when the anchor is absent or in the block. Nothing is copied but the run.
template <typename Visit>
void visitWithBlockMoved(const std::vector<Entry> &entries, const std::unordered_set<std::int64_t> &block,
                         std::optional<std::int64_t> anchor, Visit &&visit) {
    std::vector<Entry> run;
    for (const Entry &entry : entries) {
        if (block.contains(entry.id)) {
            run.push_back(entry);
        }
    }
    const auto visitRun = [&] {
        for (const Entry &entry : run) {
            visit(entry);
        }
    };
    bool placed = false;
    for (const Entry &entry : entries) {
        if (block.contains(entry.id)) {
            continue;
        }
        if (anchor && entry.id == *anchor) {
            visitRun();
            placed = true;
        }
        visit(entry);
    }
    if (!placed) {
        visitRun();
    }
}

// Numbers the entries it is given 1 to M in that order, writing only the positions that change: as many
// UPDATEs as positions change, and no other statement.
class Renumbering {
public:
    explicit Renumbering(Database &db)
        : update_(db.prepare("UPDATE playlist_entry SET position = ?1 WHERE id = ?2;")) {}

    void operator()(const Entry &entry) {
        if (entry.position == ++position_) {
            return;
        }
        update_->bind(position_, 1).bind(entry.id, 2);
        update_->execute();
        update_->reset();
    }

private:
    std::shared_ptr<Statement> update_;
    std::int64_t position_ = 0;
};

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
    visitWithBlockMoved(numbered, {block.begin(), block.end()}, anchor,
                        [&](const Entry &entry) { ids.push_back(entry.id); });
    return ids;
}

void movePlaylistEntries(std::int64_t playlist, const std::vector<std::int64_t> &draggedEntries,
                         std::optional<std::int64_t> anchor, Database &db) {
    Renumbering renumber(db);
    visitWithBlockMoved(entriesByPosition(playlist, db), {draggedEntries.begin(), draggedEntries.end()}, anchor,
                        renumber);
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
    std::ranges::for_each(order, Renumbering(db));
    return added;
}
