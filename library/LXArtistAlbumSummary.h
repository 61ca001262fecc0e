#pragma once

#include "library/LXArtistSummary.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One album as a section header of the album detail and the artist browser shows it: its names, a summary
// line's figures (the summed durations of its tracks in seconds, when any is known) and the thumbnails of its
// artwork in the order the header shows them.
struct LXArtistAlbumSummary {
    std::string albumTitle;
    std::string artistName;
    std::optional<double> duration;
    std::int64_t totalDiscs = 0;
    std::int64_t totalTracks = 0;
    std::vector<QImage> thumbnails;
};

// Whether a header configured with one summary shows the other the same: equal texts and figures, and the
// same images (a summary read again holds new copies of unchanged thumbnails).
inline bool LXSameArtistAlbumSummary(const LXArtistAlbumSummary &a, const LXArtistAlbumSummary &b) {
    return a.albumTitle == b.albumTitle && a.artistName == b.artistName && a.duration == b.duration &&
           a.totalDiscs == b.totalDiscs && a.totalTracks == b.totalTracks &&
           LXSameThumbnails(a.thumbnails, b.thumbnails);
}
