/*
 * Builds the position index of an id list once, in the constructor; position then answers either
 * from a dense table indexed by id minus the lowest id, or by binary search over pairs sorted by
 * id.
 */
#include "library/LXSortedIDList.h"

#include <algorithm>

LXSortedIDList::LXSortedIDList(std::vector<std::int64_t> ids) : ids_(std::move(ids)) {
    if (ids_.empty()) {
        return;
    }
    const auto [lowest, highest] = std::minmax_element(ids_.begin(), ids_.end());
    // The subtraction is done unsigned, so a span as wide as INT64_MIN to INT64_MAX does not
    // overflow.
    const std::uint64_t span = static_cast<std::uint64_t>(*highest) - static_cast<std::uint64_t>(*lowest);
    // Example: 100 ids spanning up to 1424 get a dense table, while a span of 1425 goes sparse.
    if (span <= 4 * ids_.size() + 1024) {
        lowest_ = *lowest;
        dense_.assign(span + 1, 0);
        for (std::size_t position = 0; position < ids_.size(); ++position) {
            // Positions are stored plus one so that 0 marks a gap; a repeated id keeps the later
            // of its positions.
            dense_[static_cast<std::uint64_t>(ids_[position]) - static_cast<std::uint64_t>(lowest_)] =
                static_cast<std::uint32_t>(position + 1);
        }
        return;
    }
    sparse_.reserve(ids_.size());
    for (std::size_t position = 0; position < ids_.size(); ++position) {
        sparse_.emplace_back(ids_[position], static_cast<std::uint32_t>(position));
    }
    std::sort(sparse_.begin(), sparse_.end());
}

std::optional<std::size_t> LXSortedIDList::position(std::int64_t id) const noexcept {
    if (!dense_.empty()) {
        if (id < lowest_) {
            return std::nullopt;
        }
        const std::uint64_t offset = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(lowest_);
        if (offset >= dense_.size() || dense_[offset] == 0) {
            return std::nullopt;
        }
        return dense_[offset] - 1;
    }
    // Searching for (id, 0) finds the lowest-positioned pair of that id.
    const auto found = std::lower_bound(sparse_.begin(), sparse_.end(), std::pair<std::int64_t, std::uint32_t>{id, 0});
    if (found == sparse_.end() || found->first != id) {
        return std::nullopt;
    }
    return found->second;
}
