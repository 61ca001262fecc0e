#pragma once

#include "library/LXChangeInfo.h"
#include "library/LXSortedIDTable.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The distinct groups (albums, artists) of a window's filtered collection in an order, as the statement
// "SELECT DISTINCT <group>_id FROM filtered_collection JOIN <group> ON <group>_id = <group>.id ORDER BY ..."
// lists them, held in memory with the group of every filtered track and the number of filtered tracks in each
// group. A change of some tracks then re-reads only those tracks' rows and the keys of the groups that they
// left or joined, and merges those groups into the list kept, instead of scanning every track again.
// Used on the library's queue only.
class LXSortedGroupList {
public:
    using Database = vantordb::Database;

    struct Term {
        std::string expression;
        bool descending = false;
        bool nullsLast = true;

        bool operator==(const Term &) const = default;
    };

    // What the list is made of: the group's table ("album"), the column of filtered_collection that names a
    // track's group ("album_id"), and the ORDER BY terms over the group's table.
    struct Definition {
        std::string table;
        std::string column;
        std::vector<Term> terms;

        bool operator==(const Definition &) const = default;
    };

    // What changed since the previous rebuild: tracks (of any kind of change), and groups whose rows changed.
    struct Changes {
        LXRowIDSet tracks;
        LXRowIDSet groups;
    };
    // The changes of the tracks and of the group's table ("album") in a change info.
    static Changes changesOf(const LXChangeInfo &changeInfo, const std::string &table);

    // Sorts the list anew, or merges the changes into it where the list kept allows, and writes it into the
    // table (made anew, or rewritten from its first changed row on), on the library's queue in a transaction
    // of its own: a failure is logged with the table's message and leaves the previous table. A successful
    // rebuild also prepares the table's statements that are still missing. With tracksKept (the sort order
    // changed, not the filtered collection) a sort reads only the groups' keys again where it can.
    void rebuild(const LXSortedIDTable &table, Database &db, const Definition &definition,
                 const std::optional<Changes> &changes, bool tracksKept = false);

    // The list in order, after sort or merge; empty before the first.
    const std::vector<std::int64_t> &ids() const noexcept { return ids_; }

    // Whether a merge in this definition can follow: the list kept was made in it and nothing failed since.
    bool canMerge(const Definition &definition) const noexcept { return valid_ && definition == definition_; }
    std::size_t trackCount() const noexcept { return trackGroups_.size(); }

    // Reads every filtered track's group and every present group's key, and sorts; with tracksKept, the
    // tracks' groups are kept where the list is able to merge and they are of the same column. Throws what
    // the reads throw, leaving the list unable to merge.
    void sort(Database &db, const Definition &definition, bool tracksKept = false);

    // After canMerge: takes in the tracks given (changed, added or removed) and the groups whose own rows
    // changed, in exactly the places that sort would give them. Throws what the reads throw, leaving the
    // list unable to merge.
    void merge(Database &db, const LXRowIDSet &changedTracks, const LXRowIDSet &changedGroups);

private:
    // A group's key: its terms, made to compare bytewise (LXSortKey), then the id, which breaks ties as the
    // statement's plan does (its groups reach the sort in id order, and SQLite's sort keeps that order).
    struct Keyed {
        std::string key;
        std::int64_t id;

        bool operator<(const Keyed &other) const {
            const int order = key.compare(other.key);
            return order != 0 ? order < 0 : id < other.id;
        }
    };

    std::vector<Keyed> readKeys(Database &db, const std::vector<std::int64_t> &groups) const;
    void setIDs();

    Definition definition_;
    bool valid_ = false;
    // Sorted by track id; the group of a track whose group is NULL is not kept.
    std::vector<std::pair<std::int64_t, std::int64_t>> trackGroups_;
    std::unordered_map<std::int64_t, std::uint32_t> trackCounts_;
    std::vector<Keyed> sorted_;
    std::vector<std::int64_t> ids_;
    // What the table holds, when known.
    std::optional<std::vector<std::int64_t>> written_;
};
