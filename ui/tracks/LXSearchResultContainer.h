#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One result of the search popover: a track, an album or an artist, by row id. Equal when both the case and
// the id are; the hash combines the case, then the id.
struct LXSearchResultContainer {
    enum class Case : int { track = 0, album = 1, artist = 2 };

    Case kind = Case::track;
    std::int64_t id = 0;

    static LXSearchResultContainer track(std::int64_t id) { return {Case::track, id}; }
    static LXSearchResultContainer album(std::int64_t id) { return {Case::album, id}; }
    static LXSearchResultContainer artist(std::int64_t id) { return {Case::artist, id}; }

    bool operator==(const LXSearchResultContainer &) const = default;
    // For the snapshot's messages.
    std::string description() const;
};

template <>
struct std::hash<LXSearchResultContainer> {
    std::size_t operator()(const LXSearchResultContainer &container) const noexcept {
        std::size_t seed = std::hash<int>()(static_cast<int>(container.kind));
        seed ^= std::hash<std::int64_t>()(container.id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// What a track result shows, cached by track id: the texts of its row and its artwork's decoded thumbnails,
// in the order the thumbnail statement reads them.
struct LXTrackSearchResult {
    std::optional<std::string> title;
    std::optional<std::string> artistName;
    std::optional<std::string> albumTitle;
    std::vector<QImage> thumbnails;
};
