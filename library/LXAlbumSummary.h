#pragma once

#include <QImage>

#include <optional>
#include <string>
#include <vector>

// What an album tile of the album grid and the search results shows: its title, its artist's name and the
// decoded thumbnails of its tracks' artwork.
struct LXAlbumSummary {
    std::string title;
    std::optional<std::string> artistName;
    std::vector<QImage> thumbnails;
};
