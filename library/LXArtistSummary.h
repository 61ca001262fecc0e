#pragma once

#include <QImage>

#include <string>
#include <vector>

// What the artist browser and the search results show of an artist: its name and the thumbnails of its
// tracks' artwork.
struct LXArtistSummary {
    std::string name;
    std::vector<QImage> thumbnails;
};
