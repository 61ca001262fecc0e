#pragma once

#include "library/sources/LXTrackSource.h"

#include <cstdint>
#include <memory>
#include <optional>

// An ordered list of album row ids that an album-level play sequence walks, with the album the request
// started in; it makes the track source of one album on demand.
class LXAlbumSource {
public:
    virtual ~LXAlbumSource() = default;

    virtual std::int64_t count() const = 0;
    virtual std::optional<std::int64_t> startingAlbum() const = 0;
    // The position must lie in 0 to count() - 1; any other stops the process.
    virtual std::int64_t album(std::int64_t position) const = 0;
    // The position of the first entry equal to the album.
    virtual std::optional<std::int64_t> index(std::int64_t album) const = 0;
    // A new track source of the album's tracks, loaded now; a failure is logged and gives none. The source
    // starts at the request's starting track only for the starting album.
    virtual std::unique_ptr<LXTrackSource> trackSource(std::int64_t album) const = 0;

    std::optional<std::int64_t> firstAlbum() const;
    // The neighbours of the album's first occurrence; none at either end and for an album not in the list.
    std::optional<std::int64_t> albumBefore(std::int64_t album) const;
    std::optional<std::int64_t> albumAfter(std::int64_t album) const;

protected:
    LXAlbumSource() = default;
    LXAlbumSource(const LXAlbumSource &) = default;
    LXAlbumSource &operator=(const LXAlbumSource &) = default;
};
