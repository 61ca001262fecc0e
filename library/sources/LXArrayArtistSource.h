/*
 * Holds artist ids and a starting artist fixed at construction; the four list members are final,
 * so subclasses only add trackSource and build the list through the protected constructor.
 */
#pragma once

#include "library/sources/LXArtistSource.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// An artist source over a stored list of artist ids.
class LXArrayArtistSource : public LXArtistSource {
public:
    // The reference stays valid only as long as the source does.
    const std::vector<std::int64_t> &artists() const noexcept { return artists_; }

    std::int64_t count() const final;
    std::optional<std::int64_t> startingArtist() const final { return startingArtist_; }
    std::int64_t artist(std::int64_t position) const final;
    std::optional<std::int64_t> index(std::int64_t artist) const final;

protected:
    LXArrayArtistSource(std::vector<std::int64_t> artists, std::optional<std::int64_t> startingArtist)
        : artists_(std::move(artists)), startingArtist_(startingArtist) {}

private:
    std::vector<std::int64_t> artists_;
    std::optional<std::int64_t> startingArtist_;
};
