#pragma once

#include "library/sources/LXPlayableItemArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The entries of a playlist whose tracks pass the window's filter and have one apparent artist, in
// list order.
class LXPlaylistSingleArtistTrackSource final : public LXPlayableItemArrayTrackSource {
public:
    LXPlaylistSingleArtistTrackSource(std::int64_t playlist, std::int64_t artist, std::vector<LXPlayableItem> items,
                                      std::optional<LXPlayableItem> startingItem);

    // Loads the list on the window library's connection; throws the database's error.
    static LXPlaylistSingleArtistTrackSource load(vantordb::Database &db, std::int64_t playlist, std::int64_t artist,
                                                  std::optional<LXPlayableItem> startingItem);

    std::int64_t playlist() const noexcept { return playlist_; }
    std::int64_t artist() const noexcept { return artist_; }

private:
    std::int64_t playlist_;
    std::int64_t artist_;
};
