#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A window's sorted list held in memory: the ids in display order and, for the reverse look-up, each id's
// position. Immutable once made, so that a scan that began on one list finishes on it while the next list
// replaces it.
class LXSortedIDList {
public:
    explicit LXSortedIDList(std::vector<std::int64_t> ids);

    const std::vector<std::int64_t> &ids() const noexcept { return ids_; }
    std::size_t count() const noexcept { return ids_.size(); }
    // Nothing for an id that is not in the list.
    std::optional<std::size_t> position(std::int64_t id) const noexcept;

private:
    std::vector<std::int64_t> ids_;
    // Ids that lie close together (rowids mostly do) index a table of positions plus one, 0 for a gap;
    // others are looked up in the pairs sorted by id.
    std::int64_t lowest_ = 0;
    std::vector<std::uint32_t> dense_;
    std::vector<std::pair<std::int64_t, std::uint32_t>> sparse_;
};

// Where a list's current contents are found, shared by its owner and the virtual table that shows it to SQL;
// both read and replace it on the connection's queue only.
struct LXSortedIDListSlot {
    std::shared_ptr<const LXSortedIDList> list;
};
