#pragma once

#include <QImage>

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
