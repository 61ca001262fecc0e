#pragma once

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

// What the artist browser and the search results show of an artist: its name and the thumbnails of its
// tracks' artwork.
struct LXArtistSummary {
    std::string name;
    std::vector<QImage> thumbnails;
};

// Whether two lists of thumbnails show the same images (one read again holds new copies of unchanged ones).
inline bool LXSameThumbnails(const std::vector<QImage> &a, const std::vector<QImage> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const QImage &p, const QImage &q) { return p.cacheKey() == q.cacheKey() || p == q; });
}

inline bool LXSameArtistSummary(const LXArtistSummary &a, const LXArtistSummary &b) {
    return a.name == b.name && LXSameThumbnails(a.thumbnails, b.thumbnails);
}
