#pragma once

#include "platform/appkit/IndexPath.h"

#include <optional>
#include <set>
#include <vector>

// The index paths in ascending order (section, then item).
std::vector<appkit::IndexPath> sortedIndexPaths(const std::set<appkit::IndexPath> &paths);
// Any one of the index paths (the set's first), or none for an empty set: for callers that need one element
// and no particular one.
std::optional<appkit::IndexPath> firstIndexPath(const std::set<appkit::IndexPath> &paths);
