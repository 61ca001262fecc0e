#pragma once

#include "library/sources/LXPlayableItemArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The entries of a playlist whose tracks pass the window's filter and lie on one album, in list order.
class LXPlaylistSingleAlbumTrackSource final : public LXPlayableItemArrayTrackSource {
public:
    LXPlaylistSingleAlbumTrackSource(std::int64_t playlist, std::int64_t album, std::vector<LXPlayableItem> items,
                                     std::optional<LXPlayableItem> startingItem);

    // Loads the list on the window library's connection; throws the database's error.
    static LXPlaylistSingleAlbumTrackSource load(vantordb::Database &db, std::int64_t playlist, std::int64_t album,
                                                 std::optional<LXPlayableItem> startingItem);

    std::int64_t playlist() const noexcept { return playlist_; }
    std::int64_t album() const noexcept { return album_; }

private:
    std::int64_t playlist_;
    std::int64_t album_;
};
