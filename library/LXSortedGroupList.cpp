/*
 * Keeps a window's sorted group list in step with its filtered collection and writes it into an
 * LXSortedIDTable. sort reads every filtered track's group into trackGroups_, ordered by track id,
 * and counts the tracks of each group in trackCounts_; it then reads and sorts the keys of every
 * counted group into sorted_. merge re-reads only the changed tracks, updates the pairs and counts
 * in one pass, and re-keys just the groups a track left or joined, or whose own row changed.
 * rebuild chooses between the two and writes ids_ in a transaction, and valid_ is true only after
 * one of them has finished without throwing.
 */
#include "library/LXSortedGroupList.h"

#include "library/LXSortKey.h"

#include "database/Statement.h"

#include "platform/log/Logger.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace {

using TrackGroups = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The rows of a statement of (track_id, group id), the tracks without a group left out.
TrackGroups readTrackGroups(vantordb::Statement &statement) {
    sqlite3_stmt *const raw = statement.handle();
    TrackGroups groups;
    statement.results([&](const vantordb::Row &) {
        // A track whose group is NULL belongs to no group, so it is left out and counts for none.
        if (sqlite3_column_type(raw, 1) != SQLITE_NULL) {
            groups.emplace_back(sqlite3_column_int64(raw, 0), sqlite3_column_int64(raw, 1));
        }
    });
    // Pairs sort by track id, then by group, which is the order merge walks them in; for example,
    // (5,2),(3,7) becomes (3,7),(5,2).
    std::sort(groups.begin(), groups.end());
    return groups;
}

// The rows of one table changed, by every kind of change.
LXRowIDSet changedRows(const LXChangeInfo &changeInfo, const std::string &table) {
    LXRowIDSet rows;
    // A table with no entry in the change info gives an empty set.
    if (const auto changes = changeInfo.find(table); changes != changeInfo.end()) {
        // Every kind of change ends up in the same set of rowids.
        for (const auto &[kind, rowids] : changes->second) {
            rows.insert(rowids.begin(), rowids.end());
        }
    }
    return rows;
}

} // namespace

LXSortedGroupList::Changes LXSortedGroupList::changesOf(const LXChangeInfo &changeInfo, const std::string &table) {
    // Track changes are always taken from the track table, whatever the group table is.
    return {changedRows(changeInfo, "track"), changedRows(changeInfo, table)};
}

std::vector<LXSortedGroupList::Keyed> LXSortedGroupList::readKeys(Database &db,
                                                                  const std::vector<std::int64_t> &groups) const {
    // An empty list needs no query and yields no keys.
    if (groups.empty()) {
        return {};
    }
    // Builds "SELECT <table>.id, term1, term2 … FROM <table> WHERE <table>.id IN carray(?1)", so
    // column 0 is the id and term i is read from column i + 1.
    std::string sql = "SELECT " + definition_.table + ".id";
    for (const Term &term : definition_.terms) {
        sql += ",\n       " + term.expression;
    }
    sql += "\n  FROM " + definition_.table + "\n WHERE " + definition_.table + ".id IN carray(?1);";
    const std::shared_ptr<vantordb::Statement> statement = db.prepare(sql);
    statement->bindArray(groups, 1);
    sqlite3_stmt *const raw = statement->handle();
    std::vector<Keyed> keyed;
    keyed.reserve(groups.size());
    statement->results([&](const vantordb::Row &) {
        Keyed group{{}, sqlite3_column_int64(raw, 0)};
        // The terms are appended in order, so the concatenated key compares the way the whole
        // ORDER BY does.
        for (std::size_t term = 0; term < definition_.terms.size(); ++term) {
            LXSortKey::appendColumn(group.key, raw, static_cast<int>(term) + 1, definition_.terms[term].descending,
                                    definition_.terms[term].nullsLast);
        }
        keyed.push_back(std::move(group));
    });
    // Keyed orders by key, then by id; merge's std::merge relies on both of its inputs being in
    // this order.
    std::sort(keyed.begin(), keyed.end());
    return keyed;
}

void LXSortedGroupList::setIDs() {
    ids_.clear();
    ids_.reserve(sorted_.size());
    for (const Keyed &group : sorted_) {
        ids_.push_back(group.id);
    }
}

void LXSortedGroupList::sort(Database &db, const Definition &definition, bool tracksKept) {
    // The track groups are re-read unless the caller keeps the tracks and the previous list is
    // valid and was built from the same table and column; only in that case can trackGroups_ and
    // trackCounts_ be reused.
    const bool readsTracks =
        !tracksKept || !valid_ || definition.table != definition_.table || definition.column != definition_.column;
    // valid_ falls before any read, so a throw further down leaves canMerge false.
    valid_ = false;
    definition_ = definition;
    if (readsTracks) {
        trackGroups_ = readTrackGroups(
            *db.prepare("SELECT track_id, " + definition_.column + " FROM filtered_collection ORDER BY rowid;"));
        // The counts are rebuilt from the pairs; for example, two tracks in group 7 give
        // trackCounts_[7] == 2.
        trackCounts_.clear();
        for (const auto &[track, group] : trackGroups_) {
            ++trackCounts_[group];
        }
    }
    std::vector<std::int64_t> groups;
    groups.reserve(trackCounts_.size());
    // The groups come out of the map in no particular order; readKeys sorts them.
    for (const auto &[group, count] : trackCounts_) {
        groups.push_back(group);
    }
    sorted_ = readKeys(db, groups);
    setIDs();
    valid_ = true;
}

// The tracks kept and the tracks read again are both in track order, so the tracks' groups are brought up to
// date in one pass; the list itself takes one pass more, over its groups only.
void LXSortedGroupList::merge(Database &db, const LXRowIDSet &changedTracks, const LXRowIDSet &changedGroups) {
    valid_ = false;
    const std::vector<std::int64_t> changed(changedTracks.begin(), changedTracks.end());
    const std::shared_ptr<vantordb::Statement> statement =
        db.prepare("SELECT track_id, " + definition_.column + " FROM filtered_collection WHERE rowid IN carray(?1);");
    statement->bindArray(changed, 1);
    // Changed tracks still found in filtered_collection come back with their current group. A
    // track that is not found, or whose group is now NULL, comes back as nothing.
    const TrackGroups arrivingTracks = readTrackGroups(*statement);

    // Groups whose own rows changed need new keys even when none of their tracks moved.
    std::unordered_set<std::int64_t> affected(changedGroups.begin(), changedGroups.end());
    TrackGroups trackGroups;
    trackGroups.reserve(trackGroups_.size() + arrivingTracks.size());
    auto arriving = arrivingTracks.begin();
    auto changedTrack = changed.begin();
    // An arriving track adds one to its group's count and marks that group for re-keying.
    const auto takeArriving = [&] {
        ++trackCounts_[arriving->second];
        affected.insert(arriving->second);
        trackGroups.push_back(*arriving++);
    };
    // Example: kept (3,7),(5,2), changed {4,5}, arriving (4,7),(5,9). (4,7) is taken before (5,2).
    // Track 5 changed and (5,9) differs from (5,2), so group 2 loses a track. (5,9) is taken after
    // the loop, and 7, 2 and 9 are re-keyed.
    for (const std::pair<std::int64_t, std::int64_t> &kept : trackGroups_) {
        while (arriving != arrivingTracks.end() && arriving->first < kept.first) {
            takeArriving();
        }
        // changed is advanced alongside the kept pairs to tell which kept tracks changed.
        while (changedTrack != changed.end() && *changedTrack < kept.first) {
            ++changedTrack;
        }
        // A kept track that did not change is copied as it is.
        if (changedTrack == changed.end() || *changedTrack != kept.first) {
            trackGroups.push_back(kept);
            continue;
        }
        // A changed track that stays in its group changes neither the group's presence nor its key.
        if (arriving != arrivingTracks.end() && *arriving == kept) {
            trackGroups.push_back(*arriving++);
            continue;
        }
        // A changed track that left its group is dropped. Its group's count falls, and at zero the
        // group leaves trackCounts_, which is how the steps below know the group is gone.
        if (--trackCounts_[kept.second] == 0) {
            trackCounts_.erase(kept.second);
        }
        affected.insert(kept.second);
    }
    while (arriving != arrivingTracks.end()) {
        takeArriving();
    }
    trackGroups_.swap(trackGroups);

    // With nothing affected, sorted_ and ids_ stand as they were.
    if (affected.empty()) {
        valid_ = true;
        return;
    }
    // Affected groups are taken out of the sorted list. Those that still have tracks are re-keyed
    // and merged back; the others stay out.
    std::vector<Keyed> remaining;
    remaining.reserve(sorted_.size());
    std::copy_if(sorted_.begin(), sorted_.end(), std::back_inserter(remaining),
                 [&](const Keyed &group) { return !affected.contains(group.id); });
    std::vector<std::int64_t> present;
    for (const std::int64_t group : affected) {
        if (trackCounts_.contains(group)) {
            present.push_back(group);
        }
    }
    const std::vector<Keyed> arrivingGroups = readKeys(db, present);
    sorted_.clear();
    sorted_.reserve(remaining.size() + arrivingGroups.size());
    // Both inputs are in Keyed order, so std::merge gives the same order a full sort would.
    std::merge(std::make_move_iterator(remaining.begin()), std::make_move_iterator(remaining.end()),
               arrivingGroups.begin(), arrivingGroups.end(), std::back_inserter(sorted_));
    setIDs();
    valid_ = true;
}

void LXSortedGroupList::rebuild(const LXSortedIDTable &table, Database &db, const Definition &definition,
                                const std::optional<Changes> &changes, bool tracksKept) {
    // written_ is emptied first, so after a failed transaction the next rebuild recreates the
    // table instead of updating contents that are no longer known.
    std::optional<std::vector<std::int64_t>> written;
    written_.swap(written);
    const Database::TransactionCompletion completion =
        db.transaction(Database::TransactionType::deferred, [&](Database &db) {
            try {
                // A merge of many tracks costs about what a sort does.
                if (changes && canMerge(definition) && changes->tracks.size() <= trackCount() / 4) {
                    merge(db, changes->tracks, changes->groups);
                } else {
                    sort(db, definition, tracksKept);
                }
                // With no known previous contents, the table is recreated and filled; otherwise
                // update compares the old ids with the new ones.
                if (!written) {
                    return table.rebuild(db, [&](Database &db) { table.fill(db, ids_); });
                }
                table.update(db, *written, ids_);
                return Database::TransactionCompletion::commit;
            } catch (...) {
                oslog::Logger::defaultLog().error(table.creationFailure(), std::current_exception());
                valid_ = false;
                return Database::TransactionCompletion::rollback;
            }
        });
    // A rollback, or any completion other than commit, leaves the list unable to merge and
    // written_ empty.
    if (completion != Database::TransactionCompletion::commit) {
        valid_ = false;
        return;
    }
    // Only after a commit are the table's contents known to equal ids_.
    written_ = ids_;
    try {
        // A failed preparation is only logged, since the table itself is already committed.
        table.prepareStatements(db);
    } catch (...) {
        oslog::Logger::defaultLog().error(table.preparationFailure(), std::current_exception());
    }
}
