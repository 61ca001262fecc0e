/*
 * Groups a sorted index set into runs of consecutive values and formats those runs as text.
 */
#include "library/LXIndexSet.h"

std::vector<std::pair<std::int64_t, std::int64_t>> LXIndexRuns(const std::set<std::int64_t> &indexes) {
    std::vector<std::pair<std::int64_t, std::int64_t>> result;
    // lower_bound(0) starts at the first non-negative index, skipping every negative one at once
    // because the set is ordered.
    for (auto index = indexes.lower_bound(0); index != indexes.end(); ++index) {
        // An index extends the last run when it equals first plus length: {0,1,2,5} gives (0,3)
        // then (5,1).
        if (!result.empty() && result.back().first + result.back().second == *index) {
            ++result.back().second;
        } else {
            result.emplace_back(*index, 1);
        }
    }
    return result;
}

std::string LXIndexSetDescription(const std::set<std::int64_t> &indexes) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = LXIndexRuns(indexes);
    std::string text = "[number of indexes: " + std::to_string(indexes.size()) + " (in " +
                       std::to_string(ranges.size()) + (ranges.size() == 1 ? " range" : " ranges") + "), indexes: (";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        text += i == 0 ? "" : " ";
        text += std::to_string(ranges[i].first);
        // A run of length one prints as a single number; (0,3) prints as "0-2".
        if (ranges[i].second > 1) {
            text += "-" + std::to_string(ranges[i].first + ranges[i].second - 1);
        }
    }
    return text + ")]";
}
