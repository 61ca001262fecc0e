/*
 * Typed front of DiffableCore. apply checks the snapshot, freezes it into a shared const copy, and
 * hands the core a differ that casts the old snapshot back to Snapshot<S, I> and builds a
 * DiffInput. Each reader takes the core's current pointer once and answers from that single
 * snapshot, so its answer is consistent even while other threads apply. The static_pointer_cast is
 * sound because the core only ever holds snapshots made here: the empty one from the constructor
 * and each stored one.
 */
#pragma once

#include "platform/appkit/IndexPath.h"
#include "platform/appkit/Snapshot.h"
#include "platform/appkit/detail/DiffableCore.h"

#include <memory>
#include <optional>
#include <utility>

namespace appkit::detail {

// The typed half of a diffable data source: applies snapshots of S and I through the untyped core, and
// answers identifiers and places from the snapshot the calling thread sees.
template <typename S, typename I>
class DiffableStore {
public:
    using Typed = Snapshot<S, I>;

    explicit DiffableStore(DiffableModel::Shape shape)
        : shape_(shape), core_(std::make_shared<DiffableCore>(shape, std::make_shared<const Typed>())) {}

    void apply(Typed snapshot, std::function<void()> completion, std::function<void()> beforeReplay = {}) {
        // A flat shape allows at most one section.
        if (shape_ == DiffableModel::Shape::flat && snapshot.numberOfSections() > 1)
            snapshotContractBroken("A table's snapshot has more than one section");
        // Refreshed while the snapshot is still mutable: once stored it is const and shared with
        // readers on other threads.
        snapshot.refreshLocations();
        auto stored = std::make_shared<const Typed>(std::move(snapshot));
        core_->apply(
            stored,
            [&stored](const void *old, std::shared_ptr<const KeyLayout> oldKeys) {
                return diff(*static_cast<const Typed *>(old), *stored, std::move(oldKeys));
            },
            std::move(completion), std::move(beforeReplay));
    }

    Typed snapshot() const {
        Typed copy = *currentPointer();
        // Cleared so that applying this copy again does not reload the same items a second time,
        // since diff builds its reloads from reloaded_.
        copy.reloaded_.clear();
        return copy;
    }

    // The current snapshot's items, and their number, read without copying its index of them.
    std::vector<I> itemIdentifiers() const { return currentPointer()->itemIdentifiers(); }
    int numberOfItems() const { return currentPointer()->numberOfItems(); }

    std::optional<I> itemIdentifier(const IndexPath &path) const {
        const std::shared_ptr<const Typed> snapshot = currentPointer();
        // Negative or out-of-range sections and items give nullopt rather than failing.
        if (path.section < 0 || path.section >= snapshot->numberOfSections())
            return std::nullopt;
        const std::vector<I> &items = snapshot->sections_[path.section].items;
        if (path.item < 0 || path.item >= static_cast<int>(items.size()))
            return std::nullopt;
        return items[path.item];
    }

    std::optional<IndexPath> indexPath(const I &identifier) const {
        const std::shared_ptr<const Typed> snapshot = currentPointer();
        const auto found = snapshot->locations_.find(identifier);
        if (found == snapshot->locations_.end())
            return std::nullopt;
        return IndexPath{static_cast<int>(found->second.section), static_cast<int>(found->second.index)};
    }

    std::optional<S> sectionIdentifier(int section) const {
        const std::shared_ptr<const Typed> snapshot = currentPointer();
        if (section < 0 || section >= snapshot->numberOfSections())
            return std::nullopt;
        return snapshot->sections_[section].identifier;
    }

    // The section at the index with the number of its items, from one snapshot.
    std::optional<std::pair<S, int>> sectionWithItemCount(int section) const {
        // Taken from one snapshot so that the identifier and the count belong together.
        const std::shared_ptr<const Typed> snapshot = currentPointer();
        if (section < 0 || section >= snapshot->numberOfSections())
            return std::nullopt;
        const typename Typed::Section &found = snapshot->sections_[section];
        return std::pair<S, int>(found.identifier, static_cast<int>(found.items.size()));
    }

    DiffableCore &core() const { return *core_; }

    // Items are numbered flat across sections: an item's index is the item count of the sections
    // before it plus its index in its own section. For example, with old section sizes 2 and 3,
    // oldOffsets is {0, 2, 5}, so the second item of section 1 gets 2 + 1 = 3.
    static DiffInput diff(const Typed &old, const Typed &now, std::shared_ptr<const KeyLayout> oldKeys) {
        DiffInput input;
        input.oldKeys = std::move(oldKeys);
        // oldOffsets[s] is the number of items before section s; the extra last entry is the
        // total.
        std::vector<int> oldOffsets(1, 0);
        for (const typename Typed::Section &section : old.sections_)
            oldOffsets.push_back(oldOffsets.back() + static_cast<int>(section.items.size()));
        input.itemNewToOld.reserve(now.locations_.size());
        std::vector<int> newOffsets(1, 0);
        for (const typename Typed::Section &section : now.sections_) {
            const auto found = old.sectionIndexes_.find(section.identifier);
            // -1 marks a section that is not in the old snapshot.
            input.sectionNewToOld.push_back(found != old.sectionIndexes_.end() ? static_cast<int>(found->second) : -1);
            input.newSectionSizes.push_back(static_cast<int>(section.items.size()));
            newOffsets.push_back(newOffsets.back() + static_cast<int>(section.items.size()));
            for (const I &item : section.items) {
                const auto location = old.locations_.find(item);
                // -1 marks an item that is new; otherwise this is its flat old index.
                input.itemNewToOld.push_back(location != old.locations_.end()
                                                 ? oldOffsets[location->second.section] +
                                                       static_cast<int>(location->second.index)
                                                 : -1);
            }
        }
        // Each reloaded identifier must be in the new snapshot: at() throws otherwise. Reloads are
        // recorded by flat new index.
        for (const I &item : now.reloaded_) {
            const typename Typed::Location &location = now.locations_.at(item);
            input.reloaded.push_back(newOffsets[location.section] + static_cast<int>(location.index));
        }
        return input;
    }

private:
    std::shared_ptr<const Typed> currentPointer() const {
        return std::static_pointer_cast<const Typed>(core_->current());
    }

    DiffableModel::Shape shape_;
    std::shared_ptr<DiffableCore> core_;
};

} // namespace appkit::detail
