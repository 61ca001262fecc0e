#include "platform/appkit/detail/ReplayPlan.h"

#include <algorithm>
#include <cstddef>

namespace appkit::detail {

namespace {

// Counts over positions with prefix sums in O(log n): where a row is while earlier moves shift the rows.
class FenwickTree {
public:
    explicit FenwickTree(std::size_t size, bool ones) : tree_(size + 1, 0) {
        if (ones) {
            for (std::size_t index = 1; index < tree_.size(); ++index)
                tree_[index] = static_cast<int>(index & (~index + 1));
        }
    }
    void add(int position, int delta) {
        for (std::size_t index = static_cast<std::size_t>(position) + 1; index < tree_.size();
             index += index & (~index + 1))
            tree_[index] += delta;
    }
    // The sum over positions 0 to `position` (none for a negative one).
    int prefix(int position) const {
        int sum = 0;
        for (std::size_t index = static_cast<std::size_t>(position + 1); index > 0; index -= index & (~index + 1))
            sum += tree_[index];
        return sum;
    }

private:
    std::vector<int> tree_;
};

// Which values form a longest strictly increasing subsequence (values are distinct).
std::vector<bool> longestIncreasingSubsequence(const std::vector<int> &values) {
    std::vector<int> tails;
    std::vector<int> previous(values.size(), -1);
    for (int index = 0; index < static_cast<int>(values.size()); ++index) {
        const auto place = std::lower_bound(tails.begin(), tails.end(), values[index],
                                            [&](int tail, int value) { return values[tail] < value; });
        if (place != tails.begin())
            previous[index] = *(place - 1);
        if (place == tails.end())
            tails.push_back(index);
        else
            *place = index;
    }
    std::vector<bool> member(values.size(), false);
    for (int index = tails.empty() ? -1 : tails.back(); index >= 0; index = previous[index])
        member[index] = true;
    return member;
}

// Runs of consecutive indexes (sorted ascending) as ranges, in ascending or descending order.
void appendRuns(std::vector<RowRange> &ranges, int section, const std::vector<int> &indexes, bool descending) {
    std::vector<RowRange> runs;
    for (int index : indexes) {
        if (!runs.empty() && runs.back().last + 1 == index)
            runs.back().last = index;
        else
            runs.push_back({section, index, index});
    }
    if (descending)
        ranges.insert(ranges.end(), runs.rbegin(), runs.rend());
    else
        ranges.insert(ranges.end(), runs.begin(), runs.end());
}

std::vector<int> offsetsOf(const std::vector<int> &sizes) {
    std::vector<int> offsets(sizes.size() + 1, 0);
    for (std::size_t section = 0; section < sizes.size(); ++section)
        offsets[section + 1] = offsets[section] + sizes[section];
    return offsets;
}

std::vector<int> sectionOfEachItem(const std::vector<int> &offsets) {
    std::vector<int> sectionOf(static_cast<std::size_t>(offsets.back()));
    for (std::size_t section = 0; section + 1 < offsets.size(); ++section)
        std::fill(sectionOf.begin() + offsets[section], sectionOf.begin() + offsets[section + 1],
                  static_cast<int>(section));
    return sectionOf;
}

} // namespace

std::size_t ReplayPlan::operationCount() const {
    return itemRemovals.size() + sectionRemovals.size() + sectionMoves.size() + sectionInsertions.size() +
           (permutesItems ? 1 : itemMoves.size()) + itemInsertions.size() + reloads.size();
}

std::vector<int> ReplayPlan::itemOldToNew() const {
    std::size_t oldTotal = 0;
    for (const std::vector<DiffableKey> &items : oldKeys->items)
        oldTotal += items.size();
    std::vector<int> oldToNew(oldTotal, -1);
    for (int newIndex = 0; newIndex < static_cast<int>(itemNewToOld.size()); ++newIndex) {
        if (itemNewToOld[newIndex] >= 0)
            oldToNew[itemNewToOld[newIndex]] = newIndex;
    }
    return oldToNew;
}

ReplayPlan planReplay(DiffInput input, DiffableKey &nextKey) {
    ReplayPlan plan;
    const KeyLayout &old = *input.oldKeys;
    const int oldSectionCount = static_cast<int>(old.sections.size());
    const int newSectionCount = static_cast<int>(input.newSectionSizes.size());
    std::vector<int> oldSizes;
    for (const std::vector<DiffableKey> &items : old.items)
        oldSizes.push_back(static_cast<int>(items.size()));
    const std::vector<int> oldOffsets = offsetsOf(oldSizes);
    const std::vector<int> newOffsets = offsetsOf(input.newSectionSizes);
    const std::vector<int> oldSectionOf = sectionOfEachItem(oldOffsets);
    const std::vector<int> newSectionOf = sectionOfEachItem(newOffsets);
    const std::vector<int> &sectionNewToOld = input.sectionNewToOld;
    const std::vector<int> &itemNewToOld = input.itemNewToOld;

    plan.sectionOldToNew.assign(static_cast<std::size_t>(oldSectionCount), -1);
    for (int section = 0; section < newSectionCount; ++section) {
        if (sectionNewToOld[section] >= 0)
            plan.sectionOldToNew[sectionNewToOld[section]] = section;
    }
    const std::vector<int> &sectionOldToNew = plan.sectionOldToNew;

    // Keys: kept identifiers keep theirs.
    auto keys = std::make_shared<KeyLayout>();
    keys->sections.resize(static_cast<std::size_t>(newSectionCount));
    keys->items.resize(static_cast<std::size_t>(newSectionCount));
    for (int section = 0; section < newSectionCount; ++section) {
        const int oldSection = sectionNewToOld[section];
        keys->sections[section] = oldSection >= 0 ? old.sections[oldSection] : nextKey++;
        std::vector<DiffableKey> &items = keys->items[section];
        items.resize(static_cast<std::size_t>(input.newSectionSizes[section]));
        for (int item = 0; item < static_cast<int>(items.size()); ++item) {
            const int oldIndex = itemNewToOld[newOffsets[section] + item];
            if (oldIndex < 0) {
                items[item] = nextKey++;
            } else {
                const int from = oldSectionOf[oldIndex];
                items[item] = old.items[from][oldIndex - oldOffsets[from]];
            }
        }
    }

    // An item moves (rather than leaving and coming again) when it stays and both its sections stay.
    std::vector<int> itemOldToNew(static_cast<std::size_t>(oldOffsets.back()), -1);
    for (int newIndex = 0; newIndex < newOffsets.back(); ++newIndex) {
        if (itemNewToOld[newIndex] >= 0)
            itemOldToNew[itemNewToOld[newIndex]] = newIndex;
    }
    auto movable = [&](int oldIndex, int newIndex) {
        return newIndex >= 0 && sectionOldToNew[oldSectionOf[oldIndex]] >= 0 &&
               sectionNewToOld[newSectionOf[newIndex]] >= 0;
    };

    // Item removals, from the last; the items left in each kept section get their slots.
    std::vector<int> slotOf(static_cast<std::size_t>(oldOffsets.back()), -1);
    std::vector<std::vector<int>> survivors(static_cast<std::size_t>(oldSectionCount));
    for (int section = oldSectionCount - 1; section >= 0; --section) {
        if (sectionOldToNew[section] < 0)
            continue;
        std::vector<int> removed;
        for (int item = 0; item < oldSizes[section]; ++item) {
            const int oldIndex = oldOffsets[section] + item;
            if (movable(oldIndex, itemOldToNew[oldIndex])) {
                slotOf[oldIndex] = static_cast<int>(survivors[section].size());
                survivors[section].push_back(oldIndex);
            } else {
                removed.push_back(item);
            }
        }
        appendRuns(plan.itemRemovals, section, removed, true);
    }

    std::vector<int> removedSections;
    std::vector<int> keptSections;
    for (int section = 0; section < oldSectionCount; ++section)
        (sectionOldToNew[section] < 0 ? removedSections : keptSections).push_back(section);
    appendRuns(plan.sectionRemovals, 0, removedSections, true);

    // Section moves: the kept sections outside a longest run already in order go after their predecessor.
    {
        std::vector<int> targets;
        for (int section : keptSections)
            targets.push_back(sectionOldToNew[section]);
        const std::vector<bool> staying = longestIncreasingSubsequence(targets);
        std::vector<int> order = targets;
        std::vector<int> moving;
        for (std::size_t index = 0; index < targets.size(); ++index) {
            if (!staying[index])
                moving.push_back(targets[index]);
        }
        std::sort(moving.begin(), moving.end());
        for (int target : moving) {
            const int from = static_cast<int>(std::find(order.begin(), order.end(), target) - order.begin());
            int destination = 0;
            for (int position = 0; position < static_cast<int>(order.size()); ++position) {
                if (order[position] < target)
                    destination = std::max(destination, position + 1);
            }
            if (destination != from && destination != from + 1)
                plan.sectionMoves.push_back({0, from, 0, destination});
            order.erase(order.begin() + from);
            order.insert(order.begin() + (destination > from ? destination - 1 : destination), target);
        }
    }

    std::vector<int> insertedSections;
    for (int section = 0; section < newSectionCount; ++section) {
        if (sectionNewToOld[section] < 0)
            insertedSections.push_back(section);
    }
    appendRuns(plan.sectionInsertions, 0, insertedSections, false);

    // Item moves. The sections now stand in their final order, each kept one holding its survivors in old
    // order. In each section the items of a longest run in final order stay; every other one goes after
    // the item that precedes it in the final order, taken in that order, so that each lands next to its
    // predecessor. Present survivors are counted by slot, the items moved in by the slot they follow.
    std::vector<int> rankOf(static_cast<std::size_t>(newOffsets.back()), -1);
    std::vector<std::vector<int>> ranks(static_cast<std::size_t>(newSectionCount));
    std::vector<std::vector<int>> members(static_cast<std::size_t>(newSectionCount));
    // A move takes one item out from between two and puts it between two others: it ends at most three
    // places where the survivors of a section run backwards in final order. Counting those places bounds
    // the moves from below, so that a reorder that is bound to exceed the limit (a new sort order) goes to
    // the permutation without the longest runs and the moves being worked out.
    std::size_t descents = 0;
    for (int section = 0; section < newSectionCount; ++section) {
        const int oldSection = sectionNewToOld[section];
        if (oldSection < 0)
            continue;
        int rank = 0;
        for (int newIndex = newOffsets[section]; newIndex < newOffsets[section + 1]; ++newIndex) {
            const int oldIndex = itemNewToOld[newIndex];
            if (oldIndex >= 0 && movable(oldIndex, newIndex))
                rankOf[newIndex] = rank++;
        }
        for (int oldIndex : survivors[oldSection]) {
            const int newIndex = itemOldToNew[oldIndex];
            if (newSectionOf[newIndex] == section) {
                if (!ranks[section].empty() && rankOf[newIndex] < ranks[section].back())
                    ++descents;
                ranks[section].push_back(rankOf[newIndex]);
                members[section].push_back(oldIndex);
            }
        }
    }
    const bool surelyOverLimit = descents > 3 * ReplayPlan::moveLimit;
    std::vector<bool> staying(static_cast<std::size_t>(oldOffsets.back()), false);
    std::vector<FenwickTree> present;
    std::vector<FenwickTree> attached;
    for (int section = 0; section < newSectionCount && !surelyOverLimit; ++section) {
        const int oldSection = sectionNewToOld[section];
        const std::size_t slots = oldSection >= 0 ? survivors[oldSection].size() : 0;
        present.emplace_back(slots, true);
        attached.emplace_back(slots + 1, false);
        const std::vector<bool> longest = longestIncreasingSubsequence(ranks[section]);
        for (std::size_t index = 0; index < members[section].size(); ++index)
            staying[members[section][index]] = longest[index];
    }
    // Past the limit the moves give way to one permutation: the rest of them are not worked out.
    for (int section = 0;
         section < newSectionCount && !surelyOverLimit && plan.itemMoves.size() <= ReplayPlan::moveLimit; ++section) {
        if (sectionNewToOld[section] < 0)
            continue;
        // Where the item of each rank ended: its slot when it stayed, else the slot it follows (+1; 0 for
        // the front).
        struct Place {
            bool stayed;
            int slot;
            int bucket;
        };
        std::vector<Place> places;
        for (int newIndex = newOffsets[section];
             newIndex < newOffsets[section + 1] && plan.itemMoves.size() <= ReplayPlan::moveLimit; ++newIndex) {
            if (rankOf[newIndex] < 0)
                continue;
            const int oldIndex = itemNewToOld[newIndex];
            const int slot = slotOf[oldIndex];
            if (staying[oldIndex]) {
                places.push_back({true, slot, slot + 1});
                continue;
            }
            int bucket = 0;
            if (!places.empty())
                bucket = places.back().stayed ? places.back().slot + 1 : places.back().bucket;
            const int fromSection = sectionOldToNew[oldSectionOf[oldIndex]];
            const int from = present[fromSection].prefix(slot - 1) + attached[fromSection].prefix(slot);
            const int destination = present[section].prefix(bucket - 1) + attached[section].prefix(bucket);
            if (fromSection != section || (destination != from && destination != from + 1))
                plan.itemMoves.push_back({fromSection, from, section, destination});
            present[fromSection].add(slot, -1);
            attached[section].add(bucket, 1);
            places.push_back({false, -1, bucket});
        }
    }
    if (surelyOverLimit || plan.itemMoves.size() > ReplayPlan::moveLimit) {
        plan.itemMoves.clear();
        plan.permutesItems = true;
        plan.permutedItems.resize(static_cast<std::size_t>(newSectionCount));
        plan.permutation.resize(static_cast<std::size_t>(newSectionCount));
        for (int section = 0; section < newSectionCount; ++section) {
            const int oldSection = sectionNewToOld[section];
            if (oldSection < 0)
                continue;
            for (int newIndex = newOffsets[section]; newIndex < newOffsets[section + 1]; ++newIndex) {
                if (rankOf[newIndex] >= 0)
                    plan.permutedItems[section].push_back(keys->items[section][newIndex - newOffsets[section]]);
            }
            for (int oldIndex : survivors[oldSection]) {
                const int newIndex = itemOldToNew[oldIndex];
                plan.permutation[section].push_back({newSectionOf[newIndex], rankOf[newIndex]});
            }
        }
    }

    for (int section = 0; section < newSectionCount; ++section) {
        if (sectionNewToOld[section] < 0)
            continue;
        std::vector<int> inserted;
        for (int newIndex = newOffsets[section]; newIndex < newOffsets[section + 1]; ++newIndex) {
            if (rankOf[newIndex] < 0)
                inserted.push_back(newIndex - newOffsets[section]);
        }
        appendRuns(plan.itemInsertions, section, inserted, false);
    }

    std::sort(input.reloaded.begin(), input.reloaded.end());
    input.reloaded.erase(std::unique(input.reloaded.begin(), input.reloaded.end()), input.reloaded.end());
    std::vector<std::vector<int>> reloaded(static_cast<std::size_t>(newSectionCount));
    for (int newIndex : input.reloaded) {
        if (rankOf[newIndex] >= 0)
            reloaded[newSectionOf[newIndex]].push_back(newIndex - newOffsets[newSectionOf[newIndex]]);
    }
    for (int section = 0; section < newSectionCount; ++section)
        appendRuns(plan.reloads, section, reloaded[section], false);

    plan.oldKeys = std::move(input.oldKeys);
    plan.newKeys = std::move(keys);
    plan.itemNewToOld = std::move(input.itemNewToOld);
    return plan;
}

} // namespace appkit::detail
