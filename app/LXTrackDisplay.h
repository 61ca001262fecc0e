#pragma once

#include "platform/appkit/Image.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace foundation {
class UUID;
}

namespace vantordb {
class Database;
}

// What the status bar and the now-playing popover show of the track playing, read on the library's queue.
struct LXTrackDisplay {
    std::optional<std::string> title;
    std::optional<std::string> albumTitle;
    std::optional<std::string> artistName;
    std::optional<foundation::URL> url;
    std::vector<appkit::Image> thumbnails;

    // Two small queries, the thumbnails through the library's prepared statement of the key; thumbnails
    // without data or with data that is no image are left out. An error is logged, and what could be read
    // before it is kept. The library's queue only.
    static LXTrackDisplay read(vantordb::Database &db, std::int64_t track, const foundation::UUID &thumbnailsKey);
};
