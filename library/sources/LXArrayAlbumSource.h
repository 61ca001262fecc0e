/*
 * Holds album ids and a starting album fixed at construction; the four list members are final, so
 * subclasses only add trackSource and build the list through the protected constructor.
 */
#pragma once

#include "library/sources/LXAlbumSource.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// An album source over a stored list of album ids.
class LXArrayAlbumSource : public LXAlbumSource {
public:
    // The reference stays valid only as long as the source does.
    const std::vector<std::int64_t> &albums() const noexcept { return albums_; }

    std::int64_t count() const final;
    std::optional<std::int64_t> startingAlbum() const final { return startingAlbum_; }
    std::int64_t album(std::int64_t position) const final;
    std::optional<std::int64_t> index(std::int64_t album) const final;

protected:
    LXArrayAlbumSource(std::vector<std::int64_t> albums, std::optional<std::int64_t> startingAlbum)
        : albums_(std::move(albums)), startingAlbum_(startingAlbum) {}

private:
    std::vector<std::int64_t> albums_;
    std::optional<std::int64_t> startingAlbum_;
};
