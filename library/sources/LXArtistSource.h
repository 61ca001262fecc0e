#pragma once

#include "library/sources/LXTrackSource.h"

#include <cstdint>
#include <memory>
#include <optional>

// An ordered list of artist row ids that an artist-level play sequence walks, with the artist the request
// started in; it makes the track source of one artist on demand.
class LXArtistSource {
public:
    virtual ~LXArtistSource() = default;

    virtual std::int64_t count() const = 0;
    virtual std::optional<std::int64_t> startingArtist() const = 0;
    // The position must lie in 0 to count() - 1; any other stops the process.
    virtual std::int64_t artist(std::int64_t position) const = 0;
    // The position of the first entry equal to the artist.
    virtual std::optional<std::int64_t> index(std::int64_t artist) const = 0;
    // A new track source of the artist's tracks, loaded now; a failure is logged and gives none. The source
    // starts at the request's starting track only for the starting artist.
    virtual std::unique_ptr<LXTrackSource> trackSource(std::int64_t artist) const = 0;

    std::optional<std::int64_t> firstArtist() const;
    // The neighbours of the artist's first occurrence; none at either end and for an artist not in the list.
    std::optional<std::int64_t> artistBefore(std::int64_t artist) const;
    std::optional<std::int64_t> artistAfter(std::int64_t artist) const;

protected:
    LXArtistSource() = default;
    LXArtistSource(const LXArtistSource &) = default;
    LXArtistSource &operator=(const LXArtistSource &) = default;
};
