#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What an album section header of the album and artist details shows: the album's title and artist, the
// summed duration, disc count and track count of its tracks that pass the window's filter, and the
// thumbnails of all its tracks' artwork.
struct LXArtistAlbumSummary {
    std::string albumTitle;
    std::string artistName;
    // Seconds; nothing when no track has a duration.
    std::optional<double> duration;
    std::int64_t totalDiscs = 0;
    std::int64_t totalTracks = 0;
    std::vector<QImage> thumbnails;
};
