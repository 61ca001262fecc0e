#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <set>

namespace appkit {

// An item's place in a collection view (NSIndexPath with a section and an item). Ordered by section, then
// item, as AppKit sorts index paths.
struct IndexPath {
    int section = 0;
    int item = 0;

    auto operator<=>(const IndexPath &) const = default;
};

// A set of row or column indexes (NSIndexSet), ascending.
using IndexSet = std::set<int>;

} // namespace appkit

template <>
struct std::hash<appkit::IndexPath> {
    std::size_t operator()(const appkit::IndexPath &path) const noexcept {
        return std::hash<long long>()((static_cast<long long>(path.section) << 32) ^ path.item);
    }
};
