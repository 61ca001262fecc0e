#pragma once

#include "library/sources/LXPlayableItemArrayTrackSource.h"

#include "database/Database.h"

#include <cstdint>
#include <optional>
#include <vector>

// The entries of a playlist whose tracks pass the window's filter, in list order.
class LXPlaylistTrackSource final : public LXPlayableItemArrayTrackSource {
public:
    LXPlaylistTrackSource(std::int64_t playlist, std::vector<LXPlayableItem> items,
                          std::optional<LXPlayableItem> startingItem);

    // Loads the list on the window library's connection; throws the database's error.
    static LXPlaylistTrackSource load(vantordb::Database &db, std::int64_t playlist,
                                      std::optional<LXPlayableItem> startingItem);

    std::int64_t playlist() const noexcept { return playlist_; }

private:
    std::int64_t playlist_;
};
