#pragma once

#include <cstdint>
#include <optional>

// Which tracks a smart playlist keeps when more match than its maximum. The raw values are stored in
// smart_playlist.selection_criterion.
enum class LXSmartPlaylistSelectionCriteria : std::int64_t {
    random = 1,
    title = 2,
    artist = 3,
    album = 4,
    genre = 5,
    highestRating = 6,
    lowestRating = 7,
    mostRecentlyPlayed = 8,
    leastRecentlyPlayed = 9,
    mostOftenPlayed = 10,
    leastOftenPlayed = 11,
    mostRecentlyAdded = 12,
    leastRecentlyAdded = 13,
};

// The criterion of a raw value, or nothing outside 1 to 13.
constexpr std::optional<LXSmartPlaylistSelectionCriteria>
LXSmartPlaylistSelectionCriteriaFromRawValue(std::int64_t rawValue) noexcept {
    if (rawValue < 1 || rawValue > 13) {
        return std::nullopt;
    }
    return static_cast<LXSmartPlaylistSelectionCriteria>(rawValue);
}
