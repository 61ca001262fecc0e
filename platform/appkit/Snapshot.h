/*
 * Holds an ordered list of sections, each with its item identifiers, and two hash maps from
 * identifier to place that make lookups fast and catch duplicates. Appends keep both maps exact.
 * Deletes erase from the vectors and the maps but leave the other stored places stale, so they
 * clear locationsCurrent_. While that flag is clear, lookups use the maps only for membership and
 * scan the vectors for the place, until refreshLocations rewrites every place. Reload marks are
 * kept only for items still present and are pruned after each delete.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace appkit {

template <typename S, typename I>
class Snapshot;

namespace detail {

template <typename S, typename I>
class DiffableStore;

// Stops the process with the message: a snapshot used against its contract.
[[noreturn]] void snapshotContractBroken(const std::string &message) noexcept;

// Text naming an identifier in such a message.
template <typename T>
std::string describeIdentifier(const T &value) {
    // Chosen at compile time in this order: enums give their underlying number, numbers go through
    // std::to_string, string-like values are copied, types with description() use it, and anything
    // else falls back to the implementation-defined typeid name.
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_arithmetic_v<T>)
        return std::to_string(value);
    else if constexpr (std::is_convertible_v<const T &, std::string>)
        return std::string(value);
    else if constexpr (requires { value.description(); })
        return value.description();
    else
        return std::string("an identifier of type ") + typeid(T).name();
}

} // namespace detail

// The contents of a diffable data source (NSDiffableDataSourceSnapshot): sections, each with its items, in
// order, identified by values of S and I (hashable with std::hash and comparable with ==). A value: built,
// copied and changed on any thread. Each identifier appears once: adding one that is there already stops
// the process with a message naming it.
template <typename S, typename I>
class Snapshot {
public:
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    // Counts the item map's entries, one per item present, so it equals the sum of all section
    // sizes.
    int numberOfItems() const { return static_cast<int>(locations_.size()); }
    // The items in a section; 0 for one the snapshot lacks.
    int numberOfItems(const S &section) const {
        const std::optional<std::size_t> index = sectionIndex(section);
        return index ? static_cast<int>(sections_[*index].items.size()) : 0;
    }
    std::vector<S> sectionIdentifiers() const {
        std::vector<S> identifiers;
        identifiers.reserve(sections_.size());
        for (const Section &section : sections_)
            identifiers.push_back(section.identifier);
        return identifiers;
    }
    std::vector<I> itemIdentifiers() const {
        std::vector<I> identifiers;
        identifiers.reserve(locations_.size());
        for (const Section &section : sections_)
            identifiers.insert(identifiers.end(), section.items.begin(), section.items.end());
        return identifiers;
    }
    std::vector<I> itemIdentifiers(const S &section) const {
        const std::optional<std::size_t> index = sectionIndex(section);
        return index ? sections_[*index].items : std::vector<I>();
    }
    std::optional<S> sectionIdentifierForItem(const I &item) const {
        const std::optional<std::pair<std::size_t, std::size_t>> location = locate(item);
        return location ? std::optional<S>(sections_[location->first].identifier) : std::nullopt;
    }
    // The item's place among all items.
    std::optional<int> indexOfItem(const I &item) const {
        const std::optional<std::pair<std::size_t, std::size_t>> location = locate(item);
        if (!location)
            return std::nullopt;
        // Adds the sizes of all earlier sections to the place within its own section: with
        // sections of 3 and 2 items, the item at (1, 1) gets 3 + 1 = 4.
        std::size_t index = location->second;
        for (std::size_t section = 0; section < location->first; ++section)
            index += sections_[section].items.size();
        return static_cast<int>(index);
    }
    std::optional<int> indexOfSection(const S &section) const {
        const std::optional<std::size_t> index = sectionIndex(section);
        return index ? std::optional<int>(static_cast<int>(*index)) : std::nullopt;
    }
    // Membership comes from the map alone, whose keys stay exact through deletes.
    bool containsItem(const I &item) const { return locations_.contains(item); }

    void appendSections(const std::vector<S> &identifiers) {
        for (const S &identifier : identifiers) {
            // The map insert doubles as the duplicate check; the recorded index is the new
            // section's position at the end, which is exact even while other entries are stale.
            if (!sectionIndexes_.emplace(identifier, static_cast<std::uint32_t>(sections_.size())).second)
                detail::snapshotContractBroken("Duplicate section identifier in a snapshot: " +
                                               detail::describeIdentifier(identifier));
            sections_.push_back({identifier, {}});
        }
    }
    // To the last section.
    void appendItems(const std::vector<I> &identifiers) {
        // With no sections there is no last section, so this stops the process rather than doing
        // nothing.
        if (sections_.empty())
            detail::snapshotContractBroken("Items appended to a snapshot without sections");
        append(identifiers, sections_.size() - 1);
    }
    void appendItems(const std::vector<I> &identifiers, const S &section) {
        const std::optional<std::size_t> index = sectionIndex(section);
        if (!index)
            detail::snapshotContractBroken("Items appended to a section that is not in the snapshot: " +
                                           detail::describeIdentifier(section));
        append(identifiers, *index);
    }
    // Identifiers the snapshot lacks are passed over.
    void deleteItems(const std::vector<I> &identifiers) {
        for (const I &identifier : identifiers) {
            const std::optional<std::pair<std::size_t, std::size_t>> location = locate(identifier);
            if (!location)
                continue;
            std::vector<I> &items = sections_[location->first].items;
            // Erasing shifts every later item in this section down by one, so the stored places
            // are marked stale instead of being patched.
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(location->second));
            locations_.erase(identifier);
            locationsCurrent_ = false;
        }
        // Reload marks on items just deleted would name items no longer present, so they are
        // removed.
        dropReloadsOfDeletedItems();
    }
    void deleteSections(const std::vector<S> &identifiers) {
        for (const S &identifier : identifiers) {
            const std::optional<std::size_t> index = sectionIndex(identifier);
            if (!index)
                continue;
            // The section's items leave the item map with it, so they count as deleted and their
            // reload marks are dropped below.
            for (const I &item : sections_[*index].items)
                locations_.erase(item);
            sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(*index));
            sectionIndexes_.erase(identifier);
            locationsCurrent_ = false;
        }
        dropReloadsOfDeletedItems();
    }
    // Resets sections, maps, reload marks and the freshness flag together by assigning a new empty
    // snapshot.
    void deleteAllItems() { *this = Snapshot(); }
    // Marks the items for their providers to be asked again; identifiers the snapshot lacks are passed over.
    void reloadItems(const std::vector<I> &identifiers) {
        for (const I &identifier : identifiers) {
            // Only present items are marked; an item marked twice appears twice in the list.
            if (locations_.contains(identifier))
                reloaded_.push_back(identifier);
        }
    }
    const std::vector<I> &reloadedItemIdentifiers() const { return reloaded_; }

private:
    friend class detail::DiffableStore<S, I>;

    struct Section {
        S identifier;
        std::vector<I> items;
    };
    // A section index and a position within that section, as stored in the item map.
    struct Location {
        std::uint32_t section;
        std::uint32_t index;
    };

    void append(const std::vector<I> &identifiers, std::size_t section) {
        std::vector<I> &items = sections_[section].items;
        locations_.reserve(locations_.size() + identifiers.size());
        for (const I &identifier : identifiers) {
            // emplace leaves an existing entry untouched and returns false, so a repeated
            // identifier aborts before it is pushed; the new place is the section's current size,
            // the slot push_back then fills.
            if (!locations_
                     .emplace(identifier,
                              Location{static_cast<std::uint32_t>(section), static_cast<std::uint32_t>(items.size())})
                     .second)
                detail::snapshotContractBroken("Duplicate item identifier in a snapshot: " +
                                               detail::describeIdentifier(identifier));
            items.push_back(identifier);
        }
    }

    // Deleting shifts places: they are found again once, when the snapshot is applied.
    void refreshLocations() {
        if (locationsCurrent_)
            return;
        for (std::size_t section = 0; section < sections_.size(); ++section) {
            // Writes through operator[]; deleted identifiers were already erased from both maps,
            // so only present ones are rewritten and no entries are added.
            sectionIndexes_[sections_[section].identifier] = static_cast<std::uint32_t>(section);
            const std::vector<I> &items = sections_[section].items;
            for (std::size_t index = 0; index < items.size(); ++index)
                locations_[items[index]] = {static_cast<std::uint32_t>(section), static_cast<std::uint32_t>(index)};
        }
        locationsCurrent_ = true;
    }

    std::optional<std::size_t> sectionIndex(const S &identifier) const {
        const auto found = sectionIndexes_.find(identifier);
        if (found == sectionIndexes_.end())
            return std::nullopt;
        // While places are stale, a map hit proves membership only; the position is found by
        // comparing identifiers with ==.
        if (locationsCurrent_)
            return found->second;
        for (std::size_t section = 0; section < sections_.size(); ++section) {
            if (sections_[section].identifier == identifier)
                return section;
        }
        return std::nullopt;
    }

    std::optional<std::pair<std::size_t, std::size_t>> locate(const I &identifier) const {
        const auto found = locations_.find(identifier);
        if (found == locations_.end())
            return std::nullopt;
        if (locationsCurrent_)
            return std::make_pair(std::size_t(found->second.section), std::size_t(found->second.index));
        // Scans the sections in order and returns the first equal item, the only one since
        // identifiers are unique.
        for (std::size_t section = 0; section < sections_.size(); ++section) {
            const std::vector<I> &items = sections_[section].items;
            for (std::size_t index = 0; index < items.size(); ++index) {
                if (items[index] == identifier)
                    return std::make_pair(section, index);
            }
        }
        return std::nullopt;
    }

    void dropReloadsOfDeletedItems() {
        // Uses the item map as the record of what is still present, so this works whether or not
        // places are current.
        std::erase_if(reloaded_, [this](const I &identifier) { return !locations_.contains(identifier); });
    }

    std::vector<Section> sections_;
    // Section identifier to its index in sections_; the index is exact only while
    // locationsCurrent_ is true.
    std::unordered_map<S, std::uint32_t> sectionIndexes_;
    // Item identifier to its section and position; its keys are exactly the items present.
    std::unordered_map<I, Location> locations_;
    std::vector<I> reloaded_;
    // Cleared by any delete that removes something, and set again only by refreshLocations;
    // appends leave it as it is.
    bool locationsCurrent_ = true;
};

} // namespace appkit
