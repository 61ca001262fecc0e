#pragma once

#include <string>

namespace appkit {

// A sort order by one key (NSSortDescriptor, with the default comparison).
struct SortDescriptor {
    std::string key;
    bool ascending = true;

    SortDescriptor reversed() const { return {key, !ascending}; }
    // As the platform describes one: "(title, ascending, compare:)".
    std::string description() const { return "(" + key + (ascending ? ", ascending" : ", descending") + ", compare:)"; }
    bool operator==(const SortDescriptor &) const = default;
};

} // namespace appkit
