#pragma once

#include "platform/appkit/IndexPath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace appkit::detail {

// What a diffable model shows for each section and item: a key that stands for one identifier from the
// snapshot that brought it in until a snapshot without it, so that identity can be followed on the main
// thread without the identifiers' type.
using DiffableKey = std::uint64_t;

struct KeyLayout {
    std::vector<DiffableKey> sections;
    // The items of each section.
    std::vector<std::vector<DiffableKey>> items;
};

// Rows [first, last] below a section (items) or at the top (sections: section is unused).
struct RowRange {
    int section = 0;
    int first = 0;
    int last = 0;
};

// A move as Qt's beginMoveRows states it: the destination is counted before the move.
struct RowMove {
    int fromSection = 0;
    int from = 0;
    int toSection = 0;
    int destinationChild = 0;
};

// The change from one snapshot to the next, as the operations that replay it on a model whose rows are
// the old snapshot's, in this order: item removals, section removals, section moves, section insertions
// (with all their items), item moves (or one permutation), item insertions, reloads. Positions are those
// of the model as each operation finds it.
//
// An item that stays but whose old section goes or whose new section is new is removed and inserted (it
// keeps its key). Made off the main thread; read on it.
struct ReplayPlan {
    std::shared_ptr<const KeyLayout> oldKeys;
    std::shared_ptr<const KeyLayout> newKeys;

    std::vector<RowRange> itemRemovals;
    std::vector<RowRange> sectionRemovals;
    std::vector<RowMove> sectionMoves;
    std::vector<RowRange> sectionInsertions;
    std::vector<RowMove> itemMoves;
    // Over the move limit the moves become one permutation: the kept sections' items in their final order
    // (without the items inserted afterwards), and for each row of a kept section before it, where that row
    // goes. Inserted sections are left as they are.
    bool permutesItems = false;
    std::vector<std::vector<DiffableKey>> permutedItems;
    std::vector<std::vector<IndexPath>> permutation;
    std::vector<RowRange> itemInsertions;
    std::vector<RowRange> reloads;

    // For a replay as one layout change: where each old section and item went (-1 for gone).
    std::vector<int> sectionOldToNew;
    std::vector<int> itemNewToOld;

    static constexpr std::size_t moveLimit = 256;

    // The begin/end pairs (and data changes) that a replay operation by operation signals.
    std::size_t operationCount() const;
    // Where the old item at the old global index went, for each old item (-1 for gone).
    std::vector<int> itemOldToNew() const;
};

// What the typed diff finds by looking the new snapshot's identifiers up in the old one.
struct DiffInput {
    std::shared_ptr<const KeyLayout> oldKeys;
    std::vector<int> newSectionSizes;
    // For each new section and each new item (by global index, sections in order): its index in the old
    // snapshot, or -1 when it is new.
    std::vector<int> sectionNewToOld;
    std::vector<int> itemNewToOld;
    // New global indexes of items the new snapshot reloads (unordered, possibly repeated).
    std::vector<int> reloaded;
};

// Plans the replay; new identifiers get keys from `nextKey`, which it advances.
ReplayPlan planReplay(DiffInput input, DiffableKey &nextKey);

} // namespace appkit::detail
