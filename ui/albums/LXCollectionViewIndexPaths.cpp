/*
 * Turns an index-path set into a vector, or picks its first element, in the set's own ascending
 * order.
 */
#include "ui/albums/LXCollectionViewIndexPaths.h"

std::vector<appkit::IndexPath> sortedIndexPaths(const std::set<appkit::IndexPath> &paths) {
    return {paths.begin(), paths.end()};
}

std::optional<appkit::IndexPath> firstIndexPath(const std::set<appkit::IndexPath> &paths) {
    if (paths.empty()) {
        return std::nullopt;
    }
    return *paths.begin();
}
