#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Helpers for the sets of row indexes with which the detail views read their rows.

// The runs of consecutive non-negative indexes, as (first index, length), in ascending order; negative
// indexes name no row and are left out.
std::vector<std::pair<std::int64_t, std::int64_t>> LXIndexRuns(const std::set<std::int64_t> &indexes);

// As an index set describes itself: "[number of indexes: 4 (in 2 ranges), indexes: (0-2 5)]".
std::string LXIndexSetDescription(const std::set<std::int64_t> &indexes);
