#pragma once

#include "platform/foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>

// What a track row of the album and artist detail views shows of a track.
struct LXTrackSummary {
    foundation::URL url;
    std::optional<std::string> title;
    // The track number.
    std::optional<std::int64_t> number;
    // Seconds.
    std::optional<double> duration;
};
